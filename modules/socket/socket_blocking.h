// The blocking-call pattern of socket calls (included by socket_internal.h).
#pragma once
#include "runtime/object/alloc.h"
#include "runtime/signals/signals.h"

namespace dz {

// Repeats one system call until it succeeds, fails for good or runs out of time. The descriptor is
// read again before each wait and each attempt, so a socket found closed ends with EBADF. The
// deadline is a fixed point in time, so repeated rounds do not lengthen the total wait.
template <class F>
ssize_t run_blocking_socket_call(VirtualMachine& vm, PySocket* s, Direction dir, const Deadline& dl, F&& call,
                                 SocketCallError& err) {
    for (;;) {
        if (dl) {
            int fd = socket_current_fd(s);
            if (fd < 0) {
                err = SocketCallError::from_errno(EBADF);
                return -1;
            }
            if (auto w = wait_socket_ready(vm, fd, dir, dl)) {
                err = std::move(*w);
                return -1;
            }
        }
        for (;;) {
            int fd = socket_current_fd(s);
            if (fd < 0) {
                err = SocketCallError::from_errno(EBADF);
                return -1;
            }
            quiescent_detach();
            ssize_t r = call(fd);
            // Saved before attaching again, which may change errno.
            int e = errno;
            quiescent_attach();
            if (r >= 0) return r;
            if (e == EINTR) {
                VoidResult sig = check_signals(vm);
                if (sig.is_err()) {
                    err = SocketCallError::python(sig.take_err());
                    return -1;
                }
                continue;
            }
            // Leaves the inner loop for another wait: readiness can be gone by the time of the
            // call. Without a deadline, EAGAIN is returned to the caller as an error.
            if (dl && (e == EWOULDBLOCK || e == EAGAIN)) break;
            err = SocketCallError::from_errno(e);
            return -1;
        }
    }
}

}  // namespace dz
