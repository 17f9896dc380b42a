// _ssl._SSLSocket: one OpenSSL connection between two memory BIOs. The
// records it produces go to the transport, and the records it needs come
// from it, only through Python-level calls: socket.socket's send and recv,
// or the two MemoryBIO objects. Also MemoryBIO and SSLSession.
#include <arpa/inet.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <functional>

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
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/protocol/unraisable.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "runtime/weakref/weakref.h"
#include "types/bytes/buffer.h"
#include "types/bytes/byte_arg.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/text/decode.h"
#include "types/text/wtf8.h"

namespace dz {

PySSLSocket::~PySSLSocket() {
    // The pointer is null when SSL_new failed in new_tls_connection, whose half-built object still
    // runs this destructor.
    if (!ssl) return;
    // After the peer's close_notify the connection ended cleanly: its
    // session stays resumable although no close_notify of ours went out.
    if (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN) SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    // SSL_free also frees net_in and net_out, because SSL_set_bio handed both over to the
    // connection. Freeing either of them here as well would be a double free.
    SSL_free(ssl);
}
PySSLSession::~PySSLSession() {
    // A session object owns one reference to its SSL_SESSION. In get_session that reference comes
    // from SSL_get1_session, which raises the count, so the session can outlive the connection it
    // was taken from.
    if (session) SSL_SESSION_free(session);
}

DZ_DEFINE_PAYLOAD(PySSLSocket, nullptr, nullptr);
DZ_DEFINE_PAYLOAD(PyMemoryBIO, nullptr, nullptr);
DZ_DEFINE_PAYLOAD(PySSLSession, nullptr, nullptr);

// One ex-data slot serves the whole process. The function-local static reserves it on first use,
// and it has to be the same number for new_tls_connection, which stores the object, and for the
// callbacks, which look it up.
int ssl_socket_index() {
    static const int idx = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return idx;
}

// The pointer is borrowed: storing it in the SSL takes no reference, since a counted one would
// make a cycle that keeps the connection alive. It holds because the object's destructor frees the
// SSL. The callbacks test for null before they use it.
ObjectHeader* socket_object_of(SSL* ssl) { return static_cast<ObjectHeader*>(SSL_get_ex_data(ssl, ssl_socket_index())); }

namespace {

constexpr uint32_t kFast = methflags::METHOD | methflags::FASTCALL;
constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
// The most that one recv call asks for in normal operation. While closing, fetch_one_record asks
// for smaller, exact amounts instead.
constexpr size_t kTransportChunk = 17733;

OwnedRef none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
// Lets an unset optional reference stay unset. The callers use it to copy a field while holding
// its mutex and then work on the copy after letting go.
OwnedRef copy_ref(const OwnedRef& r) { return r ? OwnedRef::borrow(r.get()) : OwnedRef(); }
OwnedRef bool_ref(VirtualMachine& vm, bool v) { return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value); }

CallResult<PySSLSocket*> sock_self(VirtualMachine& vm, ObjectHeader* o) {
    if (auto* s = payload_of<PySSLSocket>(o)) return s;
    return new_downcast_type_error(vm, ssl_socket_class(), o);
}
CallResult<PyMemoryBIO*> bio_self(VirtualMachine& vm, ObjectHeader* o) {
    if (auto* m = payload_of<PyMemoryBIO>(o)) return m;
    return new_downcast_type_error(vm, memory_bio_class(), o);
}

// Raised when a non-blocking transport has no input, or an incoming MemoryBIO is empty without an
// EOF mark. The connection stays usable: the caller supplies data and repeats the same call.
PyErr want_read(VirtualMachine& vm) { return tls_error(vm, TlsExc::WantRead, 2, "The operation did not complete (read)"); }
// Raised when the socket would not take the queued output. The bytes stay in `unsent`, and the
// next step begins by sending them.
PyErr want_write(VirtualMachine& vm) {
    return tls_error(vm, TlsExc::WantWrite, 3, "The operation did not complete (write)");
}
PyErr eof_error(VirtualMachine& vm) { return tls_error(vm, TlsExc::Eof, 8, "EOF occurred in violation of protocol"); }

bool is_ip_literal(const std::string& h) {
    unsigned char buf[16];
    return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

void trace_cb(int write_p, int version, int content_type, const void* buf, size_t len, SSL* ssl, void*);

// ---- configuration at the first step --------------------------------------------------------

CallResult<bool> configure(VirtualMachine& vm, PySSLSocket* s, PySSLContext* c, const std::string& host) {
    int32_t minv, maxv, opts, mode, host_flags;
    bool check, pha;
    {
        // The settings are copied in one go under the context's lock, so they belong together even
        // if another thread is changing the context. The lock is released before the OpenSSL calls
        // and before errors are built.
        std::lock_guard<std::mutex> g(c->mu);
        minv = c->min_version;
        maxv = c->max_version;
        opts = c->options;
        mode = c->verify_mode;
        check = c->check_hostname;
        host_flags = c->host_flags;
        pha = c->post_handshake_auth;
    }
    // Zero or a negative value: no bound on that side.
    int lo = minv <= 0 ? TLS1_2_VERSION : std::max<int>(minv, TLS1_2_VERSION);
    // The range is clamped to TLS 1.2 through 1.3, so a context that allows TLS 1.0 still starts
    // at 1.2, and with no bounds set the result is 1.2 to 1.3.
    int hi = maxv <= 0 ? TLS1_3_VERSION : std::min<int>(maxv, TLS1_3_VERSION);
    // The two option bits each remove one end of the range: the first lifts a 1.2 minimum to 1.3,
    // the second lowers a 1.3 maximum to 1.2. With both set the range becomes 1.3 to 1.2, which
    // the next test reports as having no protocol left.
    if ((opts & 0x8000000) && lo <= TLS1_2_VERSION) lo = TLS1_3_VERSION;
    if ((opts & 0x20000000) && hi >= TLS1_3_VERSION) hi = TLS1_2_VERSION;
    if (lo > hi) return tls_error_with_reason(vm, "SSL", "NO_PROTOCOLS_AVAILABLE", "no protocols available");
    SSL_set_min_proto_version(s->ssl, lo);
    SSL_set_max_proto_version(s->ssl, hi);
    int vflags = SSL_VERIFY_NONE;
    if (s->server_side) {
        if (mode != 0) {
            // A request for a client certificate needs CAs to check it with.
            if (!context_has_trust(c))
                return tls_error_with_reason(vm, "SSL", "NO_CERTIFICATE_AUTHORITIES",
                                            "client certificates are requested but no CA certificates are loaded");
            vflags = SSL_VERIFY_PEER | SSL_VERIFY_CLIENT_ONCE;
            // Mode 2 makes a client certificate compulsory. With another non-zero mode the server
            // asks for one, but a client that sends none is still accepted. On the client side
            // below, the non-zero modes do not differ.
            if (mode == 2) vflags |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
            if (pha) vflags |= SSL_VERIFY_POST_HANDSHAKE;
        }
    } else {
        if (mode != 0) vflags = SSL_VERIFY_PEER;
        // The option has a different form on each side: a client announces that it can
        // authenticate later, while a server adds a verify flag that postpones its certificate
        // request until verify_client_post_handshake.
        if (pha) SSL_set_post_handshake_auth(s->ssl, 1);
    }
    SSL_set_verify(s->ssl, vflags, nullptr);
    if (!s->server_side && !host.empty()) {
        bool ip = is_ip_literal(host);
        // SNI carries DNS names and has no form for IP addresses, so an address is left out of the
        // ClientHello. It can still be matched against the certificate below.
        if (!ip) SSL_set_tlsext_host_name(s->ssl, host.c_str());
        // The name is compared only when the certificate is verified too. With mode 0 a mismatch
        // would not stop the handshake.
        if (check && mode != 0) {
            X509_VERIFY_PARAM* p = SSL_get0_param(s->ssl);
            unsigned int hf = X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS;
            if (host_flags & 0x20) hf |= X509_CHECK_FLAG_NEVER_CHECK_SUBJECT;
            X509_VERIFY_PARAM_set_hostflags(p, hf);
            // Addresses need their own setter because they are matched against IP entries of the
            // certificate, not DNS entries. The length 0 tells OpenSSL to measure the C string
            // itself.
            int ok = ip ? X509_VERIFY_PARAM_set1_ip_asc(p, host.c_str()) : X509_VERIFY_PARAM_set1_host(p, host.c_str(), 0);
            if (ok != 1) return tls_error_from_queue(vm, "invalid server hostname");
        }
    }
    // Only a client sends its protocol list up front. On a server the same alpn_wire is read by
    // alpn_select_cb when the ClientHello arrives.
    if (!s->server_side) {
        std::string wire;
        {
            std::lock_guard<std::mutex> g(c->mu);
            wire = c->alpn_wire;
        }
        if (!wire.empty())
            SSL_set_alpn_protos(s->ssl, reinterpret_cast<const unsigned char*>(wire.data()), unsigned(wire.size()));
    }
    bool tracing;
    {
        std::lock_guard<std::mutex> g(c->mu);
        tracing = bool(c->msg_callback);
    }
    // Tracing is decided once per connection, here. A message callback set on the context later
    // does not start tracing on this connection, but one that is removed later does stop it,
    // because trace_cb looks the callback up again for each message.
    if (tracing) SSL_set_msg_callback(s->ssl, &trace_cb);
    // The role must be set before SSL_do_handshake, which otherwise would not know whether to send
    // a ClientHello or wait for one.
    if (s->server_side) SSL_set_accept_state(s->ssl);
    else SSL_set_connect_state(s->ssl);
    return true;
}

// ---- record tracing ---------------------------------------------------------------------

// Reports what OpenSSL reads and writes to the context's message callback:
// record headers (content type 256), handshake messages, alerts and
// ChangeCipherSpec. A raised exception is kept for the running operation.
void trace_cb(int write_p, int version, int content_type, const void* buf, size_t len, SSL* ssl, void*) {
    // OpenSSL calls this in the middle of an operation, with the connection's mutex held by the
    // running thread. That mutex is recursive, so a Python callback can use methods of the same
    // connection that lock it again.
    ObjectHeader* sock_obj = socket_object_of(ssl);
    if (!sock_obj) return;
    auto* s = payload_of<PySSLSocket>(sock_obj);
    OwnedRef ctx_obj, owner_weak;
    {
        std::lock_guard<std::mutex> g(s->refs_mu);
        // The context is read afresh for each message, so after an SNI callback has switched
        // contexts the new context's message callback gets the rest of the handshake.
        ctx_obj = copy_ref(s->context);
        owner_weak = copy_ref(s->owner);
    }
    auto* c = payload_of<PySSLContext>(ctx_obj.get());
    OwnedRef cb;
    {
        std::lock_guard<std::mutex> g(c->mu);
        cb = copy_ref(c->msg_callback);
    }
    if (!cb) return;
    const auto* p = static_cast<const unsigned char*>(buf);
    // The type passed on is the first byte for record headers and handshake messages, and the
    // second byte for alerts, which holds the description: an alert of 02 28 (hex) gives 40,
    // handshake_failure. Empty or shorter messages and other content types give -1.
    int msg_type = -1;
    switch (content_type) {
    case SSL3_RT_HEADER:
    case SSL3_RT_HANDSHAKE:
    case SSL3_RT_INNER_CONTENT_TYPE: msg_type = len > 0 ? p[0] : -1; break;
    case SSL3_RT_CHANGE_CIPHER_SPEC: msg_type = 257; break;
    case SSL3_RT_ALERT: msg_type = len > 1 ? p[1] : -1; break;
    default: break;
    }
    // OpenSSL's callback signature has no room for the virtual machine, so the current thread's
    // one is looked up.
    VirtualMachine& vm = *current_vm();
    // The callback is given the Python-level owner, which is held weakly. If it is unset or
    // already gone, None takes its place and tracing goes on.
    OwnedRef who = owner_weak ? weakref_upgrade(owner_weak.get()) : OwnedRef();
    if (!who) who = none_ref(vm);
    OwnedRef dir = new_str(write_p ? "write" : "read");
    OwnedRef ver = new_int_i32(version), ct = new_int_i32(content_type), mt = new_int_i32(msg_type);
    OwnedRef data = new_bytes(std::string(reinterpret_cast<const char*>(p), len));
    ObjectHeader* a[] = {who.get(), dir.get(), ver.get(), ct.get(), mt.get(), data.get()};
    auto r = call_object(vm, cb.get(), a, 6);
    if (r.is_err()) {
        std::lock_guard<std::mutex> g(s->refs_mu);
        // An exception cannot travel through OpenSSL's C frames. It is parked here and raised by
        // run_step as soon as the operation returns. The first one is kept, and later ones from
        // the same operation are dropped.
        if (!s->pending_exc) s->pending_exc = r.take_err().take();
    }
}

// ---- transport ---------------------------------------------------------------------------

struct Transport {
    // Strong references taken once at the start of a step. The step runs Python code, which may
    // drop or replace the originals, and these copies keep the socket, the buffers and the context
    // alive until it ends.
    OwnedRef sock, incoming, outgoing, context, send_fn, recv_fn;
    // Tells a connection over MemoryBIO objects, which has no socket by design, from one whose
    // socket has been collected. In both cases `sock` is empty, but run_step refuses only the
    // second.
    bool memory = false;
};

Transport transport_of(PySSLSocket* s) {
    std::lock_guard<std::mutex> g(s->refs_mu);
    // The socket is held weakly (it holds this object in turn).
    OwnedRef sock = s->sock ? weakref_upgrade(s->sock.get()) : OwnedRef();
    bool memory = bool(s->incoming);
    return {std::move(sock), copy_ref(s->incoming), copy_ref(s->outgoing), copy_ref(s->context),
            copy_ref(s->send_fn), copy_ref(s->recv_fn), memory};
}

// Fetches the plain function from socket.socket, to be called with the socket as its first
// argument. Looking up `send` on the socket itself would find the override in Python's
// ssl.SSLSocket, which encrypts through this very object and would recurse.
CallResult<OwnedRef> socket_class_method(VirtualMachine& vm, const char* name) {
    DZ_TRY(OwnedRef mod, import_module_str(vm, "socket"));
    DZ_TRY(OwnedRef cls, get_attr_str(vm, mod.get(), "socket"));
    return get_attr_str(vm, cls.get(), name);
}

// Hands queued TLS output to the transport. A non-blocking socket that
// takes nothing more leaves the rest queued: `blocked` tells.
VoidResult flush_output(VirtualMachine& vm, PySSLSocket* s, const Transport& t, bool& blocked) {
    blocked = false;
    // Repeats until the queue is empty, because send may take only part of a chunk. With 1000
    // bytes queued and 600 taken, 400 stay at the front and go into the next call.
    for (;;) {
        std::string chunk;
        {
            std::lock_guard<std::recursive_mutex> g(s->mu);
            if (s->unsent.empty()) return {};
            // The chunk is copied so that the mutex is free during the transport call, which runs
            // Python code and may wait a long time. The queue is shortened only afterwards, by
            // what was really taken, so a failed send loses nothing.
            chunk = s->unsent;
        }
        if (t.memory) {
            auto* m = payload_of<PyMemoryBIO>(t.outgoing.get());
            // A BIO marked with write_eof takes nothing more. The output stays queued and the
            // running operation fails.
            if (!memory_bio_append(m, chunk)) return tls_error(vm, TlsExc::Base, 1, "cannot write() after write_eof()");
            std::lock_guard<std::recursive_mutex> g(s->mu);
            s->unsent.erase(0, chunk.size());
            continue;
        }
        OwnedRef data = new_bytes(std::move(chunk));
        ObjectHeader* a[] = {t.sock.get(), data.get()};
        auto r = call_object(vm, t.send_fn.get(), a, 2);
        if (r.is_err()) {
            // BlockingIOError is no failure of the step. The function returns normally with
            // `blocked` set, and run_step decides whether it matters: an operation that has
            // already succeeded is still reported as a success.
            if (exception_matches(r.err(), vm.ctx->exc_BlockingIOError)) {
                blocked = true;
                return {};
            }
            // The socket's own time-out message is replaced by one that names the TLS operation.
            // The other exceptions from send pass through unchanged.
            if (exception_matches(r.err(), vm.ctx->exc_TimeoutError))
                return new_exception_msg(vm, vm.ctx->exc_TimeoutError, "The write operation timed out");
            return r.take_err();
        }
        int64_t n = 0;
        if (!is_int(r.value()) || !int_to_i64(r.value(), n) || n < 0) n = 0;
        std::lock_guard<std::recursive_mutex> g(s->mu);
        // The count comes from Python code, so it is limited to the queue's length. A result that
        // is not an integer, or is negative, counts as 0 bytes taken.
        s->unsent.erase(0, std::min<size_t>(size_t(n), s->unsent.size()));
    }
}

// Got means that bytes arrived, WouldBlock that none are there now but more may come, and End that
// the transport has finished. Hard failures and time-outs are returned as exceptions instead.
enum class Fetch : uint8_t { Got, WouldBlock, End };

CallResult<Fetch> receive_some(VirtualMachine& vm, const Transport& t, size_t limit, const char* timeout_text,
                               std::string& data);

// While closing, the bytes after the peer's close_notify belong to the plain
// socket that unwrap() returns: records are then read one at a time, header
// first, so nothing past the last one is taken from the socket.
CallResult<Fetch> fetch_one_record(VirtualMachine& vm, PySSLSocket* s, const Transport& t, const char* timeout_text) {
    std::string record;
    // A TLS record starts with a five-byte header. Once that is complete, `want` grows to the
    // length of the whole record.
    size_t want = 5;
    while (record.size() < want) {
        std::string part;
        DZ_TRY(Fetch f, receive_some(vm, t, want - record.size(), timeout_text, part));
        if (f != Fetch::Got) {
            if (!record.empty()) {
                std::lock_guard<std::recursive_mutex> g(s->mu);
                BIO_write(s->net_in, record.data(), int(record.size()));
            }
            return f;
        }
        record += part;
        // Header bytes 3 and 4 hold the body's length, high byte first: 00 13 (hex) means 19, so
        // 24 bytes are wanted in all. Testing for the value 5 makes this run once, and an empty
        // body leaves 5 and ends the loop.
        if (want == 5 && record.size() >= 5) want = 5 + ((size_t(uint8_t(record[3])) << 8) | uint8_t(record[4]));
    }
    std::lock_guard<std::recursive_mutex> g(s->mu);
    BIO_write(s->net_in, record.data(), int(record.size()));
    return Fetch::Got;
}

// Moves ciphertext from the transport into net_in, where the repeated OpenSSL operation finds it.
// Nothing is decrypted here. `exact` matters for sockets only: a MemoryBIO is drained in full
// either way.
CallResult<Fetch> fetch_input(VirtualMachine& vm, PySSLSocket* s, const Transport& t, const char* timeout_text,
                              bool exact) {
    std::string data;
    if (t.memory) {
        bool eof = false;
        data = memory_bio_take(payload_of<PyMemoryBIO>(t.incoming.get()), eof);
        // Data comes before the end mark. A BIO that holds bytes and has been closed with
        // write_eof first gives Got with those bytes, and gives End on the next call, when it is
        // empty.
        if (data.empty()) return eof ? Fetch::End : Fetch::WouldBlock;
    } else if (exact) {
        return fetch_one_record(vm, s, t, timeout_text);
    } else {
        DZ_TRY(Fetch f, receive_some(vm, t, kTransportChunk, timeout_text, data));
        if (f != Fetch::Got) return f;
    }
    std::lock_guard<std::recursive_mutex> g(s->mu);
    // The transport call is over before the mutex is taken, so other threads can use the
    // connection while this one waits for input.
    BIO_write(s->net_in, data.data(), int(data.size()));
    return Fetch::Got;
}

// Makes one recv call on the socket for at most `limit` bytes and may return fewer. It leaves
// net_in alone, so fetch_one_record can look at the header before OpenSSL gets the bytes.
CallResult<Fetch> receive_some(VirtualMachine& vm, const Transport& t, size_t limit, const char* timeout_text,
                               std::string& data) {
    {
        OwnedRef n = new_int_i32(int32_t(limit));
        ObjectHeader* a[] = {t.sock.get(), n.get()};
        auto r = call_object(vm, t.recv_fn.get(), a, 2);
        if (r.is_err()) {
            if (exception_matches(r.err(), vm.ctx->exc_BlockingIOError)) return Fetch::WouldBlock;
            // The text depends on the operation that needed the input, since a write or a
            // handshake may have to read as well.
            if (exception_matches(r.err(), vm.ctx->exc_TimeoutError))
                return new_exception_msg(vm, vm.ctx->exc_TimeoutError, timeout_text);
            return r.take_err();
        }
        if (!is_bytes(r.value())) return tls_error(vm, TlsExc::Syscall, 5, "Expected bytes-like object");
        data = std::string(bytes_view(r.value()));
        // An empty result from recv is how a stream socket reports that the peer has closed its
        // side.
        if (data.empty()) return Fetch::End;
    }
    return Fetch::Got;
}

// Moves what OpenSSL wrote into `unsent`, behind anything still waiting there, so records keep
// their order. The callers hold the connection's mutex. Resetting net_out afterwards keeps the
// same bytes from being collected twice.
void collect_output(PySSLSocket* s) {
    char* p = nullptr;
    long n = BIO_get_mem_data(s->net_out, &p);
    if (n > 0) {
        s->unsent.append(p, size_t(n));
        (void)BIO_reset(s->net_out);
    }
}

// The verify code and message a certificate failure is reported with. The
// message never names the host or address that was asked for.
std::pair<long, const char*> verify_outcome(long code) {
    // Several OpenSSL codes fold into one reported code: a self-signed leaf and a missing issuer
    // both come out as 20. Codes not listed become 1 with a general message, so callers should not
    // expect OpenSSL's own number.
    switch (code) {
    case X509_V_ERR_CERT_HAS_EXPIRED: return {10, "certificate has expired"};
    case X509_V_ERR_CERT_NOT_YET_VALID: return {9, "certificate is not yet valid"};
    case X509_V_ERR_CERT_REVOKED: return {23, "certificate revoked"};
    // No trusted issuer was found, a self-signed certificate included.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return {20, "unable to get local issuer certificate"};
    case X509_V_ERR_UNABLE_TO_GET_CRL: return {3, "unable to get certificate CRL"};
    case X509_V_ERR_INVALID_PURPOSE: return {26, "unsupported certificate purpose"};
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return {64, "IP address mismatch, certificate is not valid for"};
    case X509_V_ERR_HOSTNAME_MISMATCH: return {62, "Hostname mismatch, certificate is not valid for"};
    default: return {1, "certificate verification failed"};
    }
}

// Attaches the details as attributes of the exception. A failure to set one is ignored, so the
// certificate error itself still reaches the caller.
PyErr verify_error(VirtualMachine& vm, long openssl_code) {
    auto [code, message] = verify_outcome(openssl_code);
    PyErr e = tls_error(vm, TlsExc::CertVerify, -1,
                        std::string("[SSL: CERTIFICATE_VERIFY_FAILED] certificate verify failed: ") + message);
    (void)set_attr(vm, e.get(), intern_str("verify_code"), int_from_i64(code).get());
    (void)set_attr(vm, e.get(), intern_str("verify_message"), new_str(message).get());
    (void)set_attr(vm, e.get(), intern_str("library"), new_str("SSL").get());
    (void)set_attr(vm, e.get(), intern_str("reason"), new_str("CERTIFICATE_VERIFY_FAILED").get());
    return e;
}

std::string hostname_text(PySSLSocket* s) {
    std::lock_guard<std::mutex> g(s->refs_mu);
    // Without a name the result is empty, and configure then skips both SNI and the name check.
    if (s->server_hostname && is_str(s->server_hostname.get())) return std::string(as_wtf8(s->server_hostname.get()));
    return {};
}

// The kind selects the time-out text and the way input is fetched, and it decides how a zero
// result or the peer's close_notify is understood.
enum class Step : uint8_t { Handshake, Read, Write, Shutdown };

// Runs one OpenSSL operation to completion, moving records through the
// transport. Returns the operation's positive result, or 0 for a clean
// end of the peer's data during a read.
CallResult<int> run_step(VirtualMachine& vm, ObjectHeader* self, PySSLSocket* s, Step kind,
                         const std::function<int(SSL*)>& op) {
    Transport t = transport_of(s);
    auto* c = payload_of<PySSLContext>(t.context.get());
    const char* timeout_text = kind == Step::Handshake ? "The handshake operation timed out"
                               : kind == Step::Write   ? "The write operation timed out"
                                                       : "The read operation timed out";
    if (!t.memory && !t.sock) return new_value_error(vm, "Underlying socket connection gone");
    // This phase means that the connection has not been configured. It moves to Running only after
    // configure succeeds, and to Connected when the calling method sees the handshake finish.
    if (s->phase.load() == uint8_t(TlsPhase::Handshaking)) {
        DZ_CHECK(configure(vm, s, c, hostname_text(s)));
        s->phase.store(uint8_t(TlsPhase::Running));
    }
    // Each pass sends what is queued, runs the operation, collects its output, and either returns
    // or fetches input for another pass. A client handshake, for example, writes its ClientHello,
    // gets WANT_READ, fetches the server's reply and goes round again.
    for (;;) {
        bool blocked = false;
        // Output left over from an earlier call goes first. Until it is out, the operation is not
        // started, so the queue does not keep growing on a socket that takes nothing.
        DZ_CHECK(flush_output(vm, s, t, blocked));
        if (blocked) return want_write(vm);
        int r, err;
        unsigned long code;
        long verify;
        bool init_done;
        {
            std::lock_guard<std::recursive_mutex> g(s->mu);
            // SSL_get_error also looks at the thread's error queue, so an old entry could turn a
            // plain WANT_READ into a failure. The queue is therefore cleared before the operation.
            ERR_clear_error();
            r = op(s->ssl);
            err = r > 0 ? SSL_ERROR_NONE : SSL_get_error(s->ssl, r);
            // The error code and the other results are saved at once, under the lock. The flush
            // below runs Python code, which may use OpenSSL on this thread and overwrite the
            // queue.
            code = ERR_peek_last_error();
            verify = SSL_get_verify_result(s->ssl);
            init_done = SSL_is_init_finished(s->ssl);
            collect_output(s);
        }
        OwnedRef stored;
        {
            std::lock_guard<std::mutex> g(s->refs_mu);
            stored = std::move(s->pending_exc);
        }
        // An exception from a callback takes precedence over the operation's own result, which is
        // often just the handshake failure that the callback caused.
        if (stored) {
            ERR_clear_error();
            return PyErr(std::move(stored));
        }
        // This comes before the result is examined, so that an alert written by a failing
        // operation still goes to the peer.
        DZ_CHECK(flush_output(vm, s, t, blocked));
        // Success is returned even if the socket has blocked. OpenSSL has accepted the data by
        // then, and a WantWrite would make the caller write it a second time. The remaining
        // records go out at the start of the next step. For a shutdown, 0 means that our
        // close_notify was written and the peer's has not been seen.
        if (r > 0 || (kind == Step::Shutdown && r == 0)) {
            ERR_clear_error();
            return r;
        }
        if (blocked && err != SSL_ERROR_WANT_READ) return want_write(vm);
        switch (err) {
        case SSL_ERROR_WANT_READ: {
            if (blocked) return want_write(vm);
            DZ_TRY(Fetch f, fetch_input(vm, s, t, timeout_text, kind == Step::Shutdown));
            if (f == Fetch::WouldBlock) return want_read(vm);
            if (f == Fetch::End) {
                std::lock_guard<std::recursive_mutex> g(s->mu);
                if (s->transport_eof) {
                    ERR_clear_error();
                    return eof_error(vm);
                }
                // At the first end of input, net_in is switched from "try again later" to a real
                // end of file and the operation is repeated. OpenSSL can then judge whether the
                // stream ended at a proper place. If it asks for input again and the transport
                // still has none, the test above raises the EOF error.
                s->transport_eof = true;
                BIO_set_mem_eof_return(s->net_in, 0);
            }
            continue;
        }
        case SSL_ERROR_WANT_WRITE: continue;
        case SSL_ERROR_ZERO_RETURN:
            ERR_clear_error();
            // The peer's close_notify is an ordinary end of data for a reader, and ssl_read turns
            // the 0 into an empty result. For the other operations, or once shutting down has
            // begun, it is an error.
            if (kind == Step::Read && s->phase.load() < uint8_t(TlsPhase::ShuttingDown)) return 0;
            return tls_error(vm, TlsExc::ZeroReturn, 6, "TLS/SSL connection has been closed (EOF)");
        case SSL_ERROR_SYSCALL:
            ERR_clear_error();
            if (s->transport_eof) return eof_error(vm);
            return tls_error(vm, TlsExc::Syscall, 5, "Some I/O error occurred");
        default:
            if (ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
                ERR_clear_error();
                return eof_error(vm);
            }
            if (ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) >= SSL_AD_REASON_OFFSET &&
                ERR_GET_REASON(code) < SSL_AD_REASON_OFFSET + 256) {
                // An alert from the peer, fatal close_notify included.
                ERR_clear_error();
                // OpenSSL reports a received alert as reason 1000 plus the alert number, so reason
                // 1040 becomes alert 40, handshake_failure.
                return tls_alert_error(vm, ERR_GET_REASON(code) - SSL_AD_REASON_OFFSET);
            }
            if (ERR_GET_LIB(code) == ERR_LIB_SSL && s->server_side && kind == Step::Handshake && !init_done) {
                // What arrived before any handshake was not a TLS record at all
                // (a plain HTTP request, for example).
                int why = ERR_GET_REASON(code);
                if (why == SSL_R_HTTP_REQUEST || why == SSL_R_HTTPS_PROXY_REQUEST ||
                    why == SSL_R_WRONG_VERSION_NUMBER || why == SSL_R_UNKNOWN_PROTOCOL) {
                    ERR_clear_error();
                    return data_before_handshake_error(vm);
                }
            }
            if (ERR_GET_LIB(code) == ERR_LIB_SSL && s->server_side && kind == Step::Handshake && !init_done &&
                !SSL_get_certificate(s->ssl)) {
                // OpenSSL has refused the ClientHello with a handshake_failure
                // alert: a server needs its own certificate.
                ERR_clear_error();
                PyErr e = new_value_error(vm, "Server-side connection requires certificate and key (use load_cert_chain)");
                std::lock_guard<std::mutex> g(s->refs_mu);
                // It is stored here because run_handshake keeps TLS errors only, and this one is a
                // ValueError. Without this line a later attempt would start the handshake again.
                if (!s->handshake_failure) s->handshake_failure = OwnedRef::borrow(e.get());
                return e;
            }
            if (ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_NO_SHARED_CIPHER) {
                // The server found no suite in common with the client.
                ERR_clear_error();
                return tls_ssl_reason_error(vm, "NO_SHARED_CIPHER");
            }
            if (ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_CERTIFICATE_VERIFY_FAILED &&
                verify != X509_V_OK) {
                ERR_clear_error();
                // The saved verify result tells why the certificate was refused, which the general
                // reason code in the error queue does not.
                return verify_error(vm, verify);
            }
            return tls_error_from_queue(vm, "unknown TLS failure");
        }
    }
}

// The handshake step. A handshake that failed for good (a TLS error, not a
// wait for the transport or a time-out) fails the same way on every later
// attempt, without touching the transport again.
CallResult<int> run_handshake(VirtualMachine& vm, ObjectHeader* self, PySSLSocket* s) {
    {
        std::lock_guard<std::mutex> g(s->refs_mu);
        // The same exception object is raised again on later attempts, and the transport is not
        // touched.
        if (s->handshake_failure) return PyErr(copy_ref(s->handshake_failure));
    }
    auto r = run_step(vm, self, s, Step::Handshake, [](SSL* ssl) { return SSL_do_handshake(ssl); });
    if (!r.is_err()) return r;
    ObjectHeader* e = r.err();
    // Time-outs and other exceptions from outside the TLS classes are not kept, so the caller can
    // try again after them. WantRead and WantWrite are TLS errors too, and have to be excluded by
    // name because they are part of normal non-blocking use.
    bool lasting = exception_matches(e, tls_exception_class(TlsExc::Base)) &&
                   !exception_matches(e, tls_exception_class(TlsExc::WantRead)) &&
                   !exception_matches(e, tls_exception_class(TlsExc::WantWrite));
    if (lasting) {
        std::lock_guard<std::mutex> g(s->refs_mu);
        if (!s->handshake_failure) s->handshake_failure = OwnedRef::borrow(e);
    }
    return r;
}

// ---- methods ------------------------------------------------------------------------------

ObjResult do_handshake(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySSLSocket * s, sock_self(vm, self.get()));
    DZ_CHECK(run_handshake(vm, self.get(), s));
    uint8_t expect = uint8_t(TlsPhase::Running);
    // The exchange moves Running to Connected and leaves other phases alone. Calling do_handshake
    // again on a connection that is shutting down therefore does not set it back to Connected.
    s->phase.compare_exchange_strong(expect, uint8_t(TlsPhase::Connected));
    return none_ref(vm);
}

