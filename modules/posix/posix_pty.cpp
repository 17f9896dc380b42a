// openpty: a new pseudo-terminal pair, both ends close-on-exec.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>

#include "modules/posix/os_call.h"
#include "modules/posix/posix_internal.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"

namespace dz {

namespace {

// Sets FD_CLOEXEC unless it is set already; false with errno on failure.
bool make_non_inheritable(int fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return false;
    if (flags & FD_CLOEXEC) return true;
    return ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

}  // namespace

DZ_POSIX_FN(openpty) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    DZ_CHECK(b.finish());
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return os_error_from_errno(vm, errno);
    if (!make_non_inheritable(master) || !make_non_inheritable(slave)) {
        int err = errno;
        ::close(master);
        ::close(slave);
        return os_error_from_errno(vm, err);
    }
    return new_tuple_pair(new_int_i32(master), new_int_i32(slave));
}

}  // namespace dz
