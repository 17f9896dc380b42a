// _ssl._SSLContext: one OpenSSL SSL_CTX with the settings its connections
// share: versions, verification, trust store, own certificates, ciphers,
// ALPN, callbacks, key log and statistics.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "modules/posix/os_call.h"
#include "modules/ssl/ssl_internal.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/byte_arg.h"
#include "types/bytes/bytes.h"
#include "types/containers/list.h"
#include "types/numbers/int.h"
#include "types/text/wtf8.h"
#include "vm/exceptions/warnings.h"

namespace dz {

KeyLogFile::~KeyLogFile() {
    if (fd >= 0) ::close(fd);
}

PySSLContext::~PySSLContext() {
    if (!ctx) return;
    // Connections may keep the SSL_CTX alive past this record.
    SSL_CTX_set_ex_data(ctx, ssl_context_index(), nullptr);
    SSL_CTX_free(ctx);
}

DZ_DEFINE_PAYLOAD(PySSLContext, nullptr, nullptr);

int ssl_context_index() {
    static const int idx = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return idx;
}

namespace {

constexpr uint32_t kFast = methflags::METHOD | methflags::FASTCALL;
constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kOne = methflags::METHOD | methflags::O;

constexpr int32_t kProtoTls = 2, kProtoTls12 = 5, kProtoTls13 = 6, kProtoClient = 16, kProtoServer = 17;
constexpr int32_t kOpNoTls12 = 0x8000000, kOpNoTls13 = 0x20000000;
constexpr int32_t kDefaultOptions = 0x2520BFB;

OwnedRef none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
OwnedRef bool_ref(VirtualMachine& vm, bool v) { return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value); }

CallResult<int32_t> i32_value(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_type_error(vm, "an integer is required");
    int64_t v = 0;
    if (!int_to_i64(o, v) || v < INT32_MIN || v > INT32_MAX)
        return new_overflow_error(vm, "Python int too large to convert to C int");
    return int32_t(v);
}

CallResult<bool> flag_value(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_type_error(vm, "Expected type bool, not " + type_short_name(o->type_obj()));
    int64_t v = 0;
    if (!int_to_i64(o, v)) return true;
    return v != 0;
}

CallResult<std::string> path_text(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PathArgument p, os_path_arg(vm, o));
    return std::move(p.bytes);
}

// The text of a name given as str or bytes (bytes must be UTF-8); None,
// another type and bytes that are not UTF-8 give the caller's three texts.
CallResult<std::string> str_or_bytes_text(VirtualMachine& vm, ObjectHeader* n, const char* none_msg,
                                          const char* type_msg, const char* encoding_msg) {
    if (n == vm.ctx->none_value) return new_type_error(vm, none_msg);
    if (is_str(n)) return std::string(as_wtf8(n));
    ByteArg ba;
    if (auto r = ba.fill(vm, n); r.is_err()) {
        if (!exception_matches(r.err(), vm.ctx->exc_TypeError)) return r.take_err();
        return new_type_error(vm, type_msg);
    }
    std::string text(ba.bytes());
    if (utf8_valid_prefix(text) != text.size()) return new_value_error(vm, encoding_msg);
    return text;
}

PyErr no_delete(VirtualMachine& vm) { return new_type_error(vm, "can't delete attribute"); }

// The text an I/O error is shown with: "<strerror> (os error N)".
std::string os_error_text(int e) {
    return utf8_replace_invalid(std::strerror(e)) + " (os error " + std::to_string(e) + ")";
}

}  // namespace

CallResult<PySSLContext*> context_self(VirtualMachine& vm, ObjectHeader* o) {
    if (object_is_instance_of_type(o, ssl_context_class()))
        if (auto* c = payload_of<PySSLContext>(o)) return c;
    return new_downcast_type_error(vm, ssl_context_class(), o);
}

uint64_t openssl_options_for(int32_t py) {
    // The bits of OP_ALL (0xBFB) stay stored only: among them are values that
    // would mean "accept a truncated stream" to the library.
    uint64_t o = 0;
    if (py & 0x4000) o |= SSL_OP_NO_TICKET;
    if (py & 0x20000) o |= SSL_OP_NO_COMPRESSION;
    if (py & 0x100000) o |= SSL_OP_ENABLE_MIDDLEBOX_COMPAT;
    if (py & 0x400000) o |= SSL_OP_CIPHER_SERVER_PREFERENCE;
    if (py & 0x40000000) o |= SSL_OP_NO_RENEGOTIATION;
    return o;
}

bool context_has_trust(PySSLContext* c) {
    {
        std::lock_guard<std::mutex> g(c->mu);
        if (c->has_ca_dir) return true;
    }
    X509_STORE* st = SSL_CTX_get_cert_store(c->ctx);
    if (!X509_STORE_lock(st)) return false;
    STACK_OF(X509_OBJECT)* objs = X509_STORE_get0_objects(st);
    bool any = false;
    for (int i = 0; i < sk_X509_OBJECT_num(objs) && !any; ++i)
        any = X509_OBJECT_get_type(sk_X509_OBJECT_value(objs, i)) == X509_LU_X509;
    X509_STORE_unlock(st);
    return any;
}

namespace {

void apply_options(PySSLContext* c, int32_t value) {
    constexpr uint64_t kManaged = SSL_OP_NO_TICKET |
                                  SSL_OP_NO_COMPRESSION | SSL_OP_ENABLE_MIDDLEBOX_COMPAT |
                                  SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION;
    SSL_CTX_clear_options(c->ctx, kManaged);
    SSL_CTX_set_options(c->ctx, openssl_options_for(value));
}

// ---- construction --------------------------------------------------------------------------

ObjResult context_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("_SSLContext"), 1, 1);
    OwnedRef proto_o = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t proto, i32_value(vm, proto_o.get()));
    int32_t minv = -2, maxv = -1;
    switch (proto) {
    case kProtoTls:
        DZ_CHECK(warn(vm, vm.ctx->exc_DeprecationWarning, "ssl.PROTOCOL_TLS is deprecated", 2));
        break;
    case 3:
    case 4: return new_value_error(vm, "TLS 1.0 and 1.1 are not supported, for security reasons");
    case kProtoTls12:
        DZ_CHECK(warn(vm, vm.ctx->exc_DeprecationWarning, "ssl.PROTOCOL_TLSv1_2 is deprecated", 2));
        minv = maxv = TLS1_2_VERSION;
        break;
    case kProtoTls13: minv = maxv = TLS1_3_VERSION; break;
    case kProtoClient:
    case kProtoServer: break;
    default: return new_value_error(vm, "invalid protocol version: " + std::to_string(proto));
    }
    DZ_CHECK(check_instance_class(vm, cls, ssl_context_class()));
    const SSL_METHOD* method = proto == kProtoClient ? TLS_client_method()
                               : proto == kProtoServer ? TLS_server_method()
                                                       : TLS_method();
    SSL_CTX* ctx = SSL_CTX_new(method);
    if (!ctx) return tls_error_from_queue(vm, "failed to allocate SSL context");
    OwnedRef obj = alloc_emplace<PySSLContext>(OwnedRef::borrow(cls));
    auto* c = payload_of<PySSLContext>(obj.get());
    c->ctx = ctx;
    c->protocol = proto;
    c->min_version = minv;
    c->max_version = maxv;
    c->options = kDefaultOptions;
    if (proto == kProtoClient) {
        c->check_hostname = true;
        c->verify_mode = 2;
    }
    SSL_CTX_set_ex_data(ctx, ssl_context_index(), c);
    // Nothing below TLS 1.2, whatever a program asks for later.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(ctx), X509_V_FLAG_TRUSTED_FIRST);
    SSL_CTX_set_session_cache_mode(ctx, proto == kProtoServer ? SSL_SESS_CACHE_SERVER : SSL_SESS_CACHE_CLIENT);
    SSL_CTX_sess_set_cache_size(ctx, 256);
    static const unsigned char kSidContext[] = "diduzad";
    SSL_CTX_set_session_id_context(ctx, kSidContext, sizeof kSidContext - 1);
    // No terminal prompt for a key password: without one, loading fails.
    SSL_CTX_set_default_passwd_cb(ctx, [](char*, int, int, void*) -> int { return -1; });
    apply_options(c, c->options);
    install_context_callbacks(ctx);
    return obj;
}

