// _socket.socket: construction and adoption of descriptors, the lifecycle,
// timeouts, the blocking-call pattern, connection management and data
// transfer.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "modules/posix/os_call.h"
#include "modules/socket/socket_internal.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/arg_convert.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/containers/seq_common.h"
#include "types/io/io_internal.h"
#include "types/numbers/int.h"
#include "vm/exceptions/warnings.h"

namespace dz {

// Backs the socket object: a PySocket record holds one descriptor plus its family, kind, protocol
// and timeout, and the methods run system calls on it. A descriptor enters through install_socket,
// from the constructor or socket_from_fd, and leaves through take_fd, which stores -1 so that it
// is closed once. Methods check self, convert arguments, audit where needed, then make the call.
// Calls that may wait go through run_blocking_socket_call or do_connect with a Deadline, and
// failures travel as SocketCallError until they become exceptions. sock_lock guards the
// descriptor, while the other fields are atomics.
PySocket::~PySocket() {
    if (sock >= 0) ::close(sock);
}

DZ_DEFINE_PAYLOAD(PySocket, nullptr, nullptr);

// Seconds for sockets that install_socket sets up from now on; existing sockets keep their own
// value. The encoding matches PySocket::timeout: negative means wait without limit, 0.0 means
// non-blocking, and a positive value is a limit.
std::atomic<double> default_socket_timeout{-1.0};

// Takes the exception out of e, so a pending Python error, such as one raised by a signal handler,
// can travel through the same channel as errno failures and timeouts.
SocketCallError SocketCallError::python(PyErr e) {
    SocketCallError r;
    r.kind = Kind::Python;
    r.exc = std::move(e).take();
    return r;
}

PyErr new_socket_timeout_error(VirtualMachine& vm) {
    return new_exception_msg(vm, vm.ctx->exc_TimeoutError, "timed out");
}

// Consumes e: for the Python kind the stored exception is moved out, so the error must not be
// converted twice. The default branch reads err, which must have been saved from errno when the
// call failed.
PyErr socket_error_to_exception(VirtualMachine& vm, SocketCallError e) {
    switch (e.kind) {
    case SocketCallError::Kind::TimedOut: return new_socket_timeout_error(vm);
    case SocketCallError::Kind::Python: return PyErr(std::move(e.exc));
    default: return os_error_from_errno(vm, e.err);
    }
}

// Returns a snapshot taken under the shared lock, or -1 once the socket is closed or detached. The
// lock is released before the caller uses the number, which is why do_connect reads it again on
// each round of its wait.
int32_t socket_current_fd(PySocket* s) {
    s->sock_lock.lock_shared();
    int32_t fd = s->sock;
    s->sock_lock.unlock_shared();
    return fd;
}

// Checks the type before reading the payload, since methods can be called with any object as self.
// If the type matches but there is no payload, control falls out of the nested ifs to the same
// type error.
CallResult<PySocket*> socket_self(VirtualMachine& vm, ObjectHeader* o) {
    if (object_is_instance_of_type(o, socket_class()))
        if (PySocket* s = payload_of<PySocket>(o)) return s;
    return new_downcast_type_error(vm, socket_class(), o);
}

// Fixes the end point once, so that retries share one time budget instead of starting a fresh
// timeout each time.
Deadline socket_deadline(PySocket* s) {
    double t = s->timeout.load(std::memory_order_acquire);
    // Written as a negated comparison so that -1.0 (no limit) and 0.0 (non-blocking) both give no
    // deadline. A caller that must tell those two apart has to look at the timeout itself, as
    // do_connect does.
    if (!(t > 0)) return std::nullopt;
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(t));
}

// Polls until fd is ready, the deadline passes, a signal handler raises or poll fails; nullopt
// means ready. The caller must pass a non-negative fd, because poll ignores negative ones and
// would then sleep until the deadline, or forever without one.
std::optional<SocketCallError> wait_socket_ready(VirtualMachine& vm, int fd, Direction dir, const Deadline& dl) {
    struct pollfd p;
    p.fd = fd;
    p.events = dir == Direction::Read ? (POLLIN | POLLPRI) : POLLOUT;
    for (;;) {
        int ms = -1;
        if (dl) {
            // The time left is worked out again on each round, so an interrupted poll resumes with
            // the remainder and not with the full timeout.
            auto left = *dl - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return SocketCallError::timed_out();
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
            // Rounds up to whole milliseconds: 1500 microseconds give (1500 + 999) / 1000 = 2.
            // Rounding down would let poll return before the deadline and report a timeout early,
            // and a remainder under 1 ms would become a zero wait.
            int64_t m = (us + 999) / 1000;
            // poll takes an int, so longer waits are cut to the largest int and continued in
            // further rounds.
            ms = m > 2147483647 ? 2147483647 : int(m);
        }
        p.revents = 0;
        quiescent_detach();
        int r = ::poll(&p, 1, ms);
        // errno is copied before quiescent_attach, which may make calls of its own that overwrite
        // it.
        int e = errno;
        quiescent_attach();
        if (r < 0) {
            if (e != EINTR) return SocketCallError::from_errno(e);
            // An interrupted poll gives Python signal handlers a chance to run. If one raises, the
            // wait ends with that exception; otherwise it goes on with the same deadline.
            VoidResult sig = check_signals(vm);
            if (sig.is_err()) return SocketCallError::python(sig.take_err());
            continue;
        }
        if (r == 0) {
            // A full wait of the capped length does not prove that the deadline has passed, so the
            // loop goes back and measures again.
            if (ms == 2147483647) continue;
            return SocketCallError::timed_out();
        }
        // POLLNVAL means the descriptor is not open, so it is reported as EBADF. POLLERR and
        // POLLHUP count as ready, because the system call that follows then picks up the actual
        // error or end of stream.
        if (p.revents & POLLNVAL) return SocketCallError::from_errno(EBADF);
        return std::nullopt;
    }
}

// Calls sys.audit with the event name and args. If there is no sys module, or the lookup of audit
// fails, the event is dropped and the operation goes ahead. An exception raised by the call itself
// is returned, and callers must then give up before touching the socket.
VoidResult socket_audit(VirtualMachine& vm, const char* event, std::initializer_list<ObjectHeader*> args) {
    if (!vm.sys_module) return {};
    ObjResult hook = get_attr_str(vm, vm.sys_module, "audit");
    if (hook.is_err()) return {};
    OwnedRef name = new_str(event);
    // The event name takes slot 0, so args may hold at most seven objects. Nothing checks this, so
    // a longer event needs a larger array.
    ObjectHeader* argv[8] = {name.get()};
    size_t n = 1;
    for (ObjectHeader* a : args) argv[n++] = a;
    DZ_TRY(OwnedRef r, call_object(vm, hook.value(), argv, n));
    return {};
}

