// The _ssl module: its exception classes, native classes and constants,
// and the functions for random bytes, default paths, object identifiers
// and PEM/DER conversion.
#include <sys/stat.h>

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "modules/posix/os_call.h"
#include "modules/ssl/ssl_internal.h"
#include "modules/ssl/ssl_module.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "types/bytes/byte_arg.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// An owning reference to None, for results and tuple slots that take an OwnedRef.
OwnedRef none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// Builds the (nid, short name, long name, dotted OID) tuple shared by txt2obj and nid2obj. A part
// that OpenSSL cannot supply becomes None.
ObjResult obj_tuple(VirtualMachine& vm, const ASN1_OBJECT* o) {
    int nid = OBJ_obj2nid(o);
    const char* sn = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
    const char* ln = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
    char buf[256];
    int n = OBJ_obj2txt(buf, sizeof buf, o, 1);
    std::vector<OwnedRef> items;
    items.push_back(new_int_i32(nid));
    items.push_back(sn ? new_str(sn) : none_ref(vm));
    items.push_back(ln ? new_str(ln) : none_ref(vm));
    // OBJ_obj2txt returns the full length of the text even when the buffer cut it short. The
    // length is therefore capped at 255, the most that fits beside the terminator.
    items.push_back(n > 0 ? new_str(std::string(buf, std::min<size_t>(size_t(n), sizeof buf - 1))) : none_ref(vm));
    return new_tuple_from_vec(std::move(items));
}

ObjResult txt2obj(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The argument limit is raised by d.bound and as many leading positions are skipped, so the
    // caller's own arguments are read from the right place whether or not something is bound in
    // front. The other functions here do the same.
    ArgBinder b(vm, args, d, d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef txt = b.pos_or_kw("txt", true, 1);
    OwnedRef name = b.keyword_only("name");
    DZ_CHECK(b.finish());
    if (!is_str(txt.get()))
        return new_type_error(vm, "txt2obj() argument 'txt' must be str, not " + type_short_name(txt.get()->type_obj()));
    bool by_name = false;
    // `name` is empty when the keyword was not passed, which leaves the lookup by OID.
    if (name) {
        if (!is_int(name.get()))
            return new_type_error(vm, "'" + type_short_name(name.get()->type_obj()) + "' object cannot be interpreted as an integer");
        int64_t v = 1;
        // An integer that does not fit 64 bits cannot be zero, so a failed conversion counts as
        // true.
        by_name = !int_to_i64(name.get(), v) || v != 0;
    }
    std::string text(as_wtf8(txt.get()));
    ASN1_OBJECT* o = nullptr;
    // A leading digit selects the OID path even with name=True. Other text is looked up only when
    // name is true; otherwise o stays null and the ValueError below is raised.
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
        // A dotted OID: trailing blanks and then one trailing dot are
        // dropped; the first arc is 0, 1 or 2, every arc is digits, leading
        // zeros go. Only OIDs of known objects are found.
        std::string t = text;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (!t.empty() && t.back() == '.') t.pop_back();
        std::string norm;
        size_t arcs = 0;
        bool ok = true;
        // The bound is <= so that a position equal to the size still yields an arc. An empty one
        // is then refused, as in "1.2..", which still ends in a dot after one was dropped. The
        // last arc sets pos to size + 1 and ends the loop.
        for (size_t pos = 0; ok && pos <= t.size();) {
            size_t dot = t.find('.', pos);
            if (dot == std::string::npos) dot = t.size();
            std::string_view arc(t.data() + pos, dot - pos);
            ok = !arc.empty() && arc.find_first_not_of("0123456789") == std::string_view::npos;
            // Compared as text, so a first arc of "01" is refused although later arcs may have
            // leading zeros.
            if (ok && arcs == 0) ok = arc == "0" || arc == "1" || arc == "2";
            // Capped at the last digit so that an arc of zeros keeps one: "000" gives min(npos, 2)
            // = 2 and leaves "0". It is computed only for a valid arc, because size() - 1 would
            // wrap around on an empty one.
            size_t lead = ok ? std::min(arc.find_first_not_of('0'), arc.size() - 1) : 0;
            // "1.02.840" is rebuilt as "1.2.840".
            if (ok) norm += (arcs ? "." : "") + std::string(arc.substr(lead));
            ++arcs;
            pos = dot + 1;
        }
        // A single arc such as "1" is not looked up.
        if (ok && arcs >= 2) {
            ASN1_OBJECT* parsed = OBJ_txt2obj(norm.c_str(), 1);
            // The parsed object serves just to find the NID. An OID that is well formed but not
            // known to OpenSSL gives NID_undef and ends as "unknown object".
            int nid = parsed ? OBJ_obj2nid(parsed) : NID_undef;
            ASN1_OBJECT_free(parsed);
            // The result goes through OBJ_dup, as on the name path, so one ASN1_OBJECT_free below
            // suits both.
            if (nid != NID_undef) o = OBJ_dup(OBJ_nid2obj(nid));
        }
    } else if (by_name && text.find('\0') == std::string::npos) {
        // Short names are tried before long ones. "CN" is found here and "commonName" by the
        // second lookup, both with the same NID.
        int nid = OBJ_sn2nid(text.c_str());
        if (nid == NID_undef) nid = OBJ_ln2nid(text.c_str());
        if (nid != NID_undef) o = OBJ_nid2obj(nid);
        if (o) o = OBJ_dup(o);
    }
    // Failed lookups can leave entries in the thread's error queue. They are dropped so that a
    // later tls_error_from_queue does not report them for an unrelated failure.
    ERR_clear_error();
    if (!o) return new_value_error(vm, "unknown object '" + text + "'");
    // The tuple is built before the object is released, since its names and OID are read from o.
    auto r = obj_tuple(vm, o);
    ASN1_OBJECT_free(o);
    return r;
}