// Relies on the order of the TlsPhase values: the phases that follow Connected, shutting down
// included, count as done too.
bool handshake_done(PySSLSocket* s) { return s->phase.load() >= uint8_t(TlsPhase::Connected); }

ObjResult ssl_read(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 3);
    OwnedRef self = b.required();
    OwnedRef len_o = b.optional();
    OwnedRef buf_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PySSLSocket * s, sock_self(vm, self.get()));
    int64_t len = 1024;
    if (len_o) {
        if (!is_int(len_o.get())) return new_type_error(vm, "'" + type_short_name(len_o.get()->type_obj()) + "' object cannot be interpreted as an integer");
        // Lengths follow the 32-bit target on every build.
        if (!int_to_i64(len_o.get(), len) || len > INT32_MAX || len < INT32_MIN)
            return new_overflow_error(vm, "Python int too large to convert to C ssize_t");
    }
    PyBuffer view;
    bool have_buf = buf_o && buf_o.get() != vm.ctx->none_value;
    if (have_buf) {
        // A strided view is refused as such; anything else unusable as a
        // writable byte buffer as not read-write.
        auto contiguous = get_attr_str(vm, buf_o.get(), "c_contiguous");
        if (!contiguous.is_err()) {
            DZ_TRY(bool yes, object_is_true(vm, contiguous.take().get()));
            if (!yes)
                return new_exception_msg(vm, vm.ctx->exc_BufferError, "non-contiguous buffer is not a bytes-like object");
        }
        if (get_contiguous_buffer(vm, buf_o.get(), pybuf::WRITABLE, view).is_err())
            return new_type_error(vm, "buffer is not a read-write bytes-like object");
        if (len < -1) return new_value_error(vm, "negative read length");
        // With a buffer, -1 means its full size and larger requests are cut to it: for a buffer of
        // 100 bytes, both -1 and 500 become 100. Without a buffer a negative length is refused.
        if (len == -1 || uint64_t(len) > uint64_t(view.desc.len)) len = int64_t(view.desc.len);
    } else if (len < 0) {
        return new_value_error(vm, "negative read length");
    }
    // A zero length is answered here, before the phase is looked at, so it starts no handshake and
    // works after a shutdown.
    if (len == 0) {
        if (have_buf) return new_int_i32(0);
        return new_bytes(std::string());
    }
    if (s->phase.load() == uint8_t(TlsPhase::ShutDown)) return tls_error(vm, TlsExc::Base, -1, "cannot read after shutdown");
    // A first read performs the handshake itself, so calling do_handshake beforehand is optional.
    // ssl_write does the same.
    if (!handshake_done(s)) {
        DZ_CHECK(run_handshake(vm, self.get(), s));
        uint8_t expect = uint8_t(TlsPhase::Running);
        s->phase.compare_exchange_strong(expect, uint8_t(TlsPhase::Connected));
    }
    // Decrypted data goes into a private string and reaches the caller's buffer only after the
    // step has succeeded. If the step fails or has to wait, the buffer is unchanged.
    std::string out(size_t(len), '\0');
    size_t got = 0;
    DZ_TRY(int r, run_step(vm, self.get(), s, Step::Read, [&](SSL* ssl) {
               // SSL_read_ex reports the byte count separately from its success, so the lambda
               // returns a plain 1 or 0 for run_step, and the count comes back through `got`.
               return SSL_read_ex(ssl, out.data(), out.size(), &got) == 1 ? 1 : 0;
           }));
    // Here r is 0 after the peer's close_notify, and the caller gets 0 or empty bytes as its
    // end-of-file sign.
    if (r == 0) got = 0;
    out.resize(got);
    if (have_buf) {
        size_t total = 0;
        char* base = view.methods->obj_bytes_mut(view, &total);
        if (base && got) std::memcpy(base + view.desc.offset, out.data(), got);
        view.end_borrow();
        return int_from_i64(int64_t(got));
    }
    return new_bytes(std::move(out));
}