ObjResult context_repr(VirtualMachine& vm, ObjectHeader* o) {
    auto* c = payload_of<PySSLContext>(o);
    if (!c) return unexpected_payload_error(vm, "__repr__");
    return new_str("<SSLContext(protocol=" + std::to_string(c->protocol) + ")>");
}

// ---- properties ---------------------------------------------------------------------------

#define CTX_GET(name, expr)                                          \
    ObjResult name(VirtualMachine& vm, ObjectHeader* o) {           \
        DZ_TRY(PySSLContext * c, context_self(vm, o));               \
        std::lock_guard<std::mutex> g(c->mu);                        \
        return expr;                                                 \
    }

CTX_GET(get_protocol, new_int_i32(c->protocol))
CTX_GET(get_check_hostname, bool_ref(vm, c->check_hostname))
CTX_GET(get_verify_mode, new_int_i32(c->verify_mode))
CTX_GET(get_host_flags, new_int_i32(c->host_flags))
CTX_GET(get_options, new_int_i32(c->options))
CTX_GET(get_min_version, new_int_i32(c->min_version == 0 ? -2 : c->min_version))
CTX_GET(get_max_version, new_int_i32(c->max_version == 0 ? -1 : c->max_version))
CTX_GET(get_num_tickets, new_int_i32(c->num_tickets))
CTX_GET(get_pha, bool_ref(vm, c->post_handshake_auth))
CTX_GET(get_sni, c->sni_callback ? OwnedRef::borrow(c->sni_callback.get()) : none_ref(vm))
CTX_GET(get_msg_cb, c->msg_callback ? OwnedRef::borrow(c->msg_callback.get()) : none_ref(vm))
CTX_GET(get_keylog, c->keylog_filename ? OwnedRef::borrow(c->keylog_filename.get()) : none_ref(vm))

ObjResult get_security_level(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySSLContext * c, context_self(vm, o));
    return new_int_i32(SSL_CTX_get_security_level(c->ctx));
}

ObjResult get_verify_flags(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySSLContext * c, context_self(vm, o));
    return int_from_i64(int64_t(X509_VERIFY_PARAM_get_flags(SSL_CTX_get0_param(c->ctx))));
}

VoidResult set_check_hostname(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(PySSLContext * c, context_self(vm, o));
    if (!v) return no_delete(vm);
    DZ_TRY(bool on, flag_value(vm, v));
    // Both fields change in one step, so no reader sees host checking
    // without verification.
    std::lock_guard<std::mutex> g(c->mu);
    c->check_hostname = on;
    if (on && c->verify_mode == 0) c->verify_mode = 2;
    return {};
}

VoidResult set_verify_mode(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(PySSLContext * c, context_self(vm, o));
    if (!v) return no_delete(vm);
    DZ_TRY(int32_t mode, i32_value(vm, v));
    if (mode < 0 || mode > 2) return new_value_error(vm, "invalid verify mode");
    std::lock_guard<std::mutex> g(c->mu);
    if (mode == 0 && c->check_hostname)
        return new_value_error(vm, "Cannot set verify_mode to CERT_NONE when check_hostname is enabled");
    c->verify_mode = mode;
    return {};
}

VoidResult set_verify_flags(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(PySSLContext * c, context_self(vm, o));
    if (!v) return no_delete(vm);
    DZ_TRY(int32_t flags, i32_value(vm, v));
    // The module's flag values are OpenSSL's own.
    constexpr unsigned long kKnown = X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL | X509_V_FLAG_X509_STRICT |
                                     X509_V_FLAG_ALLOW_PROXY_CERTS | X509_V_FLAG_TRUSTED_FIRST |
                                     X509_V_FLAG_PARTIAL_CHAIN;
    X509_VERIFY_PARAM* p = SSL_CTX_get0_param(c->ctx);
    std::lock_guard<std::mutex> g(c->mu);
    X509_VERIFY_PARAM_clear_flags(p, kKnown);
    X509_VERIFY_PARAM_set_flags(p, (unsigned long)(uint32_t(flags)) & kKnown);
    return {};
}

VoidResult set_host_flags(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(PySSLContext * c, context_self(vm, o));
    if (!v) return no_delete(vm);
    DZ_TRY(int32_t flags, i32_value(vm, v));
    std::lock_guard<std::mutex> g(c->mu);
    c->host_flags = flags;
    return {};
}

VoidResult set_options(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(PySSLContext * c, context_self(vm, o));
    if (!v) return no_delete(vm);
    DZ_TRY(int32_t opts, i32_value(vm, v));
    if (opts < 0) return new_value_error(vm, "options must be non-negative");
    int32_t old;
    {
        std::lock_guard<std::mutex> g(c->mu);
        old = c->options;
    }
    if ((opts & ~old) & 0x3E000000)
        DZ_CHECK(warn(vm, vm.ctx->exc_DeprecationWarning, "ssl.OP_NO_SSL*/ssl.OP_NO_TLS* options are deprecated", 2));
    std::lock_guard<std::mutex> g(c->mu);
    c->options = opts;
    apply_options(c, opts);
    return {};
}

VoidResult set_version(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v, bool is_min) {
    DZ_TRY(PySSLContext * c, context_self(vm, o));
    if (!v) return no_delete(vm);
    DZ_TRY(int32_t ver, i32_value(vm, v));
    if (!(ver == -2 || ver == -1 || ver == 0 || (ver >= 768 && ver <= 772)))
        return new_value_error(vm, "invalid protocol version: " + std::to_string(ver));
    if (ver >= 768 && ver <= 770) {
        static const char* const kOld[] = {"ssl.TLSVersion.SSLv3 is deprecated", "ssl.TLSVersion.TLSv1 is deprecated",
                                           "ssl.TLSVersion.TLSv1_1 is deprecated"};
        DZ_CHECK(warn(vm, vm.ctx->exc_DeprecationWarning, kOld[ver - 768], 2));
    }
    if (c->protocol != kProtoTls && c->protocol != kProtoClient && c->protocol != kProtoServer)
        return new_value_error(vm, "The context's protocol doesn't support modification of highest and lowest "
                                   "version.");
    std::lock_guard<std::mutex> g(c->mu);
    // The far end of the other bound names the one version there: the
    // highest as a minimum is TLS 1.3, the lowest as a maximum TLS 1.2.
    if (is_min) c->min_version = ver == -2 ? 0 : ver == -1 ? 772 : ver;
    else c->max_version = ver == -1 ? 0 : ver == -2 ? 771 : ver;
    return {};
}
VoidResult set_min_version(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) { return set_version(vm, o, v, true); }
VoidResult set_max_version(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) { return set_version(vm, o, v, false); }