namespace {

OwnedRef none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// Leaves e moved from, so it is meant for the final return of a method.
PyErr call_error(VirtualMachine& vm, SocketCallError& e) { return socket_error_to_exception(vm, std::move(e)); }

// Sets or clears O_NONBLOCK; the errno of a failure, else 0.
int set_nonblocking(int fd, bool on) {
    // The current flags are read first so that other status flags survive, and the second fcntl is
    // skipped when O_NONBLOCK already has the wanted state.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0) return errno;
    int nf = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
    if (nf != fl && ::fcntl(fd, F_SETFL, nf) < 0) return errno;
    return 0;
}

// The descriptor argument of the constructor and of dup/close.
CallResult<int32_t> descriptor_arg(VirtualMachine& vm, ObjectHeader* o) {
    // Floats are turned away before the index conversion so that they get their own message.
    if (object_is_instance_of_type(o, vm.ctx->float_type))
        return new_type_error(vm, "integer argument expected, got float");
    ObjResult idx = to_index_int(vm, o);
    // Whatever the conversion raised is replaced by this fixed TypeError, including an exception
    // from a user's own __index__.
    if (idx.is_err()) return new_type_error(vm, "an integer is required");
    int32_t v;
    if (!int_value(idx.value()).get_i32(v))
        return new_overflow_error(vm, "Python int too large to convert to C int");
    return v;
}

// A signed 32-bit value of an int instance (absent: -1).
CallResult<int32_t> i32_or_absent(VirtualMachine& vm, ObjectHeader* o) {
    if (!o) return int32_t(-1);
    // Accepts int instances and does not try __index__, unlike descriptor_arg. The absent value -1
    // cannot be told apart from an explicit -1, and sock_init relies on that: family=-1 means the
    // same as leaving it out.
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    int32_t v;
    if (!int_value(o).get_i32(v)) return new_overflow_error(vm, "Python int too large to convert to C int");
    return v;
}

// Installs a descriptor with its attributes and the timeout mode.
VoidResult install_socket(VirtualMachine& vm, PySocket* s, int family, int type, int proto, int fd) {
    // Once this function is entered, the record owns fd even if a later step fails, because fd is
    // stored before the fcntl that can fail. Callers therefore must not close it on error; the
    // destructor or a later close does.
    s->family.store(family);
    // The creation flags are not part of the socket type, so type reads back as plain SOCK_STREAM
    // even when SOCK_STREAM | SOCK_NONBLOCK was asked for.
    s->kind.store(type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC));
    s->proto.store(proto);
    int old;
    {
        s->sock_lock.lock();
        old = s->sock;
        s->sock = fd;
        s->sock_lock.unlock();
    }
    // Running __init__ again on a live object replaces its descriptor, and the old one is closed
    // here, outside the lock. The comparison matters when the same descriptor is passed back as
    // fileno: closing it would kill the one just installed.
    if (old >= 0 && old != fd) ::close(old);
    // A type that asks for SOCK_NONBLOCK forces timeout 0.0 whatever the default is. A type read
    // back through SO_TYPE carries no such flag, so a descriptor adopted that way gets the default
    // timeout.
    double t = (type & SOCK_NONBLOCK) ? 0.0 : default_socket_timeout.load(std::memory_order_acquire);
    s->timeout.store(t);
    // Timed sockets are made non-blocking too, since their waiting is done in poll, where a
    // deadline can be kept. With a negative timeout the descriptor's flags stay as they came.
    if (t >= 0) {
        int e = set_nonblocking(fd, true);
        if (e) return os_error_from_errno(vm, e);
    }
    return {};
}

ObjResult sock_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // The arguments belong to sock_init, so construction drops them and yields a record without a
    // descriptor until __init__ runs.
    args.clear();
    DZ_CHECK(check_instance_class(vm, cls, socket_class()));
    OwnedRef dict;
    PyType* t = type_payload(cls);
    if (t->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    // Only an instance with a dict or of a heap type is handed to the collector; a plain socket
    // holds a descriptor and numbers, which cannot form a cycle.
    bool track = dict || t->is_heap();
    OwnedRef obj = alloc_emplace<PySocket>(OwnedRef::borrow(cls), std::move(dict));
    if (track) gc_track(obj.get());
    return obj;
}

VoidResult sock_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_TRY(PySocket * s, socket_self(vm, self));
    ArgBinder b(vm, args, CallDescription("socket"), 0, 4);
    OwnedRef fam_o = b.pos_or_kw("family");
    OwnedRef type_o = b.pos_or_kw("type");
    OwnedRef proto_o = b.pos_or_kw("proto");
    OwnedRef fileno_o = b.pos_or_kw("fileno");
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t family, i32_or_absent(vm, fam_o.get()));
    DZ_TRY(int32_t type, i32_or_absent(vm, type_o.get()));
    // All three values may still be -1 here, and the audit event below reports them like that,
    // before defaults or detection fill them in.
    DZ_TRY(int32_t proto, i32_or_absent(vm, proto_o.get()));
    {
        OwnedRef f = new_int_i32(family), ty = new_int_i32(type), p = new_int_i32(proto);
        DZ_CHECK(socket_audit(vm, "socket.__new__", {f.get(), ty.get(), p.get()}));
    }
    int fd;
    // An explicit fileno=None counts as not given and leads to a new socket. Otherwise the
    // descriptor is adopted, and missing attributes are asked of the kernel.
    if (fileno_o && fileno_o.get() != vm.ctx->none_value) {
        DZ_TRY(fd, descriptor_arg(vm, fileno_o.get()));
        if (fd < 0) return new_value_error(vm, "negative file descriptor");
        SockAddr a;
        a.len = sizeof a.storage;
        if (::getsockname(fd, a.sa(), &a.len) != 0) {
            int e = errno;
            // getsockname serves both to validate the descriptor and to find the family. Its
            // failure is tolerated when the caller named the family, except for EBADF and
            // ENOTSOCK, which show that fd is no usable socket at all.
            if (family == -1 || e == EBADF || e == ENOTSOCK) return os_error_from_errno(vm, e);
        } else if (family == -1) {
            family = a.storage.ss_family;
        }
        if (type == -1) {
            int v = 0;
            socklen_t l = sizeof v;
            if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &v, &l) != 0) return os_error_from_errno(vm, errno);
            // An explicit type is taken on trust and not compared with SO_TYPE; the same holds for
            // proto below.
            type = v;
        }
        if (proto == -1) {
            int v = 0;
            socklen_t l = sizeof v;
            if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &v, &l) != 0) return os_error_from_errno(vm, errno);
            proto = v;
        }
    } else {
        if (family == -1) family = AF_INET;
        if (type == -1) type = SOCK_STREAM;
        if (proto == -1) proto = 0;
        // SOCK_CLOEXEC is set in the same call as the creation, so there is no moment in which a
        // concurrent exec could inherit the descriptor. A type that already has SOCK_NONBLOCK
        // passes it on to the kernel as well.
        fd = ::socket(family, type | SOCK_CLOEXEC, proto);
        if (fd < 0) return os_error_from_errno(vm, errno);
    }
    return install_socket(vm, s, family, type, proto, fd);
}

