// The records shared by the sources of _ssl: the context, the connection
// over a socket or two memory buffers, the memory buffer, certificates and
// sessions, and the conversion of OpenSSL failures to the module's
// exceptions.
#pragma once
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

// ---- exceptions ---------------------------------------------------------------------------

enum class TlsExc : uint8_t { Base, ZeroReturn, WantRead, WantWrite, Syscall, Eof, CertVerify, Count };
ObjectHeader* tls_exception_class(TlsExc which);
// An exception of that class with errno `code` (negative: none) and strerror `msg`.
PyErr tls_error(VirtualMachine& vm, TlsExc which, int code, std::string_view msg);
// SSLError from OpenSSL's error queue (emptied): "[LIB: REASON] reason text"
// with `library` and `reason`, or `fallback` when the queue is empty.
PyErr tls_error_from_queue(VirtualMachine& vm, std::string_view fallback);
// SSLError "[LIB: REASON] text" with `library` and `reason` set.
PyErr tls_error_with_reason(VirtualMachine& vm, std::string_view lib, std::string_view reason, std::string_view text);
// The mnemonics of one packed OpenSSL error code.
std::string tls_library_mnemonic(unsigned long code);
std::string tls_reason_mnemonic(unsigned long code);
// The exception for an alert the peer sent: close_notify ends the connection
// (SSLZeroReturnError); any other alert is SSLError "[SSL] " + its mnemonic,
// "unknown error" for a description without one.
PyErr tls_alert_error(VirtualMachine& vm, int description);
// SSLError "[SSL] " + reason, errno 1, library "SSL": how a failure the
// library names only by its reason code is reported (no shared cipher).
PyErr tls_ssl_reason_error(VirtualMachine& vm, std::string_view reason);
// SSLError "before TLS handshake with data": bytes that are not TLS records
// reached a server before its handshake.
PyErr data_before_handshake_error(VirtualMachine& vm);

// ---- key log ----------------------------------------------------------------------------

// The key-log file a context shares with its connections.
struct KeyLogFile {
    std::mutex mu;
    int fd = -1;  // under mu
    ~KeyLogFile();
};

// ---- context ----------------------------------------------------------------------------

struct PySSLContext {
    static const ObjectVTable vtable;
    SSL_CTX* ctx = nullptr;  // set once by the constructor
    int32_t protocol = 0;
    std::shared_ptr<int> identity = std::make_shared<int>(0);
    std::shared_ptr<KeyLogFile> key_log = std::make_shared<KeyLogFile>();

    mutable std::mutex mu;  // guards the fields below
    bool check_hostname = false;
    int32_t verify_mode = 0;
    int32_t host_flags = 0;
    int32_t options = 0;
    int32_t min_version = -2;
    int32_t max_version = -1;
    int32_t num_tickets = 2;
    bool post_handshake_auth = false;
    bool has_ca_dir = false;
    std::string alpn_wire;  // length-prefixed protocol names
    // set_ciphers was given a string: get_ciphers then lists the TLS 1.2
    // suites it chose before the TLS 1.3 suites.
    bool ciphers_chosen = false;
    // What load_verify_locations added to the trust store: the DER of each
    // certificate in load order, without repeats (get_ca_certs reads it).
    std::vector<std::string> ca_certs_der;
    std::unordered_set<std::string> ca_der_seen;
    // Certificates counted into the trust store by successful loads, and
    // the CA certificates among them (cert_store_stats).
    uint32_t x509_count = 0;
    uint32_t ca_count = 0;
    OwnedRef sni_callback;
    OwnedRef msg_callback;
    OwnedRef keylog_filename;

    PySSLContext() = default;
    PySSLContext(const PySSLContext&) = delete;
    ~PySSLContext();
};

ObjectHeader* ssl_context_class();
CallResult<PySSLContext*> context_self(VirtualMachine& vm, ObjectHeader* o);
// Whether the context's trust store holds at least one certificate or a
// CA directory.
bool context_has_trust(PySSLContext* c);
// Registers a directory of hashed CA file names for issuer lookups; false
// when it is not a directory.
bool add_ca_directory(SSL_CTX* ctx, const std::string& dir);
// The library's option bits for the module's option bits.
uint64_t openssl_options_for(int32_t py_options);
// Runs Python callbacks of OpenSSL (SNI, key log) on behalf of a context.
void install_context_callbacks(SSL_CTX* ctx);