VoidResult set_num_tickets(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(PySSLContext * c, context_self(vm, o));
    if (!v) return no_delete(vm);
    DZ_TRY(int32_t n, i32_value(vm, v));
    if (n < 0) return new_value_error(vm, "num_tickets must be a non-negative integer");
    if (c->protocol != kProtoServer) return new_value_error(vm, "num_tickets can only be set on server-side contexts");
    std::lock_guard<std::mutex> g(c->mu);
    c->num_tickets = n;
    SSL_CTX_set_num_tickets(c->ctx, size_t(n));
    return {};
}

VoidResult set_pha(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(PySSLContext * c, context_self(vm, o));
    if (!v) return no_delete(vm);
    DZ_TRY(bool on, flag_value(vm, v));
    std::lock_guard<std::mutex> g(c->mu);
    c->post_handshake_auth = on;
    return {};
}

VoidResult set_callback(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v, bool sni) {
    DZ_TRY(PySSLContext * c, context_self(vm, o));
    if (!v) return no_delete(vm);
    OwnedRef keep;
    if (v != vm.ctx->none_value) {
        if (!is_callable(v))
            return new_type_error(vm, sni ? "sni_callback must be callable or None" : "msg_callback must be callable or None");
        keep = OwnedRef::borrow(v);
    }
    OwnedRef old;
    {
        std::lock_guard<std::mutex> g(c->mu);
        OwnedRef& slot = sni ? c->sni_callback : c->msg_callback;
        old = std::move(slot);
        slot = std::move(keep);
    }
    return {};
}
VoidResult set_sni(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) { return set_callback(vm, o, v, true); }
VoidResult set_msg_cb(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) { return set_callback(vm, o, v, false); }

void keylog_line(const SSL* ssl, const char* line) {
    auto* c = static_cast<PySSLContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ssl_context_index()));
    if (!c) return;
    KeyLogFile& k = *c->key_log;
    std::lock_guard<std::mutex> g(k.mu);
    if (k.fd < 0) return;
    std::string text = std::string(line) + "\n";
    (void)!::write(k.fd, text.data(), text.size());
}

VoidResult set_keylog(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(PySSLContext * c, context_self(vm, o));
    if (!v) return new_attribute_error(vm, "attribute 'keylog_filename' cannot be deleted");
    // The old file stops logging before anything else: a failed assignment
    // leaves no file open and the property None.
    OwnedRef old;
    {
        std::lock_guard<std::mutex> g(c->mu);
        old = std::move(c->keylog_filename);
    }
    SSL_CTX_set_keylog_callback(c->ctx, nullptr);
    {
        std::lock_guard<std::mutex> g(c->key_log->mu);
        if (c->key_log->fd >= 0) ::close(c->key_log->fd);
        c->key_log->fd = -1;
    }
    if (v == vm.ctx->none_value) return {};
    // A file-system path: str, bytes or an object with __fspath__.
    if (!is_str(v) && !is_bytes(v) && !type_lookup(v->type_obj(), intern_str("__fspath__")))
        return new_type_error(vm, "expected str, bytes or os.PathLike object, not " + type_short_name(v->type_obj()));
    DZ_TRY(std::string p, path_text(vm, v));
    // The file holds secrets: only its owner may read it.
    int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return os_error_from_errno(vm, errno, v);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return os_error_from_errno(vm, e, v);
    }
    if (S_ISREG(st.st_mode) && st.st_size == 0) {
        static const char kHeader[] = "# TLS secrets log file, generated by OpenSSL / Python\n";
        if (::write(fd, kHeader, sizeof kHeader - 1) < 0) {
            int e = errno;
            ::close(fd);
            return os_error_from_errno(vm, e, v);
        }
    }
    {
        std::lock_guard<std::mutex> g(c->key_log->mu);
        c->key_log->fd = fd;
    }
    // Secrets are handed over only while a file is open.
    SSL_CTX_set_keylog_callback(c->ctx, &keylog_line);
    std::lock_guard<std::mutex> g(c->mu);
    c->keylog_filename = OwnedRef::borrow(v);
    return {};
}

// ---- trust store and own certificates -----------------------------------------------------

// The text of the most specific error OpenSSL queued (the queue is emptied).
std::string openssl_error_text(const char* fallback) {
    unsigned long code = 0, e;
    while ((e = ERR_get_error()) != 0) code = e;
    const char* text = code ? ERR_reason_error_string(code) : nullptr;
    return text ? text : fallback;
}

// One PEM section: its label and decoded body.
struct PemSection {
    std::string label, der;
    bool encrypted_header = false;  // "Proc-Type: 4,ENCRYPTED"
    ~PemSection() { OPENSSL_cleanse(der.data(), der.size()); }
};
enum class PemRead : uint8_t { Section, End, Error };

// Reads the next section; End at the end of the text (lines that are not
// PEM are skipped), Error for a malformed section (its text in `error`).
PemRead next_pem_section(BIO* bio, PemSection& out, std::string& error) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    ERR_clear_error();
    if (PEM_read_bio(bio, &name, &header, &data, &len) != 1) {
        unsigned long e = ERR_peek_last_error();
        if (ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE) {
            ERR_clear_error();
            return PemRead::End;
        }
        error = openssl_error_text("malformed PEM section");
        return PemRead::Error;
    }
    out.label = name;
    out.der.assign(reinterpret_cast<char*>(data), size_t(len));
    out.encrypted_header = header && std::strstr(header, "ENCRYPTED") != nullptr;
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_clear_free(data, size_t(len));
    return PemRead::Section;
}

X509* parse_der_certificate(std::string_view der, std::string& error) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    ERR_clear_error();
    X509* x = d2i_X509(nullptr, &p, long(der.size()));
    if (!x) error = openssl_error_text("invalid certificate");
    return x;
}

// Why loading a chain and key failed: an operating-system error number, or
// a text.
struct LoadFailure {
    int os_errno = 0;
    std::string text;
};

// The bytes of a file, or the error number of opening or reading it.
int read_file_bytes(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return e;
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return 0;
}

// Owns what load_cert_chain parsed until it is installed in the context.
struct LoadedChain {
    std::vector<X509*> certs;  // the leaf first
    EVP_PKEY* key = nullptr;
    LoadedChain() = default;
    LoadedChain(const LoadedChain&) = delete;
    ~LoadedChain() {
        for (X509* x : certs) X509_free(x);
        EVP_PKEY_free(key);
    }
};

// The certificates of the certificate file, in file order; nothing is read
// from the key file before they are found.
std::optional<LoadFailure> load_chain_certificates(const std::string& certfile, LoadedChain& out) {
    std::string text;
    if (int e = read_file_bytes(certfile, text)) return LoadFailure{e, {}};
    BIO* bio = BIO_new_mem_buf(text.data(), int(text.size()));
    std::optional<LoadFailure> failure;
    for (;;) {
        PemSection sec;
        std::string error;
        PemRead r = next_pem_section(bio, sec, error);
        if (r == PemRead::End) break;
        if (r == PemRead::Error) {
            failure = LoadFailure{0, error};
            break;
        }
        if (sec.label != "CERTIFICATE" && sec.label != "X509 CERTIFICATE" && sec.label != "TRUSTED CERTIFICATE") continue;
        X509* x = parse_der_certificate(sec.der, error);
        if (!x) {
            failure = LoadFailure{0, "Failed to parse PEM certificate: " + error};
            break;
        }
        out.certs.push_back(x);
    }
    BIO_free(bio);
    if (!failure && out.certs.empty()) failure = LoadFailure{0, "No certificates found in certificate file"};
    return failure;
}