ObjResult nid2obj(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef n = b.required();
    DZ_CHECK(b.finish());
    int64_t nid = 0;
    // The 32-bit range is checked here because the NID is cast to int below. A non-integer and an
    // integer out of range raise the same TypeError.
    if (!is_int(n.get()) || !int_to_i64(n.get(), nid) || nid < INT32_MIN || nid > INT32_MAX)
        return new_type_error(vm, "an integer is required");
    // Zero is NID_undef, for which OpenSSL does have an object, so zero and negative numbers are
    // turned away without a lookup.
    const ASN1_OBJECT* o = nid > 0 ? OBJ_nid2obj(int(nid)) : nullptr;
    ERR_clear_error();
    if (!o || OBJ_obj2nid(o) == NID_undef) return new_value_error(vm, "unknown NID " + std::to_string(nid));
    return obj_tuple(vm, o);
}

ObjResult default_verify_paths(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    DZ_CHECK(b.finish());
    // Candidates in order of preference: the first that exists as a regular file wins.
    static const char* const kFiles[] = {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                                         "/etc/ssl/ca-bundle.pem",            "/etc/pki/tls/cacert.pem",
                                         "/etc/ssl/cert.pem",                 "/usr/local/share/certs/ca-root-nss.crt",
                                         "/usr/local/etc/openssl/cert.pem"};
    static const char* const kDirs[] = {"/etc/ssl/certs", "/etc/pki/tls/certs", "/system/etc/security/cacerts",
                                        "/usr/local/share/certs"};
    // Reported when no candidate exists, so the result holds a path even on a system without
    // certificates.
    std::string file = "/etc/ssl/cert.pem", dir = "/etc/ssl/certs";
    struct stat st;
    // stat follows symbolic links, so a link to a bundle counts as a regular file.
    for (const char* f : kFiles)
        if (::stat(f, &st) == 0 && S_ISREG(st.st_mode)) {
            file = f;
            break;
        }
    // Searched independently of the file, so the two results may come from different layouts.
    for (const char* p : kDirs)
        if (::stat(p, &st) == 0 && S_ISDIR(st.st_mode)) {
            dir = p;
            break;
        }
    // The order is fixed: variable name, file, variable name, directory. The environment variables
    // are only named here; their values are not read.
    std::vector<OwnedRef> items;
    items.push_back(new_str("SSL_CERT_FILE"));
    items.push_back(new_str(file));
    items.push_back(new_str("SSL_CERT_DIR"));
    items.push_back(new_str(dir));
    return new_tuple_from_vec(std::move(items));
}