// ---- cipher strings ----------------------------------------------------------------------

// What a cipher string selects: the TLS 1.2 suites for OpenSSL, in order,
// and for Suite B the key-exchange groups as well.
struct CipherChoice {
    std::string tls12_list;
    std::string groups;  // empty: unchanged
};
// Nothing when the string does not parse or selects no TLS 1.2 suite.
std::optional<CipherChoice> choose_ciphers(std::string_view text);

// ---- memory buffer ------------------------------------------------------------------------

struct PyMemoryBIO {
    static const ObjectVTable vtable;
    std::mutex mu;
    std::string data;  // under mu; unread bytes start at `start`
    size_t start = 0;
    bool eof_written = false;
    PyMemoryBIO() = default;
    PyMemoryBIO(const PyMemoryBIO&) = delete;
};
ObjectHeader* memory_bio_class();
// Appends bytes to the buffer (false when write_eof() was called).
bool memory_bio_append(PyMemoryBIO* m, std::string_view bytes);
// Takes every unread byte.
std::string memory_bio_take(PyMemoryBIO* m, bool& at_eof);

// ---- connection ---------------------------------------------------------------------------

enum class TlsPhase : uint8_t { Handshaking = 1, Running = 2, Connected = 3, ShuttingDown = 4, ShutDown = 5 };

struct PySSLSocket {
    static const ObjectVTable vtable;
    std::recursive_mutex mu;  // guards ssl and the buffers; never held across Python calls
                              // made by this code (OpenSSL's callbacks run under it)
    SSL* ssl = nullptr;
    BIO* net_in = nullptr;   // owned by ssl
    BIO* net_out = nullptr;  // owned by ssl
    std::string unsent;      // TLS output not yet handed to the transport
    bool transport_eof = false;
    std::atomic<uint8_t> phase{uint8_t(TlsPhase::Handshaking)};
    bool server_side = false;

    std::mutex refs_mu;  // guards the references below
    OwnedRef context;    // the _SSLContext
    OwnedRef sock;       // socket mode: a weak reference to the socket
    OwnedRef send_fn, recv_fn;  // socket.socket.send and .recv, taken at wrapping
    OwnedRef incoming, outgoing;  // memory mode
    OwnedRef owner;      // weak reference or null
    OwnedRef server_hostname;
    OwnedRef pending_exc;  // raised by a callback inside OpenSSL
    OwnedRef handshake_failure;  // a failed handshake's exception, raised again by later attempts

    PySSLSocket() = default;
    PySSLSocket(const PySSLSocket&) = delete;
    ~PySSLSocket();
};
ObjectHeader* ssl_socket_class();
// The _SSLSocket object of an SSL handle (borrowed; valid during the call).
ObjectHeader* socket_object_of(SSL* ssl);
ObjResult new_tls_connection(VirtualMachine& vm, ObjectHeader* ctx_obj, bool server_side, ObjectHeader* hostname,
                             ObjectHeader* sock, ObjectHeader* incoming, ObjectHeader* outgoing, ObjectHeader* owner,
                             ObjectHeader* session);

// ---- sessions and certificates ------------------------------------------------------------

struct PySSLSession {
    static const ObjectVTable vtable;
    SSL_SESSION* session = nullptr;  // one reference
    std::shared_ptr<int> context_identity;
    PySSLSession() = default;
    PySSLSession(const PySSLSession&) = delete;
    ~PySSLSession();
};
ObjectHeader* ssl_session_class();
ObjResult new_session_object(SSL_SESSION* s, std::shared_ptr<int> identity);

struct PySSLCertificate {
    static const ObjectVTable vtable;
    std::string der;
};
ObjectHeader* certificate_class();
ObjResult new_certificate_object(X509* x);
// The dict getpeercert() gives for a certificate.
ObjResult certificate_to_dict(VirtualMachine& vm, X509* x);
std::string certificate_der(X509* x);
std::string der_to_pem_text(std::string_view der);

// The SSL ex-data slot holding the _SSLSocket object.
int ssl_socket_index();
// The SSL_CTX ex-data slot holding the PySSLContext.
int ssl_context_index();

}  // namespace dz