// The private key of the key text: with a password, an encrypted PKCS#8
// section is decrypted; otherwise the first plain key section is taken.
std::optional<LoadFailure> load_private_key(std::string_view text, const std::optional<std::string>& password,
                                            EVP_PKEY*& key) {
    static constexpr std::string_view kBegin = "-----BEGIN ENCRYPTED PRIVATE KEY-----";
    static constexpr std::string_view kEnd = "-----END ENCRYPTED PRIVATE KEY-----";
    size_t begin = text.find(kBegin);
    if (password && begin != std::string_view::npos && text.find(kEnd, begin) != std::string_view::npos) {
        std::string_view from = text.substr(begin);
        BIO* bio = BIO_new_mem_buf(from.data(), int(from.size()));
        PemSection sec;
        std::string error;
        PemRead r = next_pem_section(bio, sec, error);
        BIO_free(bio);
        if (r == PemRead::Section && sec.label == "ENCRYPTED PRIVATE KEY") {
            const auto* p = reinterpret_cast<const unsigned char*>(sec.der.data());
            ERR_clear_error();
            X509_SIG* p8 = d2i_X509_SIG(nullptr, &p, long(sec.der.size()));
            if (!p8) return LoadFailure{0, "Failed to parse encrypted private key: " + openssl_error_text("invalid data")};
            PKCS8_PRIV_KEY_INFO* info = PKCS8_decrypt(p8, password->data(), int(password->size()));
            X509_SIG_free(p8);
            if (info) key = EVP_PKCS82PKEY(info);
            PKCS8_PRIV_KEY_INFO_free(info);
            if (!key)
                return LoadFailure{0, "Failed to decrypt private key (wrong password?): " +
                                          openssl_error_text("decryption failed")};
            return std::nullopt;
        }
    }
    BIO* bio = BIO_new_mem_buf(text.data(), int(text.size()));
    std::optional<LoadFailure> failure;
    for (;;) {
        PemSection sec;
        std::string error;
        PemRead r = next_pem_section(bio, sec, error);
        if (r == PemRead::End) break;
        if (r == PemRead::Error) {
            failure = LoadFailure{0, "Failed to parse private key: " + error};
            break;
        }
        // An encrypted key is not a key without its password.
        if (sec.encrypted_header) continue;
        if (sec.label != "RSA PRIVATE KEY" && sec.label != "EC PRIVATE KEY" && sec.label != "PRIVATE KEY") continue;
        const auto* p = reinterpret_cast<const unsigned char*>(sec.der.data());
        ERR_clear_error();
        int type = sec.label == "RSA PRIVATE KEY" ? EVP_PKEY_RSA : sec.label == "EC PRIVATE KEY" ? EVP_PKEY_EC : -1;
        key = type < 0 ? d2i_AutoPrivateKey(nullptr, &p, long(sec.der.size()))
                       : d2i_PrivateKey(type, nullptr, &p, long(sec.der.size()));
        if (!key) failure = LoadFailure{0, "Failed to parse private key: " + openssl_error_text("invalid key")};
        break;
    }
    BIO_free(bio);
    if (!failure && !key) failure = LoadFailure{0, "No private key found in key file"};
    return failure;
}

// A password given as text or bytes: UTF-8 text of at most 1024 bytes.
CallResult<std::string> password_text(VirtualMachine& vm, ObjectHeader* value, bool from_callback) {
    std::string pw;
    if (is_str(value)) {
        pw = std::string(as_wtf8(value));
    } else {
        ByteArg ba;
        if (auto r = ba.fill(vm, value); r.is_err()) {
            if (!exception_matches(r.err(), vm.ctx->exc_TypeError)) return r.take_err();
            return new_type_error(vm, from_callback ? "password callback must return a string or bytes"
                                                    : "password should be a string or callable");
        }
        pw = std::string(ba.bytes());
        if (utf8_valid_prefix(pw) != pw.size())
            return new_type_error(vm, from_callback ? "password callback returned invalid UTF-8 bytes"
                                                    : "password bytes must be valid UTF-8");
    }
    if (pw.size() > 1024) return new_value_error(vm, "password cannot be longer than 1024 bytes");
    return pw;
}

ObjResult load_cert_chain(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 4);
    OwnedRef self = b.required();
    OwnedRef certfile = b.pos_or_kw("certfile", true, 1);
    OwnedRef keyfile = b.pos_or_kw("keyfile");
    OwnedRef password = b.pos_or_kw("password");
    DZ_CHECK(b.finish());
    DZ_TRY(PySSLContext * c, context_self(vm, self.get()));
    if (keyfile && keyfile.get() == vm.ctx->none_value) keyfile = OwnedRef();
    if (password && password.get() == vm.ctx->none_value) password = OwnedRef();
    DZ_TRY(std::string cert_path, path_text(vm, certfile.get()));
    std::string key_path = cert_path;
    if (keyfile) {
        DZ_TRY(key_path, path_text(vm, keyfile.get()));
    }
    // A text or byte password is checked before any file is read; a callable
    // is asked only when loading without it failed.
    std::optional<std::string> pw;
    OwnedRef callback;
    if (password) {
        if (is_str(password.get()) || !is_callable(password.get())) {
            DZ_TRY(pw, password_text(vm, password.get(), false));
        } else {
            callback = password.clone();
        }
    }
    auto load = [&](LoadedChain& out) -> std::optional<LoadFailure> {
        if (auto f = load_chain_certificates(cert_path, out)) return f;
        std::string key_text;
        if (int e = read_file_bytes(key_path, key_text)) return LoadFailure{e, {}};
        auto f = load_private_key(key_text, pw, out.key);
        OPENSSL_cleanse(key_text.data(), key_text.size());
        return f;
    };
    auto loaded = std::make_unique<LoadedChain>();
    std::optional<LoadFailure> failure = load(*loaded);
    if (failure && callback) {
        DZ_TRY(OwnedRef answer, call_no_args(vm, callback.get()));
        DZ_TRY(pw, password_text(vm, answer.get(), true));
        loaded = std::make_unique<LoadedChain>();
        failure = load(*loaded);
    }
    if (pw) OPENSSL_cleanse(pw->data(), pw->size());
    ERR_clear_error();
    if (failure) {
        if (failure->os_errno == ENOENT || failure->os_errno == EACCES || failure->os_errno == EPERM) {
            bool cert_side = failure->os_errno && loaded->certs.empty();
            return os_error_from_errno(vm, failure->os_errno, cert_side ? certfile.get()
                                                                        : (keyfile ? keyfile.get() : certfile.get()));
        }
        if (failure->text.find("Failed to decrypt") != std::string::npos ||
            failure->text.find("wrong password") != std::string::npos)
            return tls_error(vm, TlsExc::Base, 0, failure->text);
        PyErr err = tls_error(vm, TlsExc::Base, 1, "PEM lib");
        (void)set_attr(vm, err.get(), intern_str("library"), new_str("SSL").get());
        (void)set_attr(vm, err.get(), intern_str("reason"), new_str("").get());
        return err;
    }
    X509* leaf = loaded->certs.front();
    if (X509_check_private_key(leaf, loaded->key) != 1) {
        ERR_clear_error();
        PyErr err = tls_error(vm, TlsExc::Base, -1, "[SSL: KEY_VALUES_MISMATCH] key values mismatch");
        (void)set_attr(vm, err.get(), intern_str("library"), new_str("SSL").get());
        (void)set_attr(vm, err.get(), intern_str("reason"), new_str("KEY_VALUES_MISMATCH").get());
        return err;
    }
    STACK_OF(X509)* rest = sk_X509_new_null();
    bool ok = rest != nullptr;
    for (size_t i = 1; ok && i < loaded->certs.size(); ++i) ok = sk_X509_push(rest, loaded->certs[i]) > 0;
    ok = ok && SSL_CTX_use_certificate(c->ctx, leaf) == 1 && SSL_CTX_use_PrivateKey(c->ctx, loaded->key) == 1 &&
         SSL_CTX_set1_chain(c->ctx, rest) == 1;
    sk_X509_free(rest);  // set1_chain took its own references
    if (!ok) return tls_error_from_queue(vm, "PEM lib");
    ERR_clear_error();
    return none_ref(vm);
}