ObjResult ssl_write(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto bound, bind_two_arguments(vm, args, d));
    DZ_TRY(PySSLSocket * s, sock_self(vm, bound.first.get()));
    std::string data;
    {
        ByteArg ba;
        DZ_CHECK(ba.fill(vm, bound.second.get()));
        // The bytes are copied because the step may run Python code, which could change a mutable
        // buffer between two passes. OpenSSL requires a repeated write to present the same data.
        data = std::string(ba.bytes());
    }
    if (data.size() > size_t(INT32_MAX)) return new_overflow_error(vm, "string longer than 2147483647 bytes");
    // Empty data returns at once, without a handshake and without a check for shutdown.
    if (data.empty()) return new_int_i32(0);
    if (!handshake_done(s)) {
        DZ_CHECK(run_handshake(vm, bound.first.get(), s));
        uint8_t expect = uint8_t(TlsPhase::Running);
        s->phase.compare_exchange_strong(expect, uint8_t(TlsPhase::Connected));
    }
    if (s->phase.load() >= uint8_t(TlsPhase::ShuttingDown)) return tls_error(vm, TlsExc::Base, -1, "cannot write after shutdown");
    size_t written = 0;
    // A positive result means that the data has been encrypted and queued, not that the peer has
    // it. Some records may still be waiting in `unsent` if the socket has blocked.
    DZ_CHECK(run_step(vm, bound.first.get(), s, Step::Write, [&](SSL* ssl) {
        return SSL_write_ex(ssl, data.data(), data.size(), &written) == 1 ? 1 : 0;
    }));
    return int_from_i64(int64_t(written));
}