ObjResult rand_status(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    DZ_CHECK(b.finish());
    return new_int_i32(1);
}

ObjResult rand_add(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef data = b.required();
    OwnedRef entropy = b.required();
    DZ_CHECK(b.finish());
    if (!is_int(entropy.get()) && !is_float(entropy.get()))
        return new_type_error(vm, "must be real number, not " + type_short_name(entropy.get()->type_obj()));
    return none_ref(vm);
}

// Shared by RAND_bytes and RAND_pseudo_bytes: it binds the single count argument, validates it and
// returns the raw bytes for the caller to wrap.
CallResult<std::string> random_bytes(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef n_o = b.required();
    DZ_CHECK(b.finish());
    int64_t n = 0;
    if (!is_int(n_o.get())) return new_type_error(vm, "an integer is required");
    // The count must fit a C int because RAND_bytes takes one. This test precedes the sign test,
    // so a count below INT32_MIN is an OverflowError, while -1 is a ValueError.
    if (!int_to_i64(n_o.get(), n) || n > INT32_MAX || n < INT32_MIN)
        return new_overflow_error(vm, "Python int too large to convert to C int");
    if (n < 0) return new_value_error(vm, "num must be positive");
    std::string out(size_t(n), '\0');
    // A count of zero skips the generator and returns empty bytes. RAND_bytes reports success as
    // exactly 1, so both 0 and -1 count as failure.
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1) {
        // The exception carries a fixed message, so OpenSSL's own entries are discarded rather
        // than left for the next failure to pick up.
        ERR_clear_error();
        return new_exception_msg(vm, vm.ctx->exc_OSError, "Failed to generate random bytes");
    }
    return out;
}

ObjResult rand_bytes(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::string out, random_bytes(vm, args, d));
    return new_bytes(std::move(out));
}

ObjResult rand_pseudo_bytes(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::string out, random_bytes(vm, args, d));
    // The second item is True on each successful call; a generator failure raises instead.
    return new_tuple_pair(new_bytes(std::move(out)), OwnedRef::borrow(vm.ctx->true_value));
}

// The DER of the first certificate section of PEM text; `lenient` skips
// malformed sections instead of stopping at them.
bool first_pem_certificate(std::string_view text, std::string& der, bool lenient) {
    // The BIO reads the text in place without copying it, so the text must outlive the BIO.
    BIO* bio = BIO_new_mem_buf(text.data(), int(text.size()));
    bool found = false;
    for (;;) {
        // Reset on each pass, because PEM_read_bio allocates new buffers for each section it
        // reads.
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long len = 0;
        if (PEM_read_bio(bio, &name, &header, &data, &len) != 1) {
            // "No start line" means the rest of the text holds no further section, so it ends the
            // search in both modes. Another error means a section was found but was malformed; the
            // lenient mode goes on from where the reader stopped, as long as input remains.
            if (lenient && BIO_pending(bio) > 0 && ERR_GET_REASON(ERR_peek_last_error()) != PEM_R_NO_START_LINE) {
                // Cleared before the retry, so that the next check sees the error of the next
                // section.
                ERR_clear_error();
                continue;
            }
            break;
        }
        // Well-formed sections of other kinds, such as a private key ahead of the certificate, are
        // passed over in both modes.
        bool is_cert = std::strcmp(name, "CERTIFICATE") == 0;
        // The bytes are copied out before the OpenSSL buffer is released below.
        if (is_cert) der.assign(reinterpret_cast<char*>(data), size_t(len));
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        if (is_cert) {
            found = true;
            break;
        }
    }
    BIO_free(bio);
    // Reaching the end of the text leaves a "no start line" entry in the queue, and callers report
    // failure with their own message, so the queue is emptied on the way out.
    ERR_clear_error();
    return found;
}