// ---- the trust store ----------------------------------------------------------------------

// Whether a certificate counts as a CA certificate: its basic constraints
// decide; without them (or with ones that cannot be read) only a version-1
// certificate that names itself as its issuer counts.
bool counts_as_ca(X509* x) {
    uint32_t flags = X509_get_extension_flags(x);
    if (flags & EXFLAG_BCONS) return (flags & EXFLAG_CA) != 0;
    return X509_get_version(x) == 0 && X509_NAME_cmp(X509_get_subject_name(x), X509_get_issuer_name(x)) == 0;
}

// One load into a context's trust store. A certificate whose DER this load
// or an earlier one already added is skipped and not counted again. The
// counts reach the context only when the whole load succeeds; certificates
// added before a failure stay in the store. The caller holds the context's
// mutex while the load uses the context's list.
struct TrustLoad {
    X509_STORE* store = nullptr;
    std::vector<std::string>* kept = nullptr;  // the context's list, or null for a load it does not list
    std::unordered_set<std::string>* seen = nullptr;
    std::unordered_set<std::string> own_seen;  // `seen` of a load without a list
    bool every_one_ca = false;                 // cadata: every certificate counts as a CA
    uint32_t added = 0, ca = 0;

    TrustLoad(PySSLContext* c, bool keep) : store(SSL_CTX_get_cert_store(c->ctx)) {
        if (keep) {
            kept = &c->ca_certs_der;
            seen = &c->ca_der_seen;
        } else {
            seen = &own_seen;
        }
    }

    void take(X509* x) {
        std::string der = certificate_der(x);
        if (der.empty() || !seen->insert(der).second) return;
        if (kept) kept->push_back(std::move(der));
        // A certificate the store refuses stays listed and counted.
        (void)X509_STORE_add_cert(store, x);
        ++added;
        if (every_one_ca || counts_as_ca(x)) ++ca;
    }

    void count_into(PySSLContext* c) {
        c->x509_count += added;
        c->ca_count += ca;
    }
};

// Adds the certificates of `cadata`: PEM sections (other sections are
// skipped), or, when the data holds none and is not text, DER certificates
// one after another. The failure's text, or nothing.
std::optional<std::string> add_cadata(TrustLoad& load, std::string_view data, bool text) {
    auto fail = [](std::string msg) -> std::optional<std::string> {
        ERR_clear_error();
        return msg;
    };
    BIO* bio = BIO_new_mem_buf(data.data(), int(data.size()));
    bool found = false;
    for (;;) {
        PemSection sec;
        std::string error;
        PemRead r = next_pem_section(bio, sec, error);
        if (r == PemRead::End) break;
        if (r == PemRead::Error) {
            BIO_free(bio);
            if (found || !text) return fail("Failed to parse PEM certificate: " + error);
            return fail("no start line: cadata does not contain a certificate");
        }
        if (sec.label != "CERTIFICATE" && sec.label != "X509 CERTIFICATE" && sec.label != "TRUSTED CERTIFICATE") continue;
        X509* x = parse_der_certificate(sec.der, error);
        if (!x) {
            BIO_free(bio);
            return fail("Failed to parse PEM certificate: " + error);
        }
        found = true;
        load.take(x);
        X509_free(x);
    }
    BIO_free(bio);
    if (found) {
        ERR_clear_error();
        return std::nullopt;
    }
    if (text) return fail("no start line: cadata does not contain a certificate");
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const auto* end = p + data.size();
    if (p == end) return fail("not enough data: cadata does not contain a certificate");
    bool any = false;
    while (p < end) {
        ERR_clear_error();
        X509* x = d2i_X509(nullptr, &p, long(end - p));
        if (!x) {
            if (!any) return fail("not enough data: cadata does not contain a certificate");
            return fail("Failed to parse DER certificate: " + openssl_error_text("invalid certificate"));
        }
        any = true;
        load.take(x);
        X509_free(x);
    }
    ERR_clear_error();
    return std::nullopt;
}

enum class FileLoad : uint8_t { Ok, BadDer, NothingFound };

// Adds the certificates and revocation lists of a file, from PEM text or DER
// bytes. BadDer leaves OpenSSL's error queue for the caller to report.
FileLoad add_file_contents(TrustLoad& load, std::string_view data, bool pem) {
    bool found = false;
    if (pem) {
        BIO* bio = BIO_new_mem_buf(data.data(), int(data.size()));
        STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, [](char*, int, int, void*) { return -1; }, nullptr);
        if (infos) {
            for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
                X509_INFO* inf = sk_X509_INFO_value(infos, i);
                if (inf->x509) {
                    found = true;
                    load.take(inf->x509);
                }
                // Revocation lists serve the checks; they are not counted.
                if (inf->crl && X509_STORE_add_crl(load.store, inf->crl)) found = true;
            }
            sk_X509_INFO_pop_free(infos, X509_INFO_free);
        }
        BIO_free(bio);
    } else {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
        const unsigned char* end = p + data.size();
        while (p < end) {
            X509* x = d2i_X509(nullptr, &p, long(end - p));
            if (!x) return FileLoad::BadDer;
            found = true;
            load.take(x);
            X509_free(x);
        }
    }
    ERR_clear_error();
    return found ? FileLoad::Ok : FileLoad::NothingFound;
}

// A cafile without a usable certificate: one error, whatever went wrong in it.
PyErr file_load_error(VirtualMachine& vm) {
    PyErr err = tls_error(vm, TlsExc::Base, 1, "PEM lib");
    (void)set_attr(vm, err.get(), intern_str("library"), new_str("X509").get());
    (void)set_attr(vm, err.get(), intern_str("reason"), new_str("").get());
    return err;
}

CallResult<std::string> read_whole_file(VirtualMachine& vm, ObjectHeader* name) {
    DZ_TRY(std::string p, path_text(vm, name));
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_error_from_errno(vm, errno, name);
    std::string out;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return os_error_from_errno(vm, e, name);
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return out;
}