ObjResult ssl_pending(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySSLSocket * s, sock_self(vm, self.get()));
    // SSL_pending counts decrypted bytes in OpenSSL's current record. Ciphertext waiting in net_in
    // or in the socket is not included, so 0 does not mean that a read would have to wait.
    std::lock_guard<std::recursive_mutex> g(s->mu);
    return new_int_i32(SSL_pending(s->ssl));
}

ObjResult ssl_shutdown(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySSLSocket * s, sock_self(vm, self.get()));
    if (s->phase.load() < uint8_t(TlsPhase::Connected)) return tls_error_with_reason(vm, "SSL", "SHUTDOWN_WHILE_IN_INIT", "shutdown while in init");
    // The phase changes before anything is sent. From here on writes are refused, and a read that
    // meets the peer's close_notify raises ZeroReturn. If the exchange has to wait for the
    // transport, the phase stays like this and shutdown can be called again.
    s->phase.store(uint8_t(TlsPhase::ShuttingDown));
    // A result of 1 means that the peer's close_notify has already been received, so the second
    // stage is not needed.
    DZ_TRY(int r, run_step(vm, self.get(), s, Step::Shutdown, [](SSL* ssl) { return SSL_shutdown(ssl); }));
    if (r == 0) {
        // Our close_notify is out; wait for the peer's. A peer that just
        // closes the transport ends the exchange too.
        auto second = run_step(vm, self.get(), s, Step::Shutdown, [](SSL* ssl) {
            int v = SSL_shutdown(ssl);
            // run_step takes 0 from a shutdown as success, which would end this stage before the
            // peer has answered. Turning it into -1 makes the step consult SSL_get_error and go on
            // reading.
            return v == 0 ? -1 : v;
        });
        if (second.is_err() && !exception_matches(second.err(), tls_exception_class(TlsExc::Eof)) &&
            !exception_matches(second.err(), tls_exception_class(TlsExc::Syscall)))
            return second.take_err();
    }
    s->phase.store(uint8_t(TlsPhase::ShutDown));
    Transport t = transport_of(s);
    // Returns the plain socket so the caller can continue without TLS. The result is None over
    // MemoryBIO objects or if the socket has been collected meanwhile.
    if (t.sock) return std::move(t.sock);
    return none_ref(vm);
}

