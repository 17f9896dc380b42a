// Conventions shared by the functions of the posix module: path arguments
// (str, bytes, path-like objects, descriptors), dir_fd and follow_symlinks
// keywords, names read back from the operating system, and OSError values
// built from errno with the right subclass and filenames.
#pragma once
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/object/result.h"
#include "runtime/signals/signals.h"

namespace dz {

struct VirtualMachine;

// How names read from the operating system come back: str or bytes.
enum class PathMode : uint8_t { String, Bytes };

// A converted path: its operating-system bytes (no NUL) and the str/bytes
// object the caller gave (null when the path was made here, e.g. ".").
struct PathArgument {
    std::string bytes;
    OwnedRef origin;
    PathMode mode() const;
};

// A path or a descriptor.
struct PathOrFd {
    bool is_fd = false;
    int32_t fd = -1;
    PathArgument path;
};

// Names used in conversion error messages: "<func>: " prefix (empty for
// null) and the argument name.
struct PathConverter {
    const char* function = nullptr;
    const char* argument = "path";
};

// The AT_FDCWD value of Linux.
constexpr int32_t kAtFdcwd = -100;

// str/bytes/os.PathLike to a PathArgument.
CallResult<PathArgument> os_path_arg(VirtualMachine& vm, ObjectHeader* o,
                                     const PathConverter& conv = {}, bool allow_fd = false);
// An int (through __index__) is a descriptor; anything else a path.
CallResult<PathOrFd> path_or_fd_arg(VirtualMachine& vm, ObjectHeader* o);
// A descriptor argument: int through __index__, bool warned about, 32-bit
// signed, -1 refused with EBADF.
CallResult<int32_t> fd_arg(VirtualMachine& vm, ObjectHeader* o);
// The keyword dir_fd (null: absent).
CallResult<int32_t> dir_fd_arg(VirtualMachine& vm, ObjectHeader* o);
// The keyword follow_symlinks (null: absent, true).
CallResult<bool> follow_symlinks_arg(VirtualMachine& vm, ObjectHeader* o);
// RuntimeWarning "bool is used as a file descriptor" when o is a bool.
VoidResult warn_bool_fd(VirtualMachine& vm, ObjectHeader* o);

// The filesystem encoding: str text (WTF-8) to bytes, with lone surrogates
// U+DC80..U+DCFF turned back into the bytes they escape. Other surrogates
// give the codec's UnicodeEncodeError.
CallResult<std::string> fs_encode_str(VirtualMachine& vm, ObjectHeader* s);
// Bytes to str: UTF-8, with every undecodable byte b as U+DC00+b.
OwnedRef fsdecode_bytes(std::string_view bytes);
// bytes for PathMode::Bytes, else fsdecode_bytes.
OwnedRef os_bytes_to_output(PathMode mode, std::string_view bytes);

// The object naming a path in an error.
OwnedRef os_path_filename(const PathArgument& p);
OwnedRef path_or_fd_filename(const PathOrFd& p);

// OSError (subclass chosen by errno) with errno, strerror(errno) and the
// filenames (null: None).
PyErr os_error_from_errno(VirtualMachine& vm, int err, ObjectHeader* filename = nullptr,
                          ObjectHeader* filename2 = nullptr);
inline PyErr os_error_with_path(VirtualMachine& vm, int err, const PathArgument& p) {
    OwnedRef f = os_path_filename(p);
    return os_error_from_errno(vm, err, f.get());
}
inline PyErr os_error_with_path(VirtualMachine& vm, int err, const PathOrFd& p) {
    OwnedRef f = path_or_fd_filename(p);
    return os_error_from_errno(vm, err, f.get());
}
// ValueError "embedded null character".
PyErr new_embedded_null_error(VirtualMachine& vm);

// The process environment's lock: readers of the environment (getenv, and
// the C library's time-zone code that reads TZ) share it; putenv and unsetenv
// hold it alone.
class RwLock;
RwLock& environ_lock();

// Services pending signals (for calls that retry by hand).
VoidResult retry_check_signals(VirtualMachine& vm);

}  // namespace dz