ObjResult load_verify_locations(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 4);
    OwnedRef self = b.required();
    OwnedRef cafile = b.pos_or_kw("cafile");
    OwnedRef capath = b.pos_or_kw("capath");
    OwnedRef cadata = b.pos_or_kw("cadata");
    DZ_CHECK(b.finish());
    DZ_TRY(PySSLContext * c, context_self(vm, self.get()));
    auto absent = [&](OwnedRef& r) { return !r || r.get() == vm.ctx->none_value; };
    if (absent(cafile) && absent(capath) && absent(cadata))
        return new_type_error(vm, "cafile, capath and cadata cannot be all omitted");
    // Files are read before the store is touched.
    std::string file_text, data;
    bool data_pem = true;
    if (!absent(cafile)) {
        DZ_TRY(file_text, read_whole_file(vm, cafile.get()));
    }
    if (!absent(cadata)) {
        if (is_str(cadata.get())) {
            data = std::string(as_wtf8(cadata.get()));
        } else {
            ByteArg ba;
            if (auto r = ba.fill(vm, cadata.get()); r.is_err()) {
                if (!exception_matches(r.err(), vm.ctx->exc_TypeError)) return r.take_err();
                return new_type_error(vm, "cadata should be a str or bytes");
            }
            data = std::string(ba.bytes());
            data_pem = false;
        }
    }
    std::string dir;
    if (!absent(capath)) {
        DZ_TRY(dir, path_text(vm, capath.get()));
    }
    if (!absent(cafile)) {
        bool pem = file_text.find("-----BEGIN") != std::string::npos;
        FileLoad outcome;
        {
            std::lock_guard<std::mutex> g(c->mu);
            TrustLoad load(c, true);
            outcome = add_file_contents(load, file_text, pem);
            if (outcome == FileLoad::Ok) load.count_into(c);
        }
        if (outcome != FileLoad::Ok) return file_load_error(vm);
    }
    if (!absent(cadata)) {
        std::optional<std::string> failure;
        {
            std::lock_guard<std::mutex> g(c->mu);
            TrustLoad load(c, true);
            load.every_one_ca = true;
            failure = add_cadata(load, data, data_pem);
            if (!failure) load.count_into(c);
        }
        if (failure) return tls_error(vm, TlsExc::Base, -1, *failure);
    }
    if (!dir.empty()) {
        if (!add_ca_directory(c->ctx, dir)) {
            struct stat st;
            int e = ::stat(dir.c_str(), &st) != 0 ? errno : ENOTDIR;
            return os_error_from_errno(vm, e, capath.get());
        }
        std::lock_guard<std::mutex> g(c->mu);
        c->has_ca_dir = true;
    }
    return none_ref(vm);
}

ObjResult set_default_verify_paths(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySSLContext * c, context_self(vm, self.get()));
    // The environment names a file or directory first; else the system
    // store. With nothing found, the context trusts nothing.
    const char* env_file = ::getenv("SSL_CERT_FILE");
    const char* env_dir = ::getenv("SSL_CERT_DIR");
    std::string file = env_file ? env_file : "/etc/ssl/certs/ca-certificates.crt";
    std::string dir = env_dir ? env_dir : "/etc/ssl/certs";
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // The environment gives bytes; they name a file as the file system does.
        auto text = read_whole_file(vm, new_str_surrogateescape(file).get());
        if (text.ok()) {
            // Counted, but not listed by get_ca_certs; a failure is ignored.
            std::lock_guard<std::mutex> g(c->mu);
            TrustLoad load(c, false);
            if (add_file_contents(load, text.value(), true) == FileLoad::Ok) load.count_into(c);
        }
    }
    if (!env_file || env_dir) {
        if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && add_ca_directory(c->ctx, dir)) {
            std::lock_guard<std::mutex> g(c->mu);
            c->has_ca_dir = true;
        }
    }
    ERR_clear_error();
    return none_ref(vm);
}

ObjResult load_default_certs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef purpose = b.optional();
    DZ_CHECK(b.finish());
    // The purpose only has to be a 32-bit int; it picks nothing here.
    if (purpose) {
        if (!object_is_instance_of_type(purpose.get(), vm.ctx->int_type))
            return new_downcast_type_error(vm, vm.ctx->int_type, purpose.get());
        int32_t ignored;
        if (!int_value(purpose.get()).get_i32(ignored))
            return new_overflow_error(vm, "Python int too large to convert to type 'i32'");
    }
    FuncArgs none_args;
    none_args.args.push_back(OwnedRef::borrow(self.get()));
    return set_default_verify_paths(vm, none_args, CallDescription("set_default_verify_paths"));
}

ObjResult cert_store_stats(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySSLContext * c, context_self(vm, self.get()));
    uint32_t x509, ca;
    {
        std::lock_guard<std::mutex> g(c->mu);
        x509 = c->x509_count;
        ca = c->ca_count;
    }
    // Revocation lists are loaded for the checks but never counted here.
    OwnedRef dict = new_dict_object();
    DZ_CHECK(dict_set_item(vm, dict.get(), intern_str("x509"), int_from_i64(x509).get()));
    DZ_CHECK(dict_set_item(vm, dict.get(), intern_str("crl"), new_int_i32(0).get()));
    DZ_CHECK(dict_set_item(vm, dict.get(), intern_str("x509_ca"), int_from_i64(ca).get()));
    return dict;
}

ObjResult get_ca_certs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef binary = b.pos_or_kw("binary_form");
    DZ_CHECK(b.finish());
    DZ_TRY(PySSLContext * c, context_self(vm, self.get()));
    bool as_der = false;
    if (binary) {
        DZ_TRY(as_der, object_is_true(vm, binary.get()));
    }
    std::vector<std::string> listed;
    {
        std::lock_guard<std::mutex> g(c->mu);
        listed = c->ca_certs_der;
    }
    // What load_verify_locations added, in load order: the certificates
    // whose basic constraints mark a CA.
    std::vector<OwnedRef> items;
    for (const std::string& der : listed) {
        std::string error;
        X509* x = parse_der_certificate(der, error);
        if (!x) continue;
        uint32_t flags = X509_get_extension_flags(x);
        if (!(flags & EXFLAG_BCONS) || !(flags & EXFLAG_CA)) {
            X509_free(x);
            continue;
        }
        if (as_der) {
            X509_free(x);
            items.push_back(new_bytes(der));
            continue;
        }
        auto r = certificate_to_dict(vm, x);
        X509_free(x);
        if (r.is_err()) return r.take_err();
        items.push_back(r.take());
    }
    ERR_clear_error();
    return new_list_object(std::move(items));
}

// ---- ciphers, groups, ALPN -------------------------------------------------------------

ObjResult set_ciphers(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto bound, bind_two_arguments(vm, args, d));
    DZ_TRY(PySSLContext * c, context_self(vm, bound.first.get()));
    if (!is_str(bound.second.get()))
        return new_type_error(vm, "set_ciphers() argument must be str, not " +
                                      type_short_name(bound.second.get()->type_obj()));
    std::string text(as_wtf8(bound.second.get()));
    if (text.find('\0') != std::string::npos) return new_value_error(vm, "embedded null character");
    // The string is evaluated in full first, so a refused one changes nothing.
    std::optional<CipherChoice> choice = choose_ciphers(text);
    bool taken;
    {
        std::lock_guard<std::mutex> g(c->mu);
        taken = choice && SSL_CTX_set_cipher_list(c->ctx, choice->tls12_list.c_str()) == 1 &&
                (choice->groups.empty() || SSL_CTX_set1_groups_list(c->ctx, choice->groups.c_str()) == 1);
        if (taken) c->ciphers_chosen = true;
    }
    if (!taken) {
        ERR_clear_error();
        return tls_error(vm, TlsExc::Base, -1, "No cipher can be selected.");
    }
    return none_ref(vm);
}