ObjResult sock_repr(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySocket * s, socket_self(vm, o));
    return new_str("<socket object, fd=" + std::to_string(socket_current_fd(s)) +
                   ", family=" + std::to_string(s->family.load()) + ", type=" + std::to_string(s->kind.load()) +
                   ", proto=" + std::to_string(s->proto.load()) + ">");
}

// Takes the descriptor out of the record (-1 when there was none).
int32_t take_fd(PySocket* s) {
    // Reading and clearing happen under one exclusive lock, so of two threads closing at once one
    // gets the descriptor and the other gets -1. The one that gets it becomes responsible for
    // closing it.
    s->sock_lock.lock();
    int32_t fd = s->sock;
    s->sock = -1;
    s->sock_lock.unlock();
    return fd;
}

// Lets the finalizer be skipped for sockets that are already closed or detached; it has no side
// effects.
bool sock_del_needed(ObjectHeader* self) {
    PySocket* s = payload_of<PySocket>(self);
    return s && socket_current_fd(s) >= 0;
}

// Finalizer for a socket that was dropped while still open: warns, then closes. A failure of the
// warning is ignored, so turning warnings into errors does not stop the close.
VoidResult sock_del(VirtualMachine& vm, ObjectHeader* self) {
    PySocket* s = payload_of<PySocket>(self);
    if (!s || socket_current_fd(s) < 0) return {};
    std::string text = "<socket>";
    {
        // The repr is taken before take_fd so that the warning shows the real descriptor number
        // and not -1. If repr fails, which a subclass can cause, the fixed text stands in.
        ObjResult r = object_repr(vm, self);
        if (r.ok()) text = std::string(as_wtf8(r.value()));
    }
    (void)warn(vm, vm.ctx->exc_ResourceWarning, "unclosed " + text, 1);
    int fd = take_fd(s);
    if (fd >= 0) ::close(fd);
    return {};
}

// ---- methods ----------------------------------------------------------------------------

#define SOCK_SELF(n_least, n_most)                 \
    ArgBinder b(vm, args, d, n_least, n_most);    \
    OwnedRef self_o = b.required();

ObjResult m_close(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // SOCK_SELF declares the binder b and the reference self_o, and its counts include self, so
    // (1, 1) means a method without arguments.
    SOCK_SELF(1, 1);
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    // The record gives up the descriptor before close runs, so the socket counts as closed even
    // when close reports an error. Calling close a second time finds -1 and returns None.
    int fd = take_fd(s);
    // ECONNRESET is not raised, because it tells of the peer's reset and not of a failure to
    // release the descriptor.
    if (fd >= 0 && ::close(fd) != 0 && errno != ECONNRESET) return os_error_from_errno(vm, errno);
    return none_ref(vm);
}

ObjResult m_detach(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(1, 1);
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    // The caller now owns the descriptor, and neither the finalizer nor the destructor will close
    // it. A socket that was already closed gives -1.
    return new_int_i32(take_fd(s));
}

ObjResult m_fileno(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(1, 1);
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    return new_int_i32(socket_current_fd(s));
}

ObjResult m_gettimeout(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(1, 1);
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    double t = s->timeout.load();
    if (t >= 0) return new_float(t);
    return none_ref(vm);
}

ObjResult m_getblocking(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(1, 1);
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    // A socket with a timeout counts as blocking although its descriptor has O_NONBLOCK set: 2.5
    // and -1.0 both give True, and 0.0 gives False.
    return OwnedRef::borrow(s->timeout.load() == 0.0 ? vm.ctx->false_value : vm.ctx->true_value);
}

}  // namespace

// The timeout argument of settimeout and setdefaulttimeout: -1.0 for None.
CallResult<double> socket_timeout_arg(VirtualMachine& vm, ObjectHeader* o) {
    // Negative numbers are refused below, so -1.0 can stand for None without clashing with user
    // input.
    if (o == vm.ctx->none_value) return -1.0;
    DZ_TRY(OwnedRef f, to_float_object(vm, o));
    DZ_TRY(double t, object_as_double(vm, f.get()));
    if (std::isnan(t)) return new_value_error(vm, "Invalid value NaN (not a number)");
    // Zero and finite positive values pass; -1, -0.5 and infinity raise ValueError. NaN was caught
    // above because it needs its own message.
    if (!(t == 0.0 || (t > 0 && std::isfinite(t)))) return new_value_error(vm, "Timeout value out of range");
    return t;
}

