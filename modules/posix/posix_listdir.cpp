// listdir: the names of a directory, by path or by descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "modules/posix/os_call.h"
#include "modules/posix/posix_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"

namespace dz {

namespace {

bool is_dot_or_dotdot(const char* n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

// Every name of the stream but "." and "..", in listing order; the stream
// is closed in every case. False with the errno of a read error.
bool read_names(DIR* dir, std::vector<std::string>& out, int& err) {
    for (;;) {
        errno = 0;
        struct dirent64* e = ::readdir64(dir);
        if (!e) {
            err = errno;
            ::closedir(dir);
            return err == 0;
        }
        if (!is_dot_or_dotdot(e->d_name)) out.emplace_back(e->d_name);
    }
}

}  // namespace

// The optional path of scandir and listdir: omitted or None is ".".
CallResult<PathOrFd> optional_dir_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    b.skip();
    OwnedRef path = b.optional();
    DZ_CHECK(b.finish());
    if (!path || path.get() == vm.ctx->none_value) {
        PathOrFd dot;
        dot.path.bytes = ".";
        return dot;
    }
    return path_or_fd_arg(vm, path.get());
}

DZ_POSIX_FN(listdir) {
    DZ_TRY(PathOrFd target, optional_dir_arg(vm, args, d));
    std::vector<std::string> names;
    int err = 0;
    PathMode mode = PathMode::String;
    if (target.is_fd) {
        int dup = ::fcntl(target.fd, F_DUPFD_CLOEXEC, 0);
        if (dup < 0) return os_error_from_errno(vm, errno);
        DIR* dir = ::fdopendir(dup);
        if (!dir) {
            err = errno;
            ::close(dup);
            return os_error_from_errno(vm, err);
        }
        if (!read_names(dir, names, err)) return os_error_from_errno(vm, err);
    } else {
        DIR* dir = ::opendir(target.path.bytes.c_str());
        if (!dir) return os_error_with_path(vm, errno, target);
        if (!read_names(dir, names, err)) return os_error_with_path(vm, err, target);
        mode = target.path.mode();
    }
    std::vector<OwnedRef> items;
    items.reserve(names.size());
    for (const std::string& n : names) items.push_back(os_bytes_to_output(mode, n));
    return new_list_object(std::move(items));
}

}  // namespace dz