// One suite as get_ciphers shows it: six keys in a fixed order. A suite's
// strength and its algorithm's key size are the same number here.
ObjResult cipher_dict(VirtualMachine& vm, const SSL_CIPHER* ci) {
    OwnedRef dict = new_dict_object();
    char desc[256];
    SSL_CIPHER_description(ci, desc, sizeof desc);
    std::string dtext(desc);
    while (!dtext.empty() && (dtext.back() == '\n' || dtext.back() == ' ')) dtext.pop_back();
    OwnedRef bits = new_int_i32(SSL_CIPHER_get_bits(ci, nullptr));
    auto put = [&](const char* k, ObjectHeader* v) { return dict_set_item(vm, dict.get(), intern_str(k), v); };
    DZ_CHECK(put("id", int_from_i64(int64_t(SSL_CIPHER_get_id(ci))).get()));
    DZ_CHECK(put("name", new_str(SSL_CIPHER_get_name(ci)).get()));
    DZ_CHECK(put("protocol", new_str(SSL_CIPHER_get_version(ci)).get()));
    DZ_CHECK(put("strength_bits", bits.get()));
    DZ_CHECK(put("alg_bits", bits.get()));
    DZ_CHECK(put("description", new_str(dtext).get()));
    return dict;
}

ObjResult get_ciphers(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySSLContext * c, context_self(vm, self.get()));
    // Suites are static records of the library: the pointers outlive the
    // lock that guards the list they are read from.
    std::vector<const SSL_CIPHER*> suites;
    {
        std::lock_guard<std::mutex> g(c->mu);
        if (c->ciphers_chosen) {
            // The TLS 1.2 suites set_ciphers chose, in its order, then every
            // TLS 1.3 suite (a cipher string never removes those).
            STACK_OF(SSL_CIPHER)* all = SSL_CTX_get_ciphers(c->ctx);
            for (int pass = 0; pass < 2; ++pass)
                for (int i = 0; all && i < sk_SSL_CIPHER_num(all); ++i) {
                    const SSL_CIPHER* ci = sk_SSL_CIPHER_value(all, i);
                    bool tls13 = std::strcmp(SSL_CIPHER_get_version(ci), "TLSv1.3") == 0;
                    if (tls13 == (pass == 1)) suites.push_back(ci);
                }
        } else {
            // The library's defaults, as it orders them.
            SSL* ssl = SSL_new(c->ctx);
            if (ssl) {
                STACK_OF(SSL_CIPHER)* list = SSL_get1_supported_ciphers(ssl);
                for (int i = 0; list && i < sk_SSL_CIPHER_num(list); ++i) suites.push_back(sk_SSL_CIPHER_value(list, i));
                sk_SSL_CIPHER_free(list);
                SSL_free(ssl);
            }
        }
    }
    if (suites.empty()) return tls_error_from_queue(vm, "failed to list ciphers");
    std::vector<OwnedRef> items;
    items.reserve(suites.size());
    for (const SSL_CIPHER* ci : suites) {
        DZ_TRY(OwnedRef one, cipher_dict(vm, ci));
        items.push_back(std::move(one));
    }
    return new_list_object(std::move(items));
}

ObjResult set_alpn_wire(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto bound, bind_two_arguments(vm, args, d));
    DZ_TRY(PySSLContext * c, context_self(vm, bound.first.get()));
    ByteArg ba;
    DZ_CHECK(ba.fill(vm, bound.second.get()));
    std::string wire(ba.bytes());
    // Every entry must be a non-empty name that fits its length byte.
    for (size_t i = 0; i < wire.size();) {
        size_t n = uint8_t(wire[i]);
        if (n == 0)
            return new_value_error(vm, "Invalid ALPN protocol data: protocol length cannot be 0 at offset " +
                                           std::to_string(i));
        size_t left = wire.size() - i - 1;
        if (n > left)
            return new_value_error(vm, "Invalid ALPN protocol data: expected " + std::to_string(n) + " bytes at offset " +
                                           std::to_string(i + 1) + ", but only " + std::to_string(left) +
                                           " bytes remain");
        i += 1 + n;
    }
    std::lock_guard<std::mutex> g(c->mu);
    c->alpn_wire = std::move(wire);
    return none_ref(vm);
}

// set_alpn_protocols(list): each item's bytes, through the buffer protocol,
// become one protocol name, in order. The items are taken out of the list
// first, so no list lock is held while an item's buffer is asked for. A name
// the wire form cannot carry (empty, or longer than 255 bytes) is kept out
// of what the handshake offers.
ObjResult set_alpn_list(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto bound, bind_two_arguments(vm, args, d));
    DZ_TRY(PySSLContext * c, context_self(vm, bound.first.get()));
    PyList* list = list_payload(bound.second.get());
    if (!list) return new_downcast_type_error(vm, vm.ctx->list_type, bound.second.get());
    std::string wire;
    for (const OwnedRef& item : list_snapshot(*list)) {
        ByteArg ba;
        DZ_CHECK(ba.fill(vm, item.get()));
        std::string_view name = ba.bytes();
        if (name.empty() || name.size() > 255) continue;
        wire.push_back(char(uint8_t(name.size())));
        wire.append(name);
    }
    std::lock_guard<std::mutex> g(c->mu);
    c->alpn_wire = std::move(wire);
    return none_ref(vm);
}

// The key-exchange group names set_ecdh_curve takes, with the name OpenSSL
// knows each group by. A name counts only when this OpenSSL offers the group.
struct GroupName {
    const char* name;
    const char* openssl;
};
constexpr GroupName kGroupNames[] = {
    {"prime256v1", "P-256"}, {"secp256r1", "P-256"}, {"secp384r1", "P-384"}, {"prime384v1", "P-384"},
    {"secp521r1", "P-521"}, {"prime521v1", "P-521"}, {"X25519", "X25519"}, {"x25519", "X25519"},
    {"X448", "X448"}, {"x448", "X448"}, {"MLKEM768", "MLKEM768"}, {"MLKEM1024", "MLKEM1024"},
    {"SecP256r1MLKEM768", "SecP256r1MLKEM768"}, {"secp256r1MLKEM768", "SecP256r1MLKEM768"},
    {"X25519MLKEM768", "X25519MLKEM768"},
};

ObjResult set_ecdh_curve(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto bound, bind_two_arguments(vm, args, d));
    DZ_TRY(PySSLContext * c, context_self(vm, bound.first.get()));
    DZ_TRY(std::string name, str_or_bytes_text(vm, bound.second.get(), "ECDH curve name cannot be None",
                                               "ECDH curve name must be str or bytes", "Invalid curve name encoding"));
    const GroupName* found = nullptr;
    for (const GroupName& g : kGroupNames)
        if (name == g.name) found = &g;
    if (!found || SSL_CTX_set1_groups_list(c->ctx, found->openssl) != 1) {
        ERR_clear_error();
        return new_value_error(vm, "unknown curve name '" + name + "'");
    }
    return none_ref(vm);
}

ObjResult load_dh_params(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto bound, bind_two_arguments(vm, args, d));
    DZ_CHECK(context_self(vm, bound.first.get()));
    DZ_TRY(std::string path, str_or_bytes_text(vm, bound.second.get(), "DH params filepath cannot be None",
                                               "DH params filepath must be str or bytes", "Invalid path encoding"));
    // A text with a NUL names no file.
    int fd = path.find('\0') == std::string::npos ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : (errno = ENOENT, -1);
    if (fd < 0) {
        int e = errno;
        if (e == ENOENT) return os_error_from_errno(vm, e, new_str(path).get());
        return new_exception_msg(vm, vm.ctx->exc_OSError, os_error_text(e));
    }
    std::string text;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return new_exception_msg(vm, vm.ctx->exc_OSError, os_error_text(e));
        }
        if (n == 0) break;
        text.append(buf, size_t(n));
    }
    ::close(fd);
    if (utf8_valid_prefix(text) != text.size())
        return new_exception_msg(vm, vm.ctx->exc_OSError, "stream did not contain valid UTF-8");
    // Finite-field Diffie-Hellman is not offered: parameters are accepted
    // and not used.
    if (text.find("BEGIN DH PARAMETERS") != std::string::npos ||
        text.find("BEGIN X9.42 DH PARAMETERS") != std::string::npos)
        return none_ref(vm);
    return tls_error_with_reason(vm, "PEM", "NO_START_LINE", "no start line");
}