namespace {

VoidResult apply_timeout(VirtualMachine& vm, PySocket* s, double t) {
    s->timeout.store(t);
    // The shared lock is held across fcntl so that take_fd cannot remove the descriptor in
    // between; otherwise the flags could land on an unrelated file that had been given the same
    // number.
    s->sock_lock.lock_shared();
    int fd = s->sock;
    // For 5.0 and 0.0 O_NONBLOCK is set, and for -1.0 it is cleared. The timeout is stored before
    // this check, so on a closed socket the new value stays although EBADF is raised.
    int e = fd < 0 ? EBADF : set_nonblocking(fd, t >= 0);
    s->sock_lock.unlock_shared();
    if (e) return os_error_from_errno(vm, e);
    return {};
}

ObjResult m_settimeout(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(2, 2);
    OwnedRef v = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    DZ_TRY(double t, socket_timeout_arg(vm, v.get()));
    DZ_CHECK(apply_timeout(vm, s, t));
    return none_ref(vm);
}

ObjResult m_setblocking(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(2, 2);
    OwnedRef v = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    // The flag must be an int, which includes bool; other truthy objects raise TypeError. Zero
    // maps to timeout 0.0 and anything else to -1.0, so setblocking(True) also removes an earlier
    // timeout.
    if (!is_int(v.get())) return new_downcast_type_error(vm, vm.ctx->int_type, v.get());
    DZ_CHECK(apply_timeout(vm, s, int_value(v.get()).is_zero() ? 0.0 : -1.0));
    return none_ref(vm);
}

ObjResult m_shutdown(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(2, 2);
    int32_t how = b.i32();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    // The range is checked before the descriptor, so a bad value on a closed socket gives
    // ValueError and not EBADF.
    if (how < 0 || how > 2) return new_value_error(vm, "`how` must be SHUT_RD, SHUT_WR, or SHUT_RDWR");
    int fd = socket_current_fd(s);
    if (fd < 0) return os_error_from_errno(vm, EBADF);
    if (::shutdown(fd, how) != 0) return os_error_from_errno(vm, errno);
    return none_ref(vm);
}

ObjResult m_listen(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(1, 2);
    OwnedRef bl = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    int32_t backlog = 128;
    if (bl) {
        DZ_TRY(backlog, i32_or_absent(vm, bl.get()));
        // A negative backlog is raised to 0 and not refused.
        if (backlog < 0) backlog = 0;
    }
    int fd = socket_current_fd(s);
    if (fd < 0) return os_error_from_errno(vm, EBADF);
    if (::listen(fd, backlog) != 0) return os_error_from_errno(vm, errno);
    return none_ref(vm);
}

ObjResult m_accept(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(1, 1);
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    SockAddr a;
    SocketCallError err;
    // accept4 with SOCK_CLOEXEC: the new descriptor never leaks into a
    // program started by exec.
    ssize_t nfd = run_blocking_socket_call(vm, s, Direction::Read, socket_deadline(s), [&](int fd) {
        // The kernel overwrites a.len with the real address length, so it is set back to the full
        // size on each attempt. Without that, a retry could cut the address short.
        a.len = sizeof a.storage;
        return ssize_t(::accept4(fd, a.sa(), &a.len, SOCK_CLOEXEC));
    }, err);
    if (nfd < 0) return call_error(vm, err);
    // Until the tuple is returned, nothing but the local nfd refers to the new descriptor, which
    // is why a failed address conversion has to close it by hand.
    ObjResult addr = socket_address_to_object(vm, a);
    if (addr.is_err()) {
        ::close(int(nfd));
        return addr.take_err();
    }
    return new_tuple_pair(new_int_i32(int32_t(nfd)), addr.take());
}

ObjResult m_bind(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(2, 2);
    OwnedRef addr_o = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    DZ_TRY(SockAddr a, socket_address_from_object(vm, s, addr_o.get(), "bind"));
    int fam = a.storage.ss_family;
    if (fam == AF_INET || fam == AF_INET6) {
        // The audit event gets the parsed address turned back into a tuple, not the caller's
        // object, and then just its first two items. An IPv6 address therefore appears as (host,
        // port), without flow info and scope.
        DZ_TRY(OwnedRef t, socket_address_to_object(vm, a));
        OwnedRef pair = new_tuple_pair(OwnedRef::borrow(tuple_item(t.get(), 0)), OwnedRef::borrow(tuple_item(t.get(), 1)));
        OwnedRef self_ref = OwnedRef::borrow(self_o.get());
        DZ_CHECK(socket_audit(vm, "socket.bind", {self_ref.get(), pair.get()}));
    }
    int fd = socket_current_fd(s);
    if (fd < 0) return os_error_from_errno(vm, EBADF);
    if (::bind(fd, a.sa(), a.len) != 0) return os_error_from_errno(vm, errno);
    return none_ref(vm);
}

// The connect procedure; nullopt on success.
std::optional<SocketCallError> do_connect(VirtualMachine& vm, PySocket* s, SockAddr& a) {
    // Starts the connection and, if it cannot finish at once, waits for it to become writable and
    // then asks for its result. connect is issued once: after EINTR or EINPROGRESS the attempt
    // goes on in the kernel, and a second call would report EALREADY or EISCONN instead.
    int fd = socket_current_fd(s);
    if (fd < 0) return SocketCallError::from_errno(EBADF);
    quiescent_detach();
    int r = ::connect(fd, a.sa(), a.len);
    int e = errno;
    quiescent_attach();
    if (r == 0) return std::nullopt;
    double t = s->timeout.load();
    if (e == EINTR) {
        VoidResult sig = check_signals(vm);
        if (sig.is_err()) return SocketCallError::python(sig.take_err());
        // A non-blocking socket must not wait, so it returns EINTR. With a timeout, or with none,
        // the code goes on to wait for the attempt already under way.
        if (t == 0.0) return SocketCallError::from_errno(EINTR);
    } else if (!(e == EINPROGRESS && t > 0)) {
        return SocketCallError::from_errno(e);
    }
    Deadline dl = socket_deadline(s);
    for (;;) {
        // The descriptor is read again on each round, so a close from another thread that happened
        // between waits ends the loop with EBADF.
        fd = socket_current_fd(s);
        if (fd < 0) return SocketCallError::from_errno(EBADF);
        if (auto w = wait_socket_ready(vm, fd, Direction::Write, dl)) return w;
        int soerr = 0;
        socklen_t l = sizeof soerr;
        // Writable means finished, not successful; SO_ERROR tells which, and reading it clears the
        // pending error. A refused connection, for example, arrives here as ECONNREFUSED.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &l) != 0) soerr = errno;
        if (soerr == 0) return std::nullopt;
        if (soerr == EINTR) {
            VoidResult sig = check_signals(vm);
            if (sig.is_err()) return SocketCallError::python(sig.take_err());
            continue;
        }
        // Retrying on these codes is allowed only under a deadline, which guarantees that the loop
        // ends.
        if (dl && (soerr == EWOULDBLOCK || soerr == EAGAIN)) continue;
        return SocketCallError::from_errno(soerr);
    }
}

ObjResult m_connect(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(2, 2);
    OwnedRef addr_o = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    // Parsing the address may fail, and this comes before the audit event and before any
    // connection attempt.
    DZ_TRY(SockAddr a, socket_address_from_object(vm, s, addr_o.get(), "connect"));
    if (a.storage.ss_family == AF_INET || a.storage.ss_family == AF_INET6) {
        OwnedRef self_ref = OwnedRef::borrow(self_o.get());
        DZ_CHECK(socket_audit(vm, "socket.connect", {self_ref.get(), addr_o.get()}));
    }
    if (auto e = do_connect(vm, s, a)) return call_error(vm, *e);
    return none_ref(vm);
}

ObjResult m_connect_ex(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(2, 2);
    OwnedRef addr_o = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    DZ_TRY(SockAddr a, socket_address_from_object(vm, s, addr_o.get(), "connect_ex"));
    if (a.storage.ss_family == AF_INET || a.storage.ss_family == AF_INET6) {
        OwnedRef self_ref = OwnedRef::borrow(self_o.get());
        DZ_CHECK(socket_audit(vm, "socket.connect", {self_ref.get(), addr_o.get()}));
    }
    // Only failures of the connection attempt become return values. A bad address or an audit hook
    // that raises still ends in an exception above.
    auto e = do_connect(vm, s, a);
    if (!e) return new_int_i32(0);
    switch (e->kind) {
    // A timeout has no errno of its own, so it is given as EWOULDBLOCK. An exception from a signal
    // handler cannot be expressed as a number and is raised.
    case SocketCallError::Kind::TimedOut: return new_int_i32(EWOULDBLOCK);
    case SocketCallError::Kind::Python: return PyErr(std::move(e->exc));
    default: return new_int_i32(e->err);
    }
}

ObjResult name_of(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool peer) {
    SOCK_SELF(1, 1);
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    int fd = socket_current_fd(s);
    if (fd < 0) return os_error_from_errno(vm, EBADF);
    SockAddr a;
    // The length goes in as the space available and comes back as the length of the address, so it
    // must be set before the call.
    a.len = sizeof a.storage;
    int r = peer ? ::getpeername(fd, a.sa(), &a.len) : ::getsockname(fd, a.sa(), &a.len);
    if (r != 0) return os_error_from_errno(vm, errno);
    return socket_address_to_object(vm, a);
}

ObjResult m_getsockname(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return name_of(vm, args, d, false);
}
ObjResult m_getpeername(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return name_of(vm, args, d, true);
}

// ---- data transfer ----------------------------------------------------------------------

// The bytes of a bytes-like argument, copied out so that no exporter lock
// is held while the call waits.
CallResult<std::string> data_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (is_bytes(o)) {
        PyBuffer view;
        // The view ends as soon as the copy is made. Later changes to a mutable argument therefore
        // do not affect what is sent, at the price of one copy per call.
        DZ_CHECK(get_contiguous_buffer(vm, o, pybuf::SIMPLE, view));
        std::string_view sv;
        view.contiguous_bytes(sv);
        std::string out(sv);
        view.end_borrow();
        return out;
    }
    PyBuffer view;
    VoidResult got = get_contiguous_buffer(vm, o, pybuf::SIMPLE, view);
    if (got.is_err()) {
        if (is_str(o) || true)
            return new_type_error(vm, "a bytes-like object is required, not '" + type_short_name(o->type_obj()) + "'");
    }
    std::string out;
    append_buffer_bytes(view, out);
    return out;
}