ObjResult get_peer_cert(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef binary = b.pos_or_kw("binary_form");
    DZ_CHECK(b.finish());
    DZ_TRY(PySSLSocket * s, sock_self(vm, self.get()));
    bool as_der = false;
    if (binary) {
        DZ_TRY(as_der, arg_to_bool(vm, binary.get()));
    }
    if (!handshake_done(s)) return new_value_error(vm, "handshake not done yet");
    X509* peer;
    int vmode;
    {
        std::lock_guard<std::recursive_mutex> g(s->mu);
        // This call adds a reference, so each path below has to free the certificate after using
        // it.
        peer = SSL_get1_peer_certificate(s->ssl);
        vmode = SSL_get_verify_mode(s->ssl);
    }
    if (!peer) return none_ref(vm);
    if (as_der) {
        OwnedRef der = new_bytes(certificate_der(peer));
        X509_free(peer);
        return der;
    }
    // An empty dict says that there is a certificate but it was not verified, whereas None above
    // says that the peer sent none. The DER form is returned in either mode, as raw bytes make no
    // claim about trust.
    if (!(vmode & SSL_VERIFY_PEER)) {
        X509_free(peer);
        return new_dict_object();
    }
    auto out = certificate_to_dict(vm, peer);
    X509_free(peer);
    return out;
}

ObjResult chain_list(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool verified) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySSLSocket * s, sock_self(vm, self.get()));
    std::vector<X509*> certs;
    {
        std::lock_guard<std::recursive_mutex> g(s->mu);
        STACK_OF(X509)* chain = nullptr;
        if (verified) {
            // With verification off nothing was verified: a client reports
            // the chain as the server presented it, a server nothing.
            if (SSL_get_verify_mode(s->ssl) & SSL_VERIFY_PEER) chain = SSL_get0_verified_chain(s->ssl);
            else if (!s->server_side && !SSL_session_reused(s->ssl)) chain = SSL_get_peer_cert_chain(s->ssl);
        } else {
            // No connection before the first handshake step.
            if (s->phase.load() == uint8_t(TlsPhase::Handshaking)) return new_value_error(vm, "Handshake not completed");
            chain = SSL_get_peer_cert_chain(s->ssl);
            if (s->server_side) {
                // On a server, OpenSSL's peer chain leaves out the client's own certificate. It is
                // added first, so both sides return a list that begins with the peer's
                // certificate.
                if (X509* leaf = SSL_get0_peer_certificate(s->ssl)) {
                    X509_up_ref(leaf);
                    certs.push_back(leaf);
                }
            }
        }
        if (!chain && certs.empty()) return none_ref(vm);
        for (int i = 0; chain && i < sk_X509_num(chain); ++i) {
            X509* x = sk_X509_value(chain, i);
            // The chain belongs to the connection. An extra reference on each certificate keeps it
            // valid after the mutex is released, and the loop that builds the objects gives it
            // back.
            X509_up_ref(x);
            certs.push_back(x);
        }
    }
    std::vector<OwnedRef> items;
    for (X509* x : certs) {
        auto r = new_certificate_object(x);
        X509_free(x);
        if (r.ok()) items.push_back(r.take());
    }
    return new_list_object(std::move(items));
}
ObjResult verified_chain(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) { return chain_list(vm, args, d, true); }
ObjResult unverified_chain(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) { return chain_list(vm, args, d, false); }

ObjResult ssl_cipher(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySSLSocket * s, sock_self(vm, self.get()));
    std::lock_guard<std::recursive_mutex> g(s->mu);
    const SSL_CIPHER* ci = SSL_get_current_cipher(s->ssl);
    // Between the choice of the cipher and the end of the handshake a cipher exists but is not
    // reported yet.
    if (!ci || !handshake_done(s)) return none_ref(vm);
    std::vector<OwnedRef> items;
    items.push_back(new_str(SSL_CIPHER_get_name(ci)));
    items.push_back(new_str(SSL_CIPHER_get_version(ci)));
    items.push_back(new_int_i32(SSL_CIPHER_get_bits(ci, nullptr)));
    return new_tuple_from_vec(std::move(items));
}

ObjResult shared_ciphers(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySSLSocket * s, sock_self(vm, self.get()));
    std::lock_guard<std::recursive_mutex> g(s->mu);
    // SSL_get_client_ciphers returns the list from the ClientHello, so entries come in the
    // client's order of preference. A client connection has no such list and gets None.
    STACK_OF(SSL_CIPHER)* list = s->server_side ? SSL_get_client_ciphers(s->ssl) : nullptr;
    if (!list) return none_ref(vm);
    std::vector<OwnedRef> items;
    for (int i = 0; i < sk_SSL_CIPHER_num(list); ++i) {
        const SSL_CIPHER* ci = sk_SSL_CIPHER_value(list, i);
        std::vector<OwnedRef> t;
        t.push_back(new_str(SSL_CIPHER_get_name(ci)));
        t.push_back(new_str(SSL_CIPHER_get_version(ci)));
        t.push_back(new_int_i32(SSL_CIPHER_get_bits(ci, nullptr)));
        items.push_back(new_tuple_from_vec(std::move(t)));
    }
    return new_list_object(std::move(items));
}

ObjResult ssl_version(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySSLSocket * s, sock_self(vm, self.get()));
    if (!handshake_done(s)) return none_ref(vm);
    std::lock_guard<std::recursive_mutex> g(s->mu);
    return new_str(SSL_get_version(s->ssl));
}

ObjResult selected_alpn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySSLSocket * s, sock_self(vm, self.get()));
    std::lock_guard<std::recursive_mutex> g(s->mu);
    const unsigned char* p = nullptr;
    unsigned int n = 0;
    SSL_get0_alpn_selected(s->ssl, &p, &n);
    // The peer chose these bytes: a protocol that is not UTF-8 text is no
    // name this side can show.
    std::string_view proto(reinterpret_cast<const char*>(p), p ? n : 0);
    // A protocol consisting of one zero byte is treated like no selection. With nothing selected,
    // `p` is null and the length is forced to 0, which gives the empty view tested first.
    if (proto.empty() || proto == std::string_view("\0", 1) || utf8_valid_prefix(proto) != proto.size())
        return none_ref(vm);
    return new_str(proto);
}

ObjResult compression(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_CHECK(sock_self(vm, self.get()));
    return none_ref(vm);
}

// Next-protocol negotiation is not offered, so nothing is ever selected.
ObjResult selected_npn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_CHECK(sock_self(vm, self.get()));
    return none_ref(vm);
}

ObjResult channel_binding(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef kind = b.pos_or_kw("cb_type");
    DZ_CHECK(b.finish());
    DZ_TRY(PySSLSocket * s, sock_self(vm, self.get()));
    std::string k = "tls-unique";
    if (kind) {
        if (!is_str(kind.get())) return new_type_error(vm, "cb_type must be str");
        k = std::string(as_wtf8(kind.get()));
    }
    if (k != "tls-unique") return new_value_error(vm, "'" + k + "' channel binding type not implemented");
    if (!handshake_done(s)) return none_ref(vm);
    unsigned char buf[128];
    size_t n;
    std::lock_guard<std::recursive_mutex> g(s->mu);
    // The first Finished message of the handshake: ours on a fresh client
    // connection, the peer's on a fresh server one (reversed on resumption).
    bool ours = (SSL_session_reused(s->ssl) != 0) == s->server_side;
    // Both functions return the message's full length even when it does not fit. Finished data is
    // no longer than the largest OpenSSL digest, 64 bytes, so 128 are enough.
    n = ours ? SSL_get_finished(s->ssl, buf, sizeof buf) : SSL_get_peer_finished(s->ssl, buf, sizeof buf);
    if (n == 0) return none_ref(vm);
    return new_bytes(std::string(reinterpret_cast<char*>(buf), n));
}

