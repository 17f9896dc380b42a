// The _socket.socket record shared by the sources of the module: the
// record and its descriptor lock, the blocking-call pattern every waiting
// call follows, and address conversion in both directions.
#pragma once
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"

namespace dz {

struct VirtualMachine;

struct PySocket {
    static const ObjectVTable vtable;
    std::atomic<int32_t> kind{0};
    std::atomic<int32_t> family{0};
    std::atomic<int32_t> proto{0};
    std::atomic<double> timeout{-1.0};
    mutable RwLock sock_lock;
    int32_t sock = -1;  // under sock_lock

    PySocket() = default;
    PySocket(const PySocket&) = delete;
    ~PySocket();
};

// The class _socket.socket (built once per process).
ObjectHeader* socket_class();
// The payload of a socket instance, or the downcast TypeError.
CallResult<PySocket*> socket_self(VirtualMachine& vm, ObjectHeader* o);

// The process-wide default timeout (negative: none).
extern std::atomic<double> default_socket_timeout;

// Why a socket call failed: an errno, the timed-out condition, or a
// Python exception.
struct SocketCallError {
    enum class Kind : uint8_t { Errno, TimedOut, Python } kind = Kind::Errno;
    int err = 0;
    OwnedRef exc;
    static SocketCallError from_errno(int e) { return {Kind::Errno, e, {}}; }
    static SocketCallError timed_out() { return {Kind::TimedOut, 0, {}}; }
    static SocketCallError python(PyErr e);
};

PyErr new_socket_timeout_error(VirtualMachine& vm);
PyErr socket_error_to_exception(VirtualMachine& vm, SocketCallError e);

// The descriptor, or -1.
int32_t socket_current_fd(PySocket* s);

enum class Direction : uint8_t { Read, Write };
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// The deadline of one call under the socket's timeout (none unless > 0).
Deadline socket_deadline(PySocket* s);

// Waits for the descriptor with the thread detached; 0 ready, or the error.
std::optional<SocketCallError> wait_socket_ready(VirtualMachine& vm, int fd, Direction dir, const Deadline& dl);

// Runs `call(fd)` (returning -1 with errno on failure) the way every
// blocking socket call runs: poll under a timeout, the call detached,
// EINTR retried after the signal handlers, EWOULDBLOCK polled again under
// a timeout. Returns the call's result, or -1 with `err` filled.
template <class F>
ssize_t run_blocking_socket_call(VirtualMachine& vm, PySocket* s, Direction dir, const Deadline& dl, F&& call,
                                 SocketCallError& err);

// ---- addresses ------------------------------------------------------------------------
struct SockAddr {
    sockaddr_storage storage{};
    socklen_t len = 0;
    sockaddr* sa() { return reinterpret_cast<sockaddr*>(&storage); }
};

// The system form of a Python address for the socket's family.
CallResult<SockAddr> socket_address_from_object(VirtualMachine& vm, PySocket* s, ObjectHeader* addr,
                                                const char* caller);
// The Python form of a system address.
ObjResult socket_address_to_object(VirtualMachine& vm, const SockAddr& a);
// Host text to an address of the family (AF_INET, AF_INET6 or AF_UNSPEC);
// fills `out` (4 or 16 bytes) and returns the family found.
CallResult<int> resolve_address_host(VirtualMachine& vm, ObjectHeader* host, int family, uint8_t out[16]);
// The gaierror (or OSError for EAI_SYSTEM) of a getaddrinfo failure.
PyErr resolver_error_to_exception(VirtualMachine& vm, int code);
// The "idna" encoding of a host str, as text for the C library.
CallResult<std::string> encode_host_idna(VirtualMachine& vm, ObjectHeader* host);
// Calls sys.audit(event, *args); a sys without audit raises no event.
VoidResult socket_audit(VirtualMachine& vm, const char* event, std::initializer_list<ObjectHeader*> args);

// A new socket object of the class over a descriptor, initialised as the
// constructor does.
ObjResult socket_from_fd(VirtualMachine& vm, int family, int type, int proto, int fd);

}  // namespace dz

#include "modules/socket/socket_blocking.h"