CallResult<int32_t> flags_arg(VirtualMachine& vm, ObjectHeader* o) {
    // A missing argument must become 0 here: the -1 that i32_or_absent gives for it would switch
    // on all flag bits.
    if (!o) return int32_t(0);
    return i32_or_absent(vm, o);
}

ObjResult m_send(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(2, 3);
    OwnedRef data_o = b.required();
    OwnedRef flags_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    DZ_TRY(std::string data, data_arg(vm, data_o.get()));
    DZ_TRY(int32_t flags, flags_arg(vm, flags_o.get()));
    SocketCallError err;
    ssize_t n = run_blocking_socket_call(vm, s, Direction::Write, socket_deadline(s), [&](int fd) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, which becomes an exception,
        // instead of a SIGPIPE that could end the process. The result may be smaller than the
        // data, and the caller has to send the rest.
        return ::send(fd, data.data(), data.size(), flags | MSG_NOSIGNAL);
    }, err);
    if (n < 0) return call_error(vm, err);
    return int_from_i64(n);
}

ObjResult m_sendall(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(2, 3);
    OwnedRef data_o = b.required();
    OwnedRef flags_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    DZ_TRY(std::string data, data_arg(vm, data_o.get()));
    DZ_TRY(int32_t flags, flags_arg(vm, flags_o.get()));
    // One deadline for the whole transfer.
    Deadline dl = socket_deadline(s);
    size_t sent = 0;
    // Each round sends what is left: of 10 bytes, if the first call takes 4, the next starts at
    // offset 4 with size 6. Empty data skips the loop and returns None without touching the
    // descriptor, even on a closed socket.
    while (sent < data.size()) {
        // Checked between partial sends, so a peer that drains slowly but steadily cannot stretch
        // the transfer past the deadline.
        if (dl && std::chrono::steady_clock::now() >= *dl) return new_socket_timeout_error(vm);
        SocketCallError err;
        ssize_t n = run_blocking_socket_call(vm, s, Direction::Write, dl, [&](int fd) {
            return ::send(fd, data.data() + sent, data.size() - sent, flags | MSG_NOSIGNAL);
        }, err);
        // The count of bytes already sent is lost with the exception, so after a failure the
        // caller cannot tell how much went out.
        if (n < 0) return call_error(vm, err);
        sent += size_t(n);
        // Signal handlers get a turn between chunks, so a long transfer can be broken off even if
        // no single call is interrupted.
        DZ_CHECK(check_signals(vm));
    }
    return none_ref(vm);
}