ObjResult verify_post_handshake(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PySSLSocket * s, sock_self(vm, self.get()));
    if (!s->server_side) return new_value_error(vm, "Cannot perform post-handshake authentication on client-side socket");
    if (!handshake_done(s)) return new_value_error(vm, "Handshake must be completed before post-handshake authentication");
    int ok;
    {
        std::lock_guard<std::recursive_mutex> g(s->mu);
        ERR_clear_error();
        ok = SSL_verify_client_post_handshake(s->ssl);
        // The certificate request is only queued here. It goes out at the start of the next read,
        // write or other step, and the client's answer is processed when OpenSSL reads it there.
        collect_output(s);
    }
    if (ok != 1) return tls_error_from_queue(vm, "post-handshake authentication failed");
    return none_ref(vm);
}

// ---- properties ---------------------------------------------------------------------------

VoidResult check_server_hostname(VirtualMachine& vm, ObjectHeader* hostname) {
    std::string_view h = as_wtf8(hostname);
    if (h.empty()) return new_value_error(vm, "server_hostname cannot be an empty string");
    if (h[0] == '.') return new_value_error(vm, "server_hostname cannot start with a dot");
    if (h.find('\0') != std::string_view::npos) return new_type_error(vm, "embedded null character");
    if (h.size() > 253) return new_value_error(vm, "server_hostname is too long (maximum 253 characters)");
    return {};
}


ObjResult get_context(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySSLSocket * s, sock_self(vm, o));
    std::lock_guard<std::mutex> g(s->refs_mu);
    return copy_ref(s->context);
}

VoidResult set_context(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(PySSLSocket * s, sock_self(vm, o));
    if (!v) return new_type_error(vm, "can't delete attribute");
    DZ_TRY(PySSLContext * c, context_self(vm, v));
    {
        std::lock_guard<std::recursive_mutex> g(s->mu);
        // The recursive mutex matters here: an SNI callback that assigns a new context runs inside
        // the handshake, on a thread that already holds it. OpenSSL then continues with the new
        // context's certificate, while the options, verify mode and version range set by configure
        // stay with the connection.
        SSL_set_SSL_CTX(s->ssl, c->ctx);
    }
    std::lock_guard<std::mutex> g(s->refs_mu);
    OwnedRef old = std::move(s->context);
    // The stored object must follow OpenSSL's choice, since the message callback and the session's
    // context identity are looked up through it.
    s->context = OwnedRef::borrow(v);
    return {};
}

ObjResult get_server_side(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySSLSocket * s, sock_self(vm, o));
    return bool_ref(vm, s->server_side);
}

ObjResult get_server_hostname(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySSLSocket * s, sock_self(vm, o));
    std::lock_guard<std::mutex> g(s->refs_mu);
    return s->server_hostname ? copy_ref(s->server_hostname) : none_ref(vm);
}

VoidResult set_server_hostname(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(PySSLSocket * s, sock_self(vm, o));
    if (!v) return new_type_error(vm, "can't delete attribute");
    OwnedRef host;
    if (v != vm.ctx->none_value) {
        if (!is_str(v)) return new_type_error(vm, "server_hostname must be str or None");
        // After the handshake the certificate has been checked against the old name, and a new one
        // would suggest a check that did not take place.
        if (handshake_done(s)) return new_value_error(vm, "Cannot set server_hostname on socket after handshake");
        DZ_CHECK(check_server_hostname(vm, v));
        host = OwnedRef::borrow(v);
    } else if (handshake_done(s)) {
        return new_value_error(vm, "Cannot set server_hostname on socket after handshake");
    }
    // The name goes into SNI and the certificate check when the first
    // handshake step configures the connection.
    std::lock_guard<std::mutex> g(s->refs_mu);
    OwnedRef old = std::move(s->server_hostname);
    s->server_hostname = std::move(host);
    return {};
}

ObjResult get_owner(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySSLSocket * s, sock_self(vm, o));
    OwnedRef w;
    {
        std::lock_guard<std::mutex> g(s->refs_mu);
        w = copy_ref(s->owner);
    }
    if (!w) return none_ref(vm);
    // The weak reference gives either a strong one or nothing, so an owner that has been collected
    // reads as None.
    OwnedRef strong = weakref_upgrade(w.get());
    if (strong) return strong;
    return none_ref(vm);
}

VoidResult set_owner(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(PySSLSocket * s, sock_self(vm, o));
    if (!v) return new_type_error(vm, "can't delete attribute");
    // Held weakly, because the owner normally holds this object and a strong reference back would
    // keep both alive. An object that cannot be weakly referenced is refused with the error from
    // new_weakref.
    DZ_TRY(OwnedRef w, new_weakref(vm, v));
    std::lock_guard<std::mutex> g(s->refs_mu);
    OwnedRef old = std::move(s->owner);
    s->owner = std::move(w);
    return {};
}

ObjResult get_session(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySSLSocket * s, sock_self(vm, o));
    SSL_SESSION* sess;
    {
        std::lock_guard<std::recursive_mutex> g(s->mu);
        sess = SSL_get1_session(s->ssl);
    }
    if (!sess) return none_ref(vm);
    std::shared_ptr<int> id;
    {
        std::lock_guard<std::mutex> g(s->refs_mu);
        // The identity is a shared pointer copied from the context. The session can later be
        // matched with that context without keeping the context object alive.
        id = payload_of<PySSLContext>(s->context.get())->identity;
    }
    return new_session_object(sess, std::move(id));
}

VoidResult set_session_value(VirtualMachine& vm, PySSLSocket* s, ObjectHeader* v) {
    auto* sess = payload_of<PySSLSession>(v);
    if (!sess) return new_type_error(vm, "Value is not a SSLSession.");
    std::shared_ptr<int> id;
    {
        std::lock_guard<std::mutex> g(s->refs_mu);
        id = payload_of<PySSLContext>(s->context.get())->identity;
    }
    // Pointers are compared, so a second context with equal settings is still a different one.
    if (sess->context_identity != id) return new_value_error(vm, "Session refers to a different SSLContext.");
    if (s->server_side) return new_value_error(vm, "Cannot set session for server-side SSLSocket.");
    // OpenSSL needs the session before it writes the ClientHello, which offers it for resumption.
    // Once the first step has configured the connection, it is too late.
    if (s->phase.load() != uint8_t(TlsPhase::Handshaking)) return new_value_error(vm, "Cannot set session after handshake.");
    std::lock_guard<std::recursive_mutex> g(s->mu);
    if (SSL_set_session(s->ssl, sess->session) != 1) return tls_error_from_queue(vm, "cannot set session");
    return {};
}

VoidResult set_session(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(PySSLSocket * s, sock_self(vm, o));
    if (!v) return new_type_error(vm, "can't delete attribute");
    return set_session_value(vm, s, v);
}

ObjResult get_session_reused(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySSLSocket * s, sock_self(vm, o));
    std::lock_guard<std::recursive_mutex> g(s->mu);
    return bool_ref(vm, SSL_session_reused(s->ssl) != 0);
}

// Connections come only from the context's wrap methods.
ObjResult socket_new(VirtualMachine& vm, ObjectHeader*, FuncArgs& args) {
    // The arguments are dropped unread, so the error is the same whatever was passed.
    args.clear();
    return new_type_error(vm, "Cannot directly instantiate SSLSocket, use SSLContext.wrap_socket()");
}

ObjResult socket_repr(VirtualMachine&, ObjectHeader*) { return new_str("<SSLSocket>"); }

const PyMethodDef kSocketMethods[] = {
    {"do_handshake", &do_handshake, kNoArgs, "do_handshake($self, /)\n--\n\n"},
    {"read", &ssl_read, kFast, "read($self, len, buffer, /)\n--\n\n"},
    {"write", &ssl_write, kFast, "write($self, b, /)\n--\n\nWrites the bytes-like object b into the SSL object.\n\nReturns the number of bytes written."},
    {"pending", &ssl_pending, kNoArgs, "pending($self, /)\n--\n\nReturns the number of already decrypted bytes available for read, pending on the connection."},
    {"getpeercert", &get_peer_cert, kFast, "getpeercert($self, /, binary_form=False)\n--\n\n"},
    {"get_verified_chain", &verified_chain, kNoArgs, "get_verified_chain($self, /)\n--\n\n"},
    {"get_unverified_chain", &unverified_chain, kNoArgs, "get_unverified_chain($self, /)\n--\n\n"},
    {"cipher", &ssl_cipher, kNoArgs, "cipher($self, /)\n--\n\n"},
    {"shared_ciphers", &shared_ciphers, kNoArgs, "shared_ciphers($self, /)\n--\n\n"},
    {"version", &ssl_version, kNoArgs, "version($self, /)\n--\n\n"},
    {"selected_alpn_protocol", &selected_alpn, kNoArgs, "selected_alpn_protocol($self, /)\n--\n\n"},
    {"selected_npn_protocol", &selected_npn, kNoArgs, "selected_npn_protocol($self, /)\n--\n\n"},
    {"compression", &compression, kNoArgs, "compression($self, /)\n--\n\n"},
    {"shutdown", &ssl_shutdown, kNoArgs, "shutdown($self, /)\n--\n\nDoes the SSL shutdown handshake with the remote end."},
    {"get_channel_binding", &channel_binding, kFast, "get_channel_binding($self, /, cb_type='tls-unique')\n--\n\n"},
    {"verify_client_post_handshake", &verify_post_handshake, kNoArgs, "verify_client_post_handshake($self, /)\n--\n\n"},
};