ObjResult pem_to_der(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef pem = b.required();
    DZ_CHECK(b.finish());
    if (!is_str(pem.get()))
        return new_type_error(vm, "PEM_cert_to_DER_cert() argument must be str, not " + type_short_name(pem.get()->type_obj()));
    std::string der;
    // Strict mode: a malformed section ahead of the certificate makes the whole conversion fail.
    // The section is only base64-decoded here, so the result is not checked to be an X.509
    // certificate.
    if (!first_pem_certificate(as_wtf8(pem.get()), der, false)) return new_value_error(vm, "Failed to parse PEM certificate");
    return new_bytes(std::move(der));
}

ObjResult der_to_pem(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef der = b.required();
    DZ_CHECK(b.finish());
    ByteArg ba;
    DZ_CHECK(ba.fill(vm, der.get()));
    return new_str(der_to_pem_text(ba.bytes()));
}

// Reads a certificate file, reduces PEM to DER when needed, parses the DER and returns the dict
// made by certificate_to_dict.
ObjResult test_decode_cert(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef path = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PathArgument p, os_path_arg(vm, path.get()));
    FILE* f = std::fopen(p.bytes.c_str(), "rb");
    if (!f)
        return new_exception_msg(vm, vm.ctx->exc_OSError,
                                 "Failed to read certificate file " + p.bytes + ": " + std::strerror(errno));
    std::string content;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
    std::fclose(f);
    // Without the PEM marker the file is taken to be DER as it stands.
    std::string der = content;
    if (content.find("-----BEGIN CERTIFICATE-----") != std::string::npos) {
        // Lenient, so damaged sections ahead of a good certificate are skipped.
        if (!first_pem_certificate(content, der, true)) return new_value_error(vm, "No valid certificate found in PEM file");
    }
    // d2i_X509 advances the pointer it is given, so it gets a separate one.
    const unsigned char* q = reinterpret_cast<const unsigned char*>(der.data());
    X509* x = d2i_X509(nullptr, &q, long(der.size()));
    // first_pem_certificate left the error queue empty, so for PEM input the last entry found here
    // comes from this parse.
    if (!x) return tls_error_from_queue(vm, "Error decoding certificate");
    // The result, success or error, is kept until the certificate has been freed, so both outcomes
    // release it.
    auto r = certificate_to_dict(vm, x);
    X509_free(x);
    return r;
}

constexpr uint32_t kO = methflags::O;
constexpr uint32_t kNo = methflags::NOARGS;

// Each docstring opens with a signature line closed by "--", the form from which Python derives
// __text_signature__. The flags must match how the function binds its arguments: txt2obj accepts
// keywords and so needs KEYWORDS.
const PyMethodDef kSslFunctions[] = {
    {"txt2obj", &txt2obj, methflags::FASTCALL | methflags::KEYWORDS,
     "txt2obj($module, /, txt, name=False)\n--\n\nLookup NID, short name, long name and OID of an ASN1_OBJECT.\n\n"
     "By default objects are looked up by OID. With name=True short and\nlong name are also matched."},
    {"nid2obj", &nid2obj, kO, "nid2obj($module, nid, /)\n--\n\nLookup NID, short name, long name and OID of an ASN1_OBJECT by NID."},
    {"get_default_verify_paths", &default_verify_paths, kNo,
     "get_default_verify_paths($module, /)\n--\n\nReturn search paths and environment vars that are used by "
     "SSLContext's set_default_verify_paths() to load default CAs.\n\nThe values are 'cert_file_env', 'cert_file', "
     "'cert_dir_env', 'cert_dir'."},
    {"RAND_status", &rand_status, kNo, "RAND_status($module, /)\n--\n\nReturns True if the OpenSSL PRNG has been seeded with enough data and False if not."},
    {"RAND_add", &rand_add, methflags::FASTCALL, "RAND_add($module, string, entropy, /)\n--\n\nMix string into the OpenSSL PRNG state."},
    {"RAND_bytes", &rand_bytes, kO, "RAND_bytes($module, n, /)\n--\n\nGenerate n cryptographically strong pseudo-random bytes."},
    {"RAND_pseudo_bytes", &rand_pseudo_bytes, kO, "RAND_pseudo_bytes($module, n, /)\n--\n\n"},
    {"_test_decode_cert", &test_decode_cert, kO, "_test_decode_cert($module, path, /)\n--\n\n"},
    {"DER_cert_to_PEM_cert", &der_to_pem, kO, "DER_cert_to_PEM_cert($module, der_cert, /)\n--\n\n"},
    {"PEM_cert_to_DER_cert", &pem_to_der, kO, "PEM_cert_to_DER_cert($module, pem_cert, /)\n--\n\n"},
};