ObjResult m_sendto(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(3, 4);
    OwnedRef data_o = b.required();
    OwnedRef second = b.required();
    OwnedRef third = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    DZ_TRY(std::string data, data_arg(vm, data_o.get()));
    int32_t flags = 0;
    ObjectHeader* addr_o = second.get();
    // With two arguments the second is the address. With three, as in sendto(data, 0, addr), the
    // second is the flags and the address moves to third place.
    if (third) {
        ObjResult idx = to_index_int(vm, second.get());
        if (idx.is_err()) return new_type_error(vm, "an integer is required");
        if (!int_value(idx.value()).get_i32(flags))
            return new_overflow_error(vm, "Python int too large to convert to C int");
        addr_o = third.get();
    }
    DZ_TRY(SockAddr a, socket_address_from_object(vm, s, addr_o, "sendto"));
    {
        OwnedRef self_ref = OwnedRef::borrow(self_o.get());
        DZ_CHECK(socket_audit(vm, "socket.sendto", {self_ref.get(), addr_o}));
    }
    SocketCallError err;
    ssize_t n = run_blocking_socket_call(vm, s, Direction::Write, socket_deadline(s), [&](int fd) {
        return ::sendto(fd, data.data(), data.size(), flags | MSG_NOSIGNAL, a.sa(), a.len);
    }, err);
    if (n < 0) return call_error(vm, err);
    return int_from_i64(n);
}

// A receive size: an int through __index__ as an unsigned 32-bit value;
// above 2**31-1 it cannot be reserved on the 32-bit target.
CallResult<size_t> recv_size_arg(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(OwnedRef i, to_index_int(vm, o));
    const BigInt& v = int_value(i.get());
    // Three ranges fail differently: -1 raises OverflowError, 2147483648 to 4294967295 raise
    // MemoryError, and 4294967296 or more raises OverflowError again.
    if (v.is_negative()) return new_overflow_error(vm, "can't convert negative int to unsigned");
    int64_t x;
    if (!int_to_i64(i.get(), x) || x > int64_t(UINT32_MAX))
        return new_overflow_error(vm, "Python int too large to convert to C unsigned long");
    if (x > INT32_MAX) return new_memory_error(vm);
    return size_t(x);
}