ObjectHeader* make_socket_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "ssl._SSLSocket";
    // The type is immutable, so Python code cannot replace its methods or properties.
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PySSLSocket);
    rec.tp_new = &socket_new;
    rec.tp_repr = &socket_repr;
    rec.methods = kSocketMethods;
    rec.method_count = uint32_t(std::size(kSocketMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "context", &get_context, &set_context,
                 "This changes the context associated with the SSLSocket.\n\nThis is typically used from within a callback function set by the\n"
                 "sni_callback on the SSLContext to change the certificate information\nassociated with the SSLSocket before the cryptographic exchange\n"
                 "handshake messages.");
    add_property(cls, "server_side", &get_server_side, nullptr, "Whether this is a server-side socket.");
    add_property(cls, "server_hostname", &get_server_hostname, &set_server_hostname,
                 "The currently set server hostname (for SNI).");
    add_property(cls, "owner", &get_owner, &set_owner,
                 "The Python-level owner of this object.\n\nPassed as \"self\" in servername callback.");
    add_property(cls, "session", &get_session, &set_session, "The underlying SSLSession object.");
    add_property(cls, "session_reused", &get_session_reused, nullptr, "Was the client session reused during handshake?");
    finish_type_init(cls, "ssl");
    return cls;
}

// ---- SNI and ALPN on the server side ---------------------------------------------------------

int servername_cb(SSL* ssl, int* alert, void*) {
    ObjectHeader* sock_obj = socket_object_of(ssl);
    // The Python context is found through the SSL's current SSL_CTX, since the callback is
    // installed per SSL_CTX and receives no pointer of its own.
    auto* c = static_cast<PySSLContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ssl_context_index()));
    if (!sock_obj || !c) return SSL_TLSEXT_ERR_OK;
    auto* s = payload_of<PySSLSocket>(sock_obj);
    OwnedRef cb;
    {
        std::lock_guard<std::mutex> g(c->mu);
        // The callback is copied under the lock and called after its release. Python code that
        // changes the context's settings would otherwise wait for a mutex its own thread holds.
        cb = copy_ref(c->sni_callback);
    }
    if (!cb) return SSL_TLSEXT_ERR_OK;
    VirtualMachine& vm = *current_vm();
    OwnedRef ctx_obj, owner_weak;
    {
        std::lock_guard<std::mutex> g(s->refs_mu);
        ctx_obj = copy_ref(s->context);
        owner_weak = copy_ref(s->owner);
    }
    OwnedRef who = owner_weak ? weakref_upgrade(owner_weak.get()) : OwnedRef();
    if (!who) {
        // Nobody to hand the callback: the handshake fails with an internal-error alert.
        PyErr e = tls_error_with_reason(vm, "SSL", "PARSE_TLSEXT", "SNI callback owner is no longer available");
        std::lock_guard<std::mutex> g(s->refs_mu);
        // This error is handed to run_step, which raises it from the handshake. The other failures
        // in this function are reported as unraisable, and the handshake then raises OpenSSL's own
        // error.
        if (!s->pending_exc) s->pending_exc = std::move(e).take();
        *alert = SSL_AD_INTERNAL_ERROR;
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    }
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    // A client that sends no server name still reaches the callback, with None in place of the
    // name.
    OwnedRef name_o = none_ref(vm);
    if (name) {
        // A host name in the ClientHello is ASCII (IDN names travel as
        // A-labels). Other bytes cannot be handed on as the name the client
        // sent: the handshake is refused as if the callback had failed.
        auto decoded = decode_to_str(vm, nullptr, name, "ascii", "strict");
        if (decoded.is_err()) {
            write_unraisable(vm, decoded.take_err().take(), std::string("in ssl servername callback"), cb.get());
            *alert = SSL_AD_HANDSHAKE_FAILURE;
            return SSL_TLSEXT_ERR_ALERT_FATAL;
        }
        name_o = decoded.take();
    }
    ObjectHeader* a[] = {who.get(), name_o.get(), ctx_obj.get()};
    auto r = call_object(vm, cb.get(), a, 3);
    // A callback that raises, or answers something other than None or an
    // alert number, is reported as unraisable; the handshake then fails
    // with CALLBACK_FAILED after the alert.
    if (r.is_err()) {
        write_unraisable(vm, r.take_err().take(), std::string("in ssl servername callback"), cb.get());
        *alert = SSL_AD_HANDSHAKE_FAILURE;
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    }
    OwnedRef answer = r.take();
    // None lets the handshake continue, with a new context if the callback has assigned one.
    if (answer.get() == vm.ctx->none_value) return SSL_TLSEXT_ERR_OK;
    int64_t code = 0;
    if (!is_int(answer.get())) {
        write_unraisable(vm, new_downcast_type_error(vm, vm.ctx->int_type, answer.get()).take(), std::nullopt,
                         answer.get());
        *alert = SSL_AD_INTERNAL_ERROR;
    } else if (!int_to_i64(answer.get(), code) || code > INT32_MAX || code < INT32_MIN) {
        write_unraisable(vm, new_overflow_error(vm, "Python int too large to convert to C int").take(), std::nullopt,
                         answer.get());
        *alert = SSL_AD_INTERNAL_ERROR;
    } else {
        *alert = int(uint8_t(code));
    }
    // An integer answer refuses the handshake whatever its value, 0 included. Its low eight bits
    // become the alert: 112 is sent as unrecognized_name.
    return SSL_TLSEXT_ERR_ALERT_FATAL;
}

int alpn_select_cb(SSL* ssl, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                   unsigned int inlen, void*) {
    auto* c = static_cast<PySSLContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ssl_context_index()));
    if (!c) return SSL_TLSEXT_ERR_NOACK;
    std::string wire;
    {
        std::lock_guard<std::mutex> g(c->mu);
        wire = c->alpn_wire;
    }
    // The server's order decides; with no common protocol nothing is
    // selected (no empty protocol is ever sent).
    for (size_t i = 0; i < wire.size();) {
        size_t n = uint8_t(wire[i]);
        for (unsigned j = 0; j < inlen;) {
            unsigned m = in[j];
            // The length test comes before the comparison, so an entry whose length runs past the
            // client's list is not read. The result then points into the client's list, because
            // `wire` is a local copy that is gone when OpenSSL reads the selection.
            if (m == n && j + 1 + m <= inlen && std::memcmp(in + j + 1, wire.data() + i + 1, n) == 0) {
                *out = in + j + 1;
                *outlen = (unsigned char)m;
                return SSL_TLSEXT_ERR_OK;
            }
            j += 1 + m;
        }
        i += 1 + n;
    }
    // NOACK leaves the extension unanswered and lets the handshake go on without a protocol. The
    // client then sees that nothing was selected.
    return SSL_TLSEXT_ERR_NOACK;
}

// ---- MemoryBIO ----------------------------------------------------------------------------

ObjResult bio_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("MemoryBIO"), 0, 0);
    DZ_CHECK(b.finish());
    // Subclasses are allowed: the object is allocated for `cls`, after a check that it fits this
    // payload.
    DZ_CHECK(check_instance_class(vm, cls, memory_bio_class()));
    return alloc_emplace<PyMemoryBIO>(OwnedRef::borrow(cls));
}

// Drops consumed bytes: all of them once everything is read, otherwise only
// when they are many and at least half of the buffer. Called with the lock held.
void compact_bio(PyMemoryBIO* m) {
    if (m->start == m->data.size()) {
        m->data.clear();
        m->start = 0;
    } else if (m->start >= 4096 && 2 * m->start >= m->data.size()) {
        m->data.erase(0, m->start);
        m->start = 0;
    }
}

ObjResult bio_read(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef size_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyMemoryBIO * m, bio_self(vm, self.get()));
    int64_t size = -1;
    if (size_o) {
        if (!is_int(size_o.get())) return new_downcast_type_error(vm, vm.ctx->int_type, size_o.get());
        if (!int_to_i64(size_o.get(), size) || size > INT32_MAX || size < INT32_MIN)
            return new_overflow_error(vm, "Python int too large to convert to C int");
    }
    std::lock_guard<std::mutex> g(m->mu);
    size_t avail = m->data.size() - m->start;
    // A negative size means everything available. An empty BIO gives empty bytes, not an error,
    // whether or not EOF has been written, and the `eof` property tells the two apart.
    size_t n = size < 0 ? avail : std::min<size_t>(avail, size_t(size));
    std::string out = m->data.substr(m->start, n);
    m->start += n;
    compact_bio(m);
    return new_bytes(std::move(out));
}

ObjResult bio_write(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto bound, bind_two_arguments(vm, args, d));
    DZ_TRY(PyMemoryBIO * m, bio_self(vm, bound.first.get()));
    // A view that says it is not contiguous (a strided memoryview) is refused;
    // objects without the attribute pass.
    auto contiguous = get_attr_str(vm, bound.second.get(), "c_contiguous");
    if (!contiguous.is_err()) {
        DZ_TRY(bool yes, object_is_true(vm, contiguous.take().get()));
        if (!yes) return new_exception_msg(vm, vm.ctx->exc_BufferError, "non-contiguous buffer is not supported");
    }
    ByteArg ba;
    DZ_CHECK(ba.fill(vm, bound.second.get()));
    if (ba.bytes().size() > size_t(INT32_MAX)) return new_overflow_error(vm, "string longer than 2147483647 bytes");
    // Even empty data is refused after write_eof. Before that, the data is taken in full, so the
    // returned count equals its size.
    if (!memory_bio_append(m, ba.bytes())) return tls_error(vm, TlsExc::Base, -1, "cannot write() after write_eof()");
    return int_from_i64(int64_t(ba.bytes().size()));
}

ObjResult bio_write_eof(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyMemoryBIO * m, bio_self(vm, self.get()));
    std::lock_guard<std::mutex> g(m->mu);
    // Bytes already stored stay readable. The mark stops further writes and, once the buffer is
    // empty, makes a connection reading from it see the end of its transport.
    m->eof_written = true;
    return none_ref(vm);
}

ObjResult bio_pending(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyMemoryBIO * m, bio_self(vm, o));
    std::lock_guard<std::mutex> g(m->mu);
    return int_from_i64(int64_t(m->data.size() - m->start));
}