ObjResult session_stats(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySSLContext * c, context_self(vm, self.get()));
    SSL_CTX* x = c->ctx;
    struct Stat {
        const char* name;
        long value;
    } stats[] = {{"number", SSL_CTX_sess_number(x)},
                 {"connect", SSL_CTX_sess_connect(x)},
                 {"connect_good", SSL_CTX_sess_connect_good(x)},
                 {"connect_renegotiate", SSL_CTX_sess_connect_renegotiate(x)},
                 {"accept", SSL_CTX_sess_accept(x)},
                 {"accept_good", SSL_CTX_sess_accept_good(x)},
                 {"accept_renegotiate", SSL_CTX_sess_accept_renegotiate(x)},
                 {"hits", SSL_CTX_sess_hits(x)},
                 {"misses", SSL_CTX_sess_misses(x)},
                 {"timeouts", SSL_CTX_sess_timeouts(x)},
                 {"cache_full", SSL_CTX_sess_cache_full(x)}};
    OwnedRef dict = new_dict_object();
    for (const Stat& s : stats) DZ_CHECK(dict_set_item(vm, dict.get(), intern_str(s.name), int_from_i64(s.value).get()));
    return dict;
}

ObjResult set_servername_callback(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto bound, bind_two_arguments(vm, args, d));
    DZ_CHECK(set_sni(vm, bound.first.get(), bound.second.get()));
    return none_ref(vm);
}

// ---- wrapping ---------------------------------------------------------------------------

ObjResult wrap_socket(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 4);
    OwnedRef self = b.required();
    OwnedRef sock = b.pos_or_kw("sock", true, 1);
    OwnedRef server_side = b.pos_or_kw("server_side", true, 2);
    OwnedRef hostname = b.pos_or_kw("server_hostname");
    OwnedRef owner = b.keyword_only("owner");
    OwnedRef session = b.keyword_only("session");
    DZ_CHECK(b.finish());
    DZ_TRY(bool server, arg_to_bool(vm, server_side.get()));
    return new_tls_connection(vm, self.get(), server, hostname.get(), sock.get(), nullptr, nullptr, owner.get(),
                              session.get());
}

ObjResult wrap_bio(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    OwnedRef self = b.required();
    OwnedRef incoming = b.pos_or_kw("incoming", true, 1);
    OwnedRef outgoing = b.pos_or_kw("outgoing", true, 2);
    // The role and the host name are keyword-only here; a client by default.
    OwnedRef server_side = b.keyword_only("server_side");
    OwnedRef hostname = b.keyword_only("server_hostname");
    OwnedRef owner = b.keyword_only("owner");
    OwnedRef session = b.keyword_only("session");
    DZ_CHECK(b.finish());
    if (!payload_of<PyMemoryBIO>(incoming.get())) return new_downcast_type_error(vm, memory_bio_class(), incoming.get());
    if (!payload_of<PyMemoryBIO>(outgoing.get())) return new_downcast_type_error(vm, memory_bio_class(), outgoing.get());
    bool server = false;
    if (server_side) {
        DZ_TRY(server, arg_to_bool(vm, server_side.get()));
    }
    return new_tls_connection(vm, self.get(), server, hostname.get(), nullptr, incoming.get(), outgoing.get(),
                              owner.get(), session.get());
}

const PyMethodDef kContextMethods[] = {
    {"load_cert_chain", &load_cert_chain, kFast, "load_cert_chain($self, args, /)\n--\n\n"},
    {"load_verify_locations", &load_verify_locations, kFast, "load_verify_locations($self, args, /)\n--\n\n"},
    {"load_default_certs", &load_default_certs, kFast, "load_default_certs($self, purpose, /)\n--\n\n"},
    {"set_alpn_protocols", &set_alpn_list, kFast, "set_alpn_protocols($self, protocols, /)\n--\n\n"},
    {"_set_alpn_protocols", &set_alpn_wire, kFast, "_set_alpn_protocols($self, protos, /)\n--\n\n"},
    {"set_ciphers", &set_ciphers, kFast, "set_ciphers($self, ciphers, /)\n--\n\n"},
    {"get_ciphers", &get_ciphers, kNoArgs, "get_ciphers($self, /)\n--\n\n"},
    {"set_default_verify_paths", &set_default_verify_paths, kNoArgs, "set_default_verify_paths($self, /)\n--\n\n"},
    {"cert_store_stats", &cert_store_stats, kNoArgs, "cert_store_stats($self, /)\n--\n\n"},
    {"session_stats", &session_stats, kNoArgs, "session_stats($self, /)\n--\n\n"},
    {"set_servername_callback", &set_servername_callback, kOne, "set_servername_callback($self, callback, /)\n--\n\n"},
    {"get_ca_certs", &get_ca_certs, kFast, "get_ca_certs($self, args, /)\n--\n\n"},
    {"load_dh_params", &load_dh_params, kOne, "load_dh_params($self, filepath, /)\n--\n\n"},
    {"set_ecdh_curve", &set_ecdh_curve, kOne, "set_ecdh_curve($self, name, /)\n--\n\n"},
    {"_wrap_socket", &wrap_socket, kFast, "_wrap_socket($self, args, /)\n--\n\n"},
    {"_wrap_bio", &wrap_bio, kFast, "_wrap_bio($self, args, /)\n--\n\n"},
};

ObjectHeader* make_context_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_ssl._SSLContext";
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PySSLContext);
    rec.tp_new = &context_new;
    rec.tp_repr = &context_repr;
    rec.methods = kContextMethods;
    rec.method_count = uint32_t(std::size(kContextMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "keylog_filename", &get_keylog, &set_keylog);
    add_property(cls, "protocol", &get_protocol);
    add_property(cls, "check_hostname", &get_check_hostname, &set_check_hostname);
    add_property(cls, "minimum_version", &get_min_version, &set_min_version);
    add_property(cls, "sni_callback", &get_sni, &set_sni,
                 "Set a callback that will be called when a server name is provided by the SSL/TLS client in the "
                 "SNI extension.\n\nIf the argument is None then the callback is disabled.  The method\nis called "
                 "with the SSLSocket, the server name as a string, and the\nSSLContext object.\n\nSee RFC 6066 for "
                 "details of the SNI extension.");
    add_property(cls, "num_tickets", &get_num_tickets, &set_num_tickets, "Control the number of TLSv1.3 session tickets.");
    add_property(cls, "verify_flags", &get_verify_flags, &set_verify_flags);
    add_property(cls, "post_handshake_auth", &get_pha, &set_pha);
    add_property(cls, "verify_mode", &get_verify_mode, &set_verify_mode);
    add_property(cls, "_host_flags", &get_host_flags, &set_host_flags);
    add_property(cls, "options", &get_options, &set_options);
    add_property(cls, "maximum_version", &get_max_version, &set_max_version);
    add_property(cls, "security_level", &get_security_level, nullptr, "The current security level.");
    add_property(cls, "_msg_callback", &get_msg_cb, &set_msg_cb);
    finish_type_init(cls, "ssl");
    return cls;
}

}  // namespace

ObjectHeader* ssl_context_class() {
    static ObjectHeader* const cls = make_context_class();
    return cls;
}

}  // namespace dz