CallResult<std::string> reserve(VirtualMachine& vm, size_t n) {
    std::string buf;
    try {
        // Despite the name, the string gets its full size and not just capacity, because the
        // receive calls write through data() up to size(). A failed allocation becomes a
        // MemoryError and does not escape as a C++ exception.
        buf.resize(n);
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    return buf;
}

ObjResult m_recv(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(2, 3);
    OwnedRef size_o = b.required();
    OwnedRef flags_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    DZ_TRY(size_t size, recv_size_arg(vm, size_o.get()));
    DZ_TRY(int32_t flags, flags_arg(vm, flags_o.get()));
    DZ_TRY(std::string buf, reserve(vm, size));
    SocketCallError err;
    ssize_t n = run_blocking_socket_call(vm, s, Direction::Read, socket_deadline(s), [&](int fd) {
        return ::recv(fd, buf.data(), buf.size(), flags);
    }, err);
    if (n < 0) return call_error(vm, err);
    // Cuts the buffer to what arrived. Zero bytes give an empty bytes object, which on a stream
    // socket tells that the peer has finished sending.
    buf.resize(size_t(n));
    return new_bytes(std::move(buf));
}

ObjResult m_recvfrom(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(2, 3);
    OwnedRef size_o = b.required();
    OwnedRef flags_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    DZ_TRY(int64_t size, int_to_native_int(vm, size_o.get()));
    // A negative size is a ValueError here, while recv reports it as OverflowError.
    if (size < 0) return new_value_error(vm, "negative buffersize in recvfrom");
    DZ_TRY(int32_t flags, flags_arg(vm, flags_o.get()));
    DZ_TRY(std::string buf, reserve(vm, size_t(size)));
    SockAddr a;
    SocketCallError err;
    ssize_t n = run_blocking_socket_call(vm, s, Direction::Read, socket_deadline(s), [&](int fd) {
        // The address length is reset on each attempt because the kernel overwrites it.
        a.len = sizeof a.storage;
        return ::recvfrom(fd, buf.data(), buf.size(), flags, a.sa(), &a.len);
    }, err);
    if (n < 0) return call_error(vm, err);
    buf.resize(size_t(n));
    DZ_TRY(OwnedRef addr, socket_address_to_object(vm, a));
    return new_tuple_pair(new_bytes(std::move(buf)), std::move(addr));
}

// The writable length of a buffer argument (the view stays held).
CallResult<size_t> writable_len(VirtualMachine& vm, ObjectHeader* o, PyBuffer& view, const char* fn) {
    // The conversion error is replaced by one that names the calling method and the type of the
    // argument.
    if (get_contiguous_buffer(vm, o, pybuf::WRITABLE, view).is_err())
        return new_type_error(vm, std::string(fn) + "() argument 1 must be read-write bytes-like object, not " +
                                      type_short_name(o->type_obj()));
    return size_t(view.desc.len);
}

// Shared body of recv_into and recvfrom_into. Data is received into a temporary string and copied
// to the caller's buffer after the wait, so the buffer's bytes are not accessed while the call
// blocks.
ObjResult recv_into_impl(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool from) {
    SOCK_SELF(2, 4);
    OwnedRef buf_o = b.required();
    OwnedRef nbytes_o = b.optional();
    OwnedRef flags_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    PyBuffer view;
    DZ_TRY(size_t len, writable_len(vm, buf_o.get(), view, from ? "recvfrom_into" : "recv_into"));
    size_t count = len;
    if (nbytes_o) {
        DZ_TRY(int64_t nb, int_to_native_int(vm, nbytes_o.get()));
        if (nb < 0)
            return new_value_error(vm, from ? "negative buffersize in recvfrom_into" : "negative buffersize in recv_into");
        // The two methods treat a too large nbytes differently. For a buffer of 100 bytes and
        // nbytes=200, recvfrom_into raises ValueError while recv_into quietly receives at most
        // 100; nbytes=30 limits both to 30.
        if (from && size_t(nb) > len) return new_value_error(vm, "nbytes is greater than the length of the buffer");
        // 0 means "as much as the buffer holds", as when nbytes is left out.
        if (nb != 0 && size_t(nb) < count) count = size_t(nb);
    }
    DZ_TRY(int32_t flags, flags_arg(vm, flags_o.get()));
    DZ_TRY(std::string tmp, reserve(vm, count));
    SockAddr a;
    SocketCallError err;
    ssize_t n;
    // With no room, recv_into returns 0 without a system call. recvfrom_into still makes the call,
    // since it also has to deliver the sender's address.
    if (count == 0 && !from) {
        n = 0;
    } else {
        n = run_blocking_socket_call(vm, s, Direction::Read, socket_deadline(s), [&](int fd) {
            a.len = sizeof a.storage;
            return from ? ::recvfrom(fd, tmp.data(), tmp.size(), flags, a.sa(), &a.len)
                        : ::recv(fd, tmp.data(), tmp.size(), flags);
        }, err);
    }
    if (n < 0) return call_error(vm, err);
    if (n > 0) {
        size_t total = 0;
        char* base = view.methods->obj_bytes_mut(view, &total);
        // The view may start inside its exporter's storage, so the offset is added to the base. n
        // cannot exceed count, which was capped at the view's length.
        if (base) std::memcpy(base + view.desc.offset, tmp.data(), size_t(n));
        view.end_borrow();
    }
    if (!from) return int_from_i64(n);
    DZ_TRY(OwnedRef addr, socket_address_to_object(vm, a));
    return new_tuple_pair(int_from_i64(n), std::move(addr));
}

ObjResult m_recv_into(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return recv_into_impl(vm, args, d, false);
}
ObjResult m_recvfrom_into(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return recv_into_impl(vm, args, d, true);
}

// ---- options -----------------------------------------------------------------------------

ObjResult m_setsockopt(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(4, 5);
    int32_t level = b.i32();
    int32_t opt = b.i32();
    OwnedRef value = b.required();
    OwnedRef optlen_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    // The value: None (only with optlen), a bytes-like object, or an int
    // that fits 32 bits.
    bool has_value = value.get() != vm.ctx->none_value;
    std::string data;
    if (has_value) {
        PyBuffer view;
        // The buffer interface is tried first and its failure is not an error yet; an int is the
        // second choice.
        if (!get_contiguous_buffer(vm, value.get(), pybuf::SIMPLE, view).is_err()) {
            append_buffer_bytes(view, data);
        } else {
            int32_t v;
            if (!is_int(value.get()) || !int_value(value.get()).get_i32(v))
                return new_type_error(vm, "unexpected type " + type_short_name(value->type_obj()));
            // An int is passed as the four bytes of its native representation, the form in which
            // integer options are expected.
            data.assign(reinterpret_cast<const char*>(&v), sizeof v);
        }
    }
    uint32_t optlen = 0;
    if (optlen_o) {
        if (!is_int(optlen_o.get())) return new_downcast_type_error(vm, vm.ctx->int_type, optlen_o.get());
        if (int_value(optlen_o.get()).is_negative())
            return new_overflow_error(vm, "can't convert negative number to unsigned");
        DZ_TRY(optlen, int_to_unsigned_narrow(vm, int_value(optlen_o.get())));
    }
    int fd = socket_current_fd(s);
    // The closed check comes before the check on value and optlen, so a closed socket reports
    // EBADF even when that combination is wrong.
    if (fd < 0) return os_error_from_errno(vm, EBADF);
    // Exactly one of the two must be present: a value without optlen, or None with optlen. Equal
    // truth values mean both or neither.
    if (has_value == bool(optlen_o)) return new_type_error(vm, "expected the value arg xor the optlen arg");
    // With None the kernel gets a null pointer and the bare length, for options that take their
    // meaning from the length alone.
    int r = has_value ? ::setsockopt(fd, level, opt, data.data(), socklen_t(data.size()))
                      : ::setsockopt(fd, level, opt, nullptr, optlen);
    if (r != 0) return os_error_from_errno(vm, errno);
    return none_ref(vm);
}

ObjResult m_getsockopt(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SOCK_SELF(3, 4);
    int32_t level = b.i32();
    int32_t opt = b.i32();
    OwnedRef buflen_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    int32_t buflen = 0;
    if (buflen_o) {
        DZ_TRY(buflen, i32_or_absent(vm, buflen_o.get()));
    }
    int fd = socket_current_fd(s);
    if (fd < 0) return os_error_from_errno(vm, EBADF);
    // The buffer size selects the form of the result: 0 or no argument reads the option as an int,
    // 1 to 1024 returns raw bytes, and any other size raises OSError.
    if (buflen == 0) {
        int v = 0;
        socklen_t l = sizeof v;
        if (::getsockopt(fd, level, opt, &v, &l) != 0) return os_error_from_errno(vm, errno);
        return new_int_i32(v);
    }
    if (buflen < 0 || buflen > 1024) return new_exception_msg(vm, vm.ctx->exc_OSError, "getsockopt buflen out of range");
    std::string buf(size_t(buflen), '\0');
    socklen_t l = socklen_t(buflen);
    if (::getsockopt(fd, level, opt, buf.data(), &l) != 0) return os_error_from_errno(vm, errno);
    // The kernel reports how many bytes it filled in; the unused tail of zeros is cut off so that
    // the result has just the option's data.
    if (l < socklen_t(buflen)) buf.resize(l);
    return new_bytes(std::move(buf));
}

// ---- properties ----------------------------------------------------------------------------

ObjResult p_family(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySocket * s, socket_self(vm, o));
    return new_int_i32(s->family.load());
}
ObjResult p_type(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySocket * s, socket_self(vm, o));
    // Gives the type without the creation flags, since install_socket removed them.
    return new_int_i32(s->kind.load());
}
ObjResult p_proto(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySocket * s, socket_self(vm, o));
    return new_int_i32(s->proto.load());
}
ObjResult p_timeout(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySocket * s, socket_self(vm, o));
    double t = s->timeout.load();
    // Uses the same rule as gettimeout: a negative stored value reads as None, and 0.0 stays a
    // float.
    if (t >= 0) return new_float(t);
    return none_ref(vm);
}