ObjResult bio_eof(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyMemoryBIO * m, bio_self(vm, o));
    std::lock_guard<std::mutex> g(m->mu);
    // Both conditions are needed: a marked BIO that still holds bytes is not at EOF, and neither
    // is an empty one without the mark.
    return bool_ref(vm, m->eof_written && m->data.size() == m->start);
}

const PyMethodDef kBioMethods[] = {
    {"read", &bio_read, kFast, "read($self, size=-1, /)\n--\n\nRead up to size bytes from the memory BIO."},
    {"write", &bio_write, kFast, "write($self, b, /)\n--\n\nWrites the bytes b into the memory BIO."},
    {"write_eof", &bio_write_eof, kNoArgs, "write_eof($self, /)\n--\n\nWrite an EOF marker to the memory BIO."},
};

ObjectHeader* make_bio_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_ssl.MemoryBIO";
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyMemoryBIO);
    rec.tp_new = &bio_new;
    rec.methods = kBioMethods;
    rec.method_count = uint32_t(std::size(kBioMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "pending", &bio_pending, nullptr, "The number of bytes pending in the memory BIO.");
    add_property(cls, "eof", &bio_eof, nullptr, "Whether the memory BIO is at EOF.");
    finish_type_init(cls, "ssl");
    return cls;
}

// ---- SSLSession ---------------------------------------------------------------------------

CallResult<PySSLSession*> session_self(VirtualMachine& vm, ObjectHeader* o) {
    if (auto* s = payload_of<PySSLSession>(o)) return s;
    return new_downcast_type_error(vm, ssl_session_class(), o);
}

ObjResult sess_time(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySSLSession * s, session_self(vm, o));
    // 64-bit seconds whatever the width of time_t.
    int64_t t = int64_t(SSL_SESSION_get_time(s->session));
    // A time before the epoch is reported as 0.
    return int_from_i64(t < 0 ? 0 : t);
}
ObjResult sess_timeout(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySSLSession * s, session_self(vm, o));
    return int_from_i64(int64_t(SSL_SESSION_get_timeout(s->session)));
}
ObjResult sess_hint(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySSLSession * s, session_self(vm, o));
    return int_from_i64(int64_t(SSL_SESSION_get_ticket_lifetime_hint(s->session)));
}
ObjResult sess_id(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySSLSession * s, session_self(vm, o));
    unsigned int n = 0;
    const unsigned char* p = SSL_SESSION_get_id(s->session, &n);
    return new_bytes(std::string(reinterpret_cast<const char*>(p), n));
}
ObjResult sess_has_ticket(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySSLSession * s, session_self(vm, o));
    return bool_ref(vm, SSL_SESSION_has_ticket(s->session) != 0);
}

ObjResult sess_compare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
    auto* x = payload_of<PySSLSession>(a);
    // The left operand has to be a session, and another type there is an internal error. An
    // unsuitable right operand or an ordering operator gives NotImplemented, which lets Python try
    // the other operand.
    if (!x) return unexpected_payload_error(vm, compare_dunder(op));
    auto* y = payload_of<PySSLSession>(b);
    if (!y || (op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual))
        return OwnedRef::borrow(vm.ctx->not_implemented_value);
    unsigned int n1 = 0, n2 = 0;
    const unsigned char* p1 = SSL_SESSION_get_id(x->session, &n1);
    const unsigned char* p2 = SSL_SESSION_get_id(y->session, &n2);
    // Sessions are equal when their IDs have the same length and bytes, so two objects obtained
    // from one connection at different times can compare equal. The length is tested first and
    // bounds the comparison.
    bool eq = n1 == n2 && std::memcmp(p1, p2, n1) == 0;
    return bool_ref(vm, op == PyComparisonOp::Equal ? eq : !eq);
}

ObjectHeader* make_session_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "ssl.SSLSession";
    // Python code cannot create sessions: they come from new_session_object, which fills in the
    // SSL_SESSION that the property getters rely on.
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION | tpflags::BASETYPE;
    rec.basic_size = sizeof(PySSLSession);
    rec.tp_richcompare = &sess_compare;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "time", &sess_time, nullptr, "Session creation time (seconds since epoch).");
    add_property(cls, "timeout", &sess_timeout, nullptr, "Session timeout (delta in seconds).");
    add_property(cls, "ticket_lifetime_hint", &sess_hint, nullptr, "Ticket life time hint.");
    add_property(cls, "id", &sess_id, nullptr, "Session ID.");
    add_property(cls, "has_ticket", &sess_has_ticket, nullptr, "Does the session contain a ticket?");
    finish_type_init(cls, "ssl");
    return cls;
}

}  // namespace

void install_context_callbacks(SSL_CTX* ctx) {
    // Installed on the SSL_CTX, so the connections made from it inherit both. Whether a Python
    // callback or a protocol list exists is looked up during the handshake, so either can be set
    // on the context afterwards.
    SSL_CTX_set_tlsext_servername_callback(ctx, &servername_cb);
    SSL_CTX_set_alpn_select_cb(ctx, &alpn_select_cb, nullptr);
}

bool memory_bio_append(PyMemoryBIO* m, std::string_view bytes) {
    std::lock_guard<std::mutex> g(m->mu);
    // Tested under the same lock as the append, so no bytes can slip in behind the EOF mark. The
    // callers turn the false into their own error.
    if (m->eof_written) return false;
    // Dropping consumed bytes before growing keeps a BIO that is written and read in turn from
    // growing without limit.
    compact_bio(m);
    m->data.append(bytes);
    return true;
}

std::string memory_bio_take(PyMemoryBIO* m, bool& at_eof) {
    std::lock_guard<std::mutex> g(m->mu);
    std::string out = m->data.substr(m->start);
    m->data.clear();
    m->start = 0;
    // The mark is reported even when bytes are returned with it, so a caller has to use the bytes
    // first and treat it as the end only when there are none.
    at_eof = m->eof_written;
    return out;
}

ObjectHeader* ssl_socket_class() {
    // A function-local static builds the class once, on first use, even if several threads arrive
    // together. The other two class functions work in the same way.
    static ObjectHeader* const cls = make_socket_class();
    return cls;
}
ObjectHeader* memory_bio_class() {
    static ObjectHeader* const cls = make_bio_class();
    return cls;
}
ObjectHeader* ssl_session_class() {
    static ObjectHeader* const cls = make_session_class();
    return cls;
}

// Takes over the caller's reference to `sess`, which the object's destructor releases. The caller
// must not free it afterwards.
ObjResult new_session_object(SSL_SESSION* sess, std::shared_ptr<int> identity) {
    OwnedRef obj = alloc_emplace<PySSLSession>(OwnedRef::borrow(ssl_session_class()));
    auto* p = payload_of<PySSLSession>(obj.get());
    p->session = sess;
    p->context_identity = std::move(identity);
    return obj;
}

ObjResult new_tls_connection(VirtualMachine& vm, ObjectHeader* ctx_obj, bool server_side, ObjectHeader* hostname,
                             ObjectHeader* sock, ObjectHeader* incoming, ObjectHeader* outgoing, ObjectHeader* owner,
                             ObjectHeader* session) {
    // Builds the connection without exchanging a record. Once the object exists, an early return
    // on an error releases it, and its destructor frees the SSL together with the BIOs attached to
    // it.
    DZ_TRY(PySSLContext * c, context_self(vm, ctx_obj));
    // The context's protocol can restrict it to one role. This is checked before anything is
    // allocated.
    if (!server_side && c->protocol == 17)
        return tls_error(vm, TlsExc::Base, -1, "Cannot create a client socket with a PROTOCOL_TLS_SERVER context");
    if (server_side && c->protocol == 16)
        return tls_error(vm, TlsExc::Base, -1, "Cannot create a server socket with a PROTOCOL_TLS_CLIENT context");
    OwnedRef host;
    if (hostname && hostname != vm.ctx->none_value) {
        if (!is_str(hostname)) return new_type_error(vm, "server_hostname must be str or None");
            DZ_CHECK(check_server_hostname(vm, hostname));
        host = OwnedRef::borrow(hostname);
    }
    OwnedRef obj = alloc_emplace<PySSLSocket>(OwnedRef::borrow(ssl_socket_class()));
    auto* s = payload_of<PySSLSocket>(obj.get());
    s->ssl = SSL_new(c->ctx);
    if (!s->ssl) return tls_error_from_queue(vm, "Failed to create SSLSocket");
    s->net_in = BIO_new(BIO_s_mem());
    s->net_out = BIO_new(BIO_s_mem());
    // An empty net_in now means "no data yet", so OpenSSL answers WANT_READ, where a value of 0
    // would mean end of file. run_step changes it to 0 when the transport ends.
    BIO_set_mem_eof_return(s->net_in, -1);
    // Ownership of both BIOs passes to the SSL here. The pointers kept in the object are for
    // moving bytes and must not be freed through it.
    SSL_set_bio(s->ssl, s->net_in, s->net_out);
    SSL_set_ex_data(s->ssl, ssl_socket_index(), obj.get());
    s->server_side = server_side;
    s->context = OwnedRef::borrow(ctx_obj);
    if (sock) {
        DZ_TRY(s->sock, new_weakref(vm, sock));
        // Both functions are looked up once per connection, so a later change to socket.socket
        // does not affect this one.
        DZ_TRY(s->send_fn, socket_class_method(vm, "send"));
        DZ_TRY(s->recv_fn, socket_class_method(vm, "recv"));
    }
    if (incoming) s->incoming = OwnedRef::borrow(incoming);
    if (outgoing) s->outgoing = OwnedRef::borrow(outgoing);
    s->server_hostname = std::move(host);
    if (owner) DZ_CHECK(set_owner(vm, obj.get(), owner));
    // This comes last because set_session_value compares the session with s->context and tests
    // s->server_side, both of which must be filled in by then.
    if (session && session != vm.ctx->none_value) DZ_CHECK(set_session_value(vm, s, session));
    return obj;
}

}  // namespace dz