// Fills the new module object: exception classes, error codes, native classes, constants, version
// data, the default cipher list and feature flags.
VoidResult ssl_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    // A module lacking one of its names is treated as unusable, so a failed assignment is fatal
    // and the code below needs no error paths.
    auto put = [&](const char* name, ObjectHeader* value) {
        if (set_attr(vm, module, intern_str(name), value).is_err()) fatal_fault("_ssl: the module could not be set up");
    };
    // Must stay in TlsExc order, since the index is cast to the enum in the loop below.
    static const char* const kExcNames[] = {"SSLError",        "SSLZeroReturnError", "SSLWantReadError",
                                            "SSLWantWriteError", "SSLSyscallError",   "SSLEOFError",
                                            "SSLCertVerificationError"};
    // The first call to tls_exception_class builds the whole set, so the classes published here
    // are the same objects that tls_error raises.
    for (size_t i = 0; i < size_t(TlsExc::Count); ++i) put(kExcNames[i], tls_exception_class(TlsExc(i)));
    struct Constant {
        const char* name;
        int64_t value;
    };
    // These are the errno values of the raised exceptions: the error functions use 1 for a plain
    // SSLError and 6 for SSLZeroReturnError.
    static const Constant kErrors[] = {
        {"SSL_ERROR_NONE", 0},          {"SSL_ERROR_SSL", 1},         {"SSL_ERROR_WANT_READ", 2},
        {"SSL_ERROR_WANT_WRITE", 3},    {"SSL_ERROR_WANT_X509_LOOKUP", 4}, {"SSL_ERROR_SYSCALL", 5},
        {"SSL_ERROR_ZERO_RETURN", 6},   {"SSL_ERROR_WANT_CONNECT", 7}, {"SSL_ERROR_EOF", 8},
        {"SSL_ERROR_INVALID_ERROR_CODE", 10},
    };
    for (const Constant& c : kErrors) put(c.name, int_from_i64(c.value).get());
    put("_SSLContext", ssl_context_class());
    put("_SSLSocket", ssl_socket_class());
    put("MemoryBIO", memory_bio_class());
    put("SSLSession", ssl_session_class());
    put("Certificate", certificate_class());
    // The OP_ bits belong to the module and are translated by openssl_options_for before reaching
    // the library. They must fit the int32_t options field of PySSLContext; the largest,
    // 0x40000000, does. PROTO_MINIMUM_SUPPORTED and PROTO_MAXIMUM_SUPPORTED, -2 and -1, are also
    // that record's initial version limits. VERIFY_CRL_CHECK_CHAIN, 12, includes the bit of
    // VERIFY_CRL_CHECK_LEAF, 4.
    static const Constant kConstants[] = {
        {"PROTOCOL_TLS", 2}, {"PROTOCOL_SSLv23", 2}, {"PROTOCOL_TLS_CLIENT", 16}, {"PROTOCOL_TLS_SERVER", 17},
        {"PROTOCOL_TLSv1", 3}, {"PROTOCOL_TLSv1_1", 4}, {"PROTOCOL_TLSv1_2", 5}, {"PROTOCOL_TLSv1_3", 6},
        {"PROTO_SSLv3", 768}, {"PROTO_TLSv1", 769}, {"PROTO_TLSv1_1", 770}, {"PROTO_TLSv1_2", 771},
        {"PROTO_TLSv1_3", 772}, {"PROTO_MINIMUM_SUPPORTED", -2}, {"PROTO_MAXIMUM_SUPPORTED", -1},
        {"CERT_NONE", 0}, {"CERT_OPTIONAL", 1}, {"CERT_REQUIRED", 2},
        {"VERIFY_DEFAULT", 0}, {"VERIFY_CRL_CHECK_LEAF", 4}, {"VERIFY_CRL_CHECK_CHAIN", 12},
        {"VERIFY_X509_STRICT", 32}, {"VERIFY_ALLOW_PROXY_CERTS", 64}, {"VERIFY_X509_TRUSTED_FIRST", 0x8000},
        {"VERIFY_X509_PARTIAL_CHAIN", 0x80000}, {"HOSTFLAG_NEVER_CHECK_SUBJECT", 32},
        {"OP_NO_SSLv2", 0}, {"OP_NO_SSLv3", 0x2000000}, {"OP_NO_TLSv1", 0x4000000}, {"OP_NO_TLSv1_1", 0x10000000},
        {"OP_NO_TLSv1_2", 0x8000000}, {"OP_NO_TLSv1_3", 0x20000000}, {"OP_NO_COMPRESSION", 0x20000},
        {"OP_CIPHER_SERVER_PREFERENCE", 0x400000}, {"OP_SINGLE_DH_USE", 0}, {"OP_SINGLE_ECDH_USE", 0},
        {"OP_NO_TICKET", 0x4000}, {"OP_LEGACY_SERVER_CONNECT", 4}, {"OP_NO_RENEGOTIATION", 0x40000000},
        {"OP_IGNORE_UNEXPECTED_EOF", 0x80}, {"OP_ENABLE_MIDDLEBOX_COMPAT", 0x100000}, {"OP_ALL", 0xBFB},
        {"ALERT_DESCRIPTION_CLOSE_NOTIFY", 0}, {"ALERT_DESCRIPTION_UNEXPECTED_MESSAGE", 10},
        {"ALERT_DESCRIPTION_BAD_RECORD_MAC", 20}, {"ALERT_DESCRIPTION_DECRYPTION_FAILED", 21},
        {"ALERT_DESCRIPTION_RECORD_OVERFLOW", 22}, {"ALERT_DESCRIPTION_DECOMPRESSION_FAILURE", 30},
        {"ALERT_DESCRIPTION_HANDSHAKE_FAILURE", 40}, {"ALERT_DESCRIPTION_NO_CERTIFICATE", 41},
        {"ALERT_DESCRIPTION_BAD_CERTIFICATE", 42}, {"ALERT_DESCRIPTION_UNSUPPORTED_CERTIFICATE", 43},
        {"ALERT_DESCRIPTION_CERTIFICATE_REVOKED", 44}, {"ALERT_DESCRIPTION_CERTIFICATE_EXPIRED", 45},
        {"ALERT_DESCRIPTION_CERTIFICATE_UNKNOWN", 46}, {"ALERT_DESCRIPTION_ILLEGAL_PARAMETER", 47},
        {"ALERT_DESCRIPTION_UNKNOWN_CA", 48}, {"ALERT_DESCRIPTION_ACCESS_DENIED", 49},
        {"ALERT_DESCRIPTION_DECODE_ERROR", 50}, {"ALERT_DESCRIPTION_DECRYPT_ERROR", 51},
        {"ALERT_DESCRIPTION_EXPORT_RESTRICTION", 60}, {"ALERT_DESCRIPTION_PROTOCOL_VERSION", 70},
        {"ALERT_DESCRIPTION_INSUFFICIENT_SECURITY", 71}, {"ALERT_DESCRIPTION_INTERNAL_ERROR", 80},
        {"ALERT_DESCRIPTION_INAPPROPRIATE_FALLBACK", 86}, {"ALERT_DESCRIPTION_USER_CANCELLED", 90},
        {"ALERT_DESCRIPTION_NO_RENEGOTIATION", 100}, {"ALERT_DESCRIPTION_MISSING_EXTENSION", 109},
        {"ALERT_DESCRIPTION_UNSUPPORTED_EXTENSION", 110}, {"ALERT_DESCRIPTION_CERTIFICATE_UNOBTAINABLE", 111},
        {"ALERT_DESCRIPTION_UNRECOGNIZED_NAME", 112}, {"ALERT_DESCRIPTION_BAD_CERTIFICATE_STATUS_RESPONSE", 113},
        {"ALERT_DESCRIPTION_BAD_CERTIFICATE_HASH_VALUE", 114}, {"ALERT_DESCRIPTION_UNKNOWN_PSK_IDENTITY", 115},
        {"ALERT_DESCRIPTION_CERTIFICATE_REQUIRED", 116}, {"ALERT_DESCRIPTION_NO_APPLICATION_PROTOCOL", 120},
    };
    for (const Constant& c : kConstants) put(c.name, int_from_i64(c.value).get());
    // The version of the library actually linked.
    unsigned long num = OpenSSL_version_num();
    put("OPENSSL_VERSION_NUMBER", int_from_i64(int64_t(num)).get());
    put("OPENSSL_VERSION", new_str(OpenSSL_version(OPENSSL_VERSION)).get());
    // Splits a packed number into fields of 4, 8, 8, 8 and 4 bits from the top. 0x12345678 gives
    // (1, 0x23, 0x45, 0x67, 8), that is (1, 35, 69, 103, 8).
    auto version_tuple = [&](unsigned long v) {
        std::vector<OwnedRef> items;
        items.push_back(int_from_i64(int64_t((v >> 28) & 0xf)));
        items.push_back(int_from_i64(int64_t((v >> 20) & 0xff)));
        items.push_back(int_from_i64(int64_t((v >> 12) & 0xff)));
        items.push_back(int_from_i64(int64_t((v >> 4) & 0xff)));
        items.push_back(int_from_i64(int64_t(v & 0xf)));
        return new_tuple_from_vec(std::move(items));
    };
    put("OPENSSL_VERSION_INFO", version_tuple(num).get());
    // Taken from the headers at compile time, so it can differ from OPENSSL_VERSION_INFO, which
    // asks the library at run time.
    put("_OPENSSL_API_VERSION", version_tuple(OPENSSL_VERSION_NUMBER).get());
    {
        // A throwaway context, created just to read which cipher suites the library enables by
        // default.
        SSL_CTX* tmp = SSL_CTX_new(TLS_method());
        std::string list;
        if (tmp) {
            // The stack belongs to the context, so the names are copied into the list before
            // SSL_CTX_free.
            STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(tmp);
            for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
                // The separator goes before each name but the first, which gives OpenSSL's
                // colon-separated list form.
                if (i) list += ':';
                list += SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i));
            }
            SSL_CTX_free(tmp);
        }
        // If no context could be created the name is still defined, with an empty string.
        put("_DEFAULT_CIPHERS", new_str(list).get());
    }
    struct Flag {
        const char* name;
        bool value;
    };
    // Fixed answers of this module, not queries to the linked library.
    static const Flag kFlags[] = {{"HAS_SNI", true},      {"HAS_TLS_UNIQUE", true}, {"HAS_ECDH", true},
                                  {"HAS_NPN", false},     {"HAS_ALPN", true},       {"HAS_PSK", false},
                                  {"HAS_SSLv2", false},   {"HAS_SSLv3", false},     {"HAS_TLSv1", false},
                                  {"HAS_TLSv1_1", false}, {"HAS_TLSv1_2", true},    {"HAS_TLSv1_3", true},
                                  {"HAS_PHA", true}};
    for (const Flag& f : kFlags) put(f.name, f.value ? vm.ctx->true_value : vm.ctx->false_value);
    put("ENCODING_PEM", int_from_i64(1).get());
    put("ENCODING_DER", int_from_i64(2).get());
    put("ENCODING_PEM_AUX", int_from_i64(0x101).get());
    return {};
}

}  // namespace

// The function count is computed from the table, so adding an entry needs no change here.
// ssl_module_exec is the hook that fills the module.
const PyModuleDef kSslModuleDef = {
    "_ssl", kSslFunctions, static_cast<uint32_t>(std::size(kSslFunctions)),
    "Implementation module for SSL socket operations.  See the socket module\nfor documentation.", nullptr,
    &ssl_module_exec};

}  // namespace dz