constexpr uint32_t kFast = methflags::METHOD | methflags::FASTCALL;

}  // namespace
// Declared outside the unnamed namespace on purpose: inside it they would be distinct functions
// with internal linkage, and the table below would not bind to these definitions.
ObjResult socket_sendmsg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult socket_recvmsg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult socket_sendmsg_afalg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
namespace {

// The class record keeps a pointer to this table, so it needs static storage. Sizes come from
// std::size, so adding a method takes one new row. The accept entry has a leading underscore
// because it returns a bare descriptor number and not a socket object.
const PyMethodDef kSocketMethods[] = {
    {"_accept", &m_accept, kFast, "_accept($self, /)\n--\n\n_accept() -> (integer, address info)"},
    {"bind", &m_bind, kFast, "bind($self, address, /)\n--\n\nBind the socket to a local address."},
    {"close", &m_close, kFast, "close($self, /)\n--\n\nClose the socket.  It cannot be used after this call."},
    {"connect", &m_connect, kFast, "connect($self, address, /)\n--\n\nConnect the socket to a remote address."},
    {"connect_ex", &m_connect_ex, kFast,
     "connect_ex($self, address, /)\n--\n\nThis is like connect(address), but returns an error code instead of raising an exception."},
    {"detach", &m_detach, kFast, "detach($self, /)\n--\n\nClose the socket object without closing the underlying file descriptor."},
    {"fileno", &m_fileno, kFast, "fileno($self, /)\n--\n\nReturn the integer file descriptor of the socket."},
    {"getpeername", &m_getpeername, kFast, "getpeername($self, /)\n--\n\nReturn the address of the remote endpoint."},
    {"getsockname", &m_getsockname, kFast, "getsockname($self, /)\n--\n\nReturn the address of the local endpoint."},
    {"getsockopt", &m_getsockopt, kFast, "getsockopt($self, level, option, buffersize=0, /)\n--\n\nGet a socket option."},
    {"setsockopt", &m_setsockopt, kFast, "setsockopt($self, level, option, value, optlen=None, /)\n--\n\nSet a socket option."},
    {"gettimeout", &m_gettimeout, kFast, "gettimeout($self, /)\n--\n\nReturns the timeout in seconds (float) associated with socket operations."},
    {"settimeout", &m_settimeout, kFast, "settimeout($self, timeout, /)\n--\n\nSet a timeout on socket operations."},
    {"getblocking", &m_getblocking, kFast, "getblocking($self, /)\n--\n\nReturns True if socket is in blocking mode, or False if it is in non-blocking mode."},
    {"setblocking", &m_setblocking, kFast, "setblocking($self, flag, /)\n--\n\nSet the socket to blocking (flag is true) or non-blocking (false)."},
    {"listen", &m_listen, kFast, "listen($self, backlog=128, /)\n--\n\nEnable a server to accept connections."},
    {"recv", &m_recv, kFast, "recv($self, bufsize, flags=0, /)\n--\n\nReceive up to buffersize bytes from the socket."},
    {"recv_into", &m_recv_into, kFast, "recv_into($self, buffer, nbytes=0, flags=0, /)\n--\n\nA version of recv() that stores its data into a buffer rather than creating a new string."},
    {"recvfrom", &m_recvfrom, kFast, "recvfrom($self, bufsize, flags=0, /)\n--\n\nLike recv(buffersize, flags) but also return the sender's address info."},
    {"recvfrom_into", &m_recvfrom_into, kFast, "recvfrom_into($self, buffer, nbytes=0, flags=0, /)\n--\n\nLike recv_into(buffer[, nbytes[, flags]]) but also return the sender's address info."},
    {"sendmsg", &socket_sendmsg, kFast, "sendmsg($self, buffers, ancdata=(), flags=0, address=None, /)\n--\n\n"},
    {"recvmsg", &socket_recvmsg, kFast,
     "recvmsg($self, bufsize, ancbufsize=0, flags=0, /)\n--\n\nrecvmsg(bufsize[, ancbufsize[, flags]]) -> (data, ancdata, msg_flags, address)\n\nReceive normal data and ancillary data from the socket."},
    {"sendmsg_afalg", &socket_sendmsg_afalg, kFast | methflags::KEYWORDS,
     "sendmsg_afalg([msg], *, op[, iv[, assoclen[, flags]]]) -> int\n\nSet operation mode and target IV for an AF_ALG socket."},
    {"send", &m_send, kFast, "send($self, data, flags=0, /)\n--\n\nSend a data string to the socket."},
    {"sendall", &m_sendall, kFast, "sendall($self, data, flags=0, /)\n--\n\nSend a data string to the socket."},
    {"sendto", &m_sendto, kFast, "sendto($self, data, [flags,] address, /)\n--\n\nLike send(data, flags) but allows specifying the destination address."},
    {"shutdown", &m_shutdown, kFast, "shutdown($self, flag, /)\n--\n\nShut down the reading side of the socket (flag == SHUT_RD), the writing side of the socket (flag == SHUT_WR), or both ends (flag == SHUT_RDWR)."},
};

// Fills the slot record, creates the class on top of object, adds the properties and then finishes
// the type. It must not call socket_class, directly or indirectly, because that would re-enter the
// initialization of the static that is waiting for this result.
ObjectHeader* make_socket_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_socket.socket";
    rec.doc =
        "socket(family=AF_INET, type=SOCK_STREAM, proto=0) -> socket object\n"
        "socket(family=-1, type=-1, proto=-1, fileno=None) -> socket object\n\n"
        "Open a socket of the given type.";
    // BASETYPE permits subclasses, which is why sock_new has to handle an instance dict and heap
    // types.
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PySocket);
    rec.tp_new = &sock_new;
    rec.tp_init = &sock_init;
    rec.tp_repr = &sock_repr;
    rec.tp_del = &sock_del;
    rec.tp_del_needed = &sock_del_needed;
    rec.methods = kSocketMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kSocketMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "family", &p_family, nullptr, "the socket family");
    add_property(cls, "type", &p_type, nullptr, "the socket type");
    add_property(cls, "proto", &p_proto, nullptr, "the socket protocol");
    add_property(cls, "timeout", &p_timeout, nullptr);
    finish_type_init(cls, "_socket");
    return cls;
}

}  // namespace

ObjectHeader* socket_class() {
    // A function-local static is built on first use, once, even when several threads arrive
    // together, and later calls return the same class.
    static ObjectHeader* const cls = make_socket_class();
    return cls;
}

ObjResult socket_from_fd(VirtualMachine& vm, int family, int type, int proto, int fd) {
    ObjectHeader* cls = socket_class();
    // Builds the object directly, without sock_new and sock_init, so there is no instance dict, no
    // collector tracking and no audit event.
    OwnedRef obj = alloc_emplace<PySocket>(OwnedRef::borrow(cls), OwnedRef());
    PySocket* s = payload_unchecked<PySocket>(obj.get());
    // fd belongs to the new object from here on. If install_socket fails, releasing obj closes the
    // descriptor, so the caller must not close it again.
    DZ_CHECK(install_socket(vm, s, family, type, proto, fd));
    return obj;
}

}  // namespace dz
