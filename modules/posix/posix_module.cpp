// The posix module: its method table and its exec step (classes, constants,
// environ, the supports_* sets and error).
#include "modules/posix/posix_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "modules/posix/os_call.h"
#include "modules/posix/posix_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/sync/locks.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"

// Builds the posix module: a table of Python-callable functions, tables of integer constants, and
// an exec step that fills a module object with everything that is not a function. The module
// definition at the end ties the method table to posix_exec, which adds classes, constants,
// environ, the name dicts, the three supports_* sets and error, in that order. The supports_* sets
// are filled by looking functions up on the module itself, so the methods must already be
// attributes when the exec step runs. Failures in building environ or the sets go back to the
// caller as an error result, while a failed attribute assignment ends the interpreter.
extern char** environ;

namespace dz {

namespace {

// Short names for the call conventions, to keep the table rows readable. kFK joins two flag bits,
// so a row with it takes the fast calling form and keyword arguments together. A row's flag has to
// fit the way its function binds arguments: the kN rows are the ones whose signature text shows
// empty parentheses, and chmod or utime need kFK for their keywords.
constexpr uint32_t kO = methflags::O, kN = methflags::NOARGS, kF = methflags::FASTCALL,
                   kFK = methflags::FASTCALL | methflags::KEYWORDS;

// Reports that no input hook is installed: there is no state to query, so the answer is constantly
// False. It is the one table function whose body sits in this file, and it still binds its
// arguments, so that a wrong call raises an error instead of being answered.
ObjResult posix__is_inputhook_installed(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The bounds count the leading argument that skip passes over, so 1 to 1 means no argument of
    // the caller's own. Compare listdir's binder, where 1 to 2 leaves room for one optional path.
    ArgBinder b(vm, args, d, 1, 1);
    b.skip();
    // A binding error leaves the function here, ahead of the result.
    DZ_CHECK(b.finish());
    // False is a shared object owned by the context, so it is passed on through borrow and not
    // created for the call.
    return OwnedRef::borrow(vm.ctx->false_value);
}

// The body of the posix_spawn and posix_spawnp docs; they differ in how
// they spell true.
#define DZ_SPAWN_DOC(T)                                                               \
    "Execute the program specified by path in a new process.\n\n  path\n    Path of executable file.\n" \
    "  argv\n    Tuple or list of strings.\n  env\n    Dictionary of strings mapping to strings.\n" \
    "  file_actions\n    A sequence of file action tuples.\n"                             \
    "  setpgroup\n    The pgroup to use with the POSIX_SPAWN_SETPGROUP flag.\n"       \
    "  resetids\n    If the value is `" T "` the POSIX_SPAWN_RESETIDS will be activated.\n" \
    "  setsid\n    If the value is `" T "` the POSIX_SPAWN_SETSID or POSIX_SPAWN_SETSID_NP\n" \
    "    will be activated.\n"                                                       \
    "  setsigmask\n    The sigmask to use with the POSIX_SPAWN_SETSIGMASK flag.\n"    \
    "  setsigdef\n    The sigmask to use with the POSIX_SPAWN_SETSIGDEF flag.\n"      \
    "  scheduler\n    A tuple with the scheduler policy (optional) and parameters."

// The functions of the module; a row holds the Python name, the C++ function, the call flags and
// the docstring. Several names may share a function: fstat and stat, unlink and remove, fstatvfs
// and statvfs. WSTOPSIG shares posix_WEXITSTATUS because on Linux both values sit in bits 8 to 15
// of a wait status; a child stopped by signal 19 has status 0x137f, and those bits give 0x13,
// which is 19. Names listed in kSupport must keep a row here, or the import fails.
const PyMethodDef kPosixMethods[] = {
    {"close", &posix_close, kO, "close(fd, /)\n--\n\nClose a file descriptor."},
    {"open", &posix_open, kO,
     "open(args, /)\n--\n\nOpen a file for low level IO.  Returns a file descriptor (integer)."},
    {"fsync", &posix_fsync, kO, "fsync(fd, /)\n--\n\nForce write of fd to disk."},
    {"read", &posix_read, kF, "read(fd, length, /)\n--\n\nRead from a file descriptor.  Returns a bytes object."},
    {"write", &posix_write, kF, "write(fd, data, /)\n--\n\nWrite a bytes object to a file descriptor."},
    {"mkdir", &posix_mkdir, kF, "mkdir(path, mode, dir_fd, /)\n--\n\nCreate a directory."},
    {"mkdirs", &posix_mkdirs, kO, "mkdirs(path, /)\n--\n\nCreate a directory and all its missing parents."},
    {"rmdir", &posix_rmdir, kF, "rmdir(path, dir_fd, /)\n--\n\nRemove a directory."},
    {"listdir", &posix_listdir, kF, "listdir(path, /)\n--\n\nReturn a list containing the names of the files in the directory."},
    {"readlink", &posix_readlink, kF, "readlink(path, dir_fd, /)\n--\n\nReturn a string representing the path to which the symbolic link points."},
    {"fstat", &posix_stat, kF, "fstat(path, dir_fd, follow_symlinks, /)\n--\n\nPerform a stat system call on the given path or file descriptor."},
    {"stat", &posix_stat, kF, "stat(path, dir_fd, follow_symlinks, /)\n--\n\nPerform a stat system call on the given path."},
    {"lstat", &posix_lstat, kF, "lstat(path, dir_fd, /)\n--\n\nPerform a stat system call on the given path, without following symbolic links."},
    {"getcwd", &posix_getcwd, kN, "getcwd()\n--\n\nReturn a unicode string representing the current working directory."},
    {"getcwdb", &posix_getcwdb, kN, "getcwdb()\n--\n\nReturn a bytes string representing the current working directory."},
    {"chdir", &posix_chdir, kO, "chdir(path, /)\n--\n\nChange the current working directory to the specified path."},
    {"fspath", &posix_fspath, kO, "fspath(path, /)\n--\n\nReturn the file system path representation of the object."},
    {"rename", &posix_rename, kO, "rename(args, /)\n--\n\nRename a file or directory."},
    {"replace", &posix_replace, kO, "replace(args, /)\n--\n\nRename a file or directory, overwriting the destination."},
    {"getpid", &posix_getpid, kN, "getpid()\n--\n\nReturn the current process id."},
    {"cpu_count", &posix_cpu_count, kN, "cpu_count()\n--\n\nReturn the number of logical CPUs in the system."},
    {"_exit", &posix__exit, kO, "_exit(status, /)\n--\n\nExit to the system with specified status, without normal exit processing."},
    {"urandom", &posix_urandom, kO, "urandom(size, /)\n--\n\nReturn a bytes object containing random bytes suitable for cryptographic use."},
    {"isatty", &posix_isatty, kO, "isatty(fd, /)\n--\n\nReturn True if the fd is connected to a terminal."},
    {"lseek", &posix_lseek, kF, "lseek(fd, position, whence, /)\n--\n\nSet the position of a file descriptor.  Return the new position."},
    {"link", &posix_link, kO, "link(args, /)\n--\n\nCreate a hard link to a file."},
    {"times", &posix_times, kN, "times()\n--\n\nReturn a collection containing process timing information."},
    {"getloadavg", &posix_getloadavg, kN, "getloadavg()\n--\n\nReturn average recent system load information."},
    {"strerror", &posix_strerror, kO, "strerror(code, /)\n--\n\nTranslate an error code to a message string."},
    {"ftruncate", &posix_ftruncate, kF, "ftruncate(fd, length, /)\n--\n\nTruncate a file, specified by file descriptor, to a specific length."},
    {"device_encoding", &posix_device_encoding, kO, "device_encoding(fd, /)\n--\n\nReturn a string describing the encoding of a terminal's file descriptor."},
    {"unlink", &posix_unlink, kF, "unlink(path, dir_fd, /)\n--\n\nRemove a file (same as remove())."},
    {"remove", &posix_unlink, kF, "remove(path, dir_fd, /)\n--\n\nRemove a file (same as unlink())."},
    {"access", &posix_access, kF, "access(path, mode, /)\n--\n\nUse the real uid/gid to test for access to a path."},
    {"symlink", &posix_symlink, kO, "symlink(args, /)\n--\n\nCreate a symbolic link pointing to src named dst."},
    {"fchdir", &posix_fchdir, kO, "fchdir(fd, /)\n--\n\nChange to the directory of the given file descriptor."},
    {"scandir", &posix_scandir, kF, "scandir(path, /)\n--\n\nReturn an iterator of DirEntry objects for given path."},
    {"pipe", &posix_pipe, kN, "pipe()\n--\n\nCreate a pipe.  Returns a tuple of two file descriptors (read_fd, write_fd)."},
    {"getppid", &posix_getppid, kN, "getppid()\n--\n\nReturn the parent's process id."},
    {"umask", &posix_umask, kO, "umask(mask, /)\n--\n\nSet the current numeric umask and return the previous umask."},
    {"uname", &posix_uname, kN, "uname()\n--\n\nReturn an object identifying the current operating system."},
    {"kill", &posix_kill, kF, "kill(pid, signal, /)\n--\n\nKill a process with a signal."},
    {"dup", &posix_dup, kO, "dup(fd, /)\n--\n\nReturn a duplicate of a file descriptor."},
    {"dup2", &posix_dup2, kO, "dup2(args, /)\n--\n\nDuplicate file descriptor."},
    {"get_inheritable", &posix_get_inheritable, kO, "get_inheritable(fd, /)\n--\n\nGet the close-on-exe flag of the specified file descriptor."},
    {"set_inheritable", &posix_set_inheritable, kF, "set_inheritable(fd, inheritable, /)\n--\n\nSet the inheritable flag of the specified file descriptor."},
    {"get_blocking", &posix_get_blocking, kO, "get_blocking(fd, /)\n--\n\nGet the blocking mode of the file descriptor."},
    {"set_blocking", &posix_set_blocking, kF, "set_blocking(fd, blocking, /)\n--\n\nSet the blocking mode of the specified file descriptor."},
    {"closerange", &posix_closerange, kF, "closerange(fd_low, fd_high, /)\n--\n\nCloses all file descriptors in [fd_low, fd_high), ignoring errors."},
    {"pipe2", &posix_pipe2, kO, "pipe2(flags, /)\n--\n\nCreate a pipe with flags set atomically."},
    {"pread", &posix_pread, kF, "pread(fd, n, offset, /)\n--\n\nRead a number of bytes from a file descriptor starting at a particular offset."},
    {"pwrite", &posix_pwrite, kF, "pwrite(fd, buffer, offset, /)\n--\n\nWrite bytes to a file descriptor starting at a particular offset."},
    {"readinto", &posix_readinto, kF, "readinto(fd, buffer, /)\n--\n\nRead into a buffer object from a file descriptor."},
    {"truncate", &posix_truncate, kF, "truncate(path, length, /)\n--\n\nTruncate a file, specified by path, to a specific length."},
    {"chmod", &posix_chmod, kFK, "chmod(path, dir_fd, mode, follow_symlinks, /)\n--\n\nChange the access permissions of a file."},
    {"fchmod", &posix_fchmod, kF, "fchmod(fd, mode, /)\n--\n\nChange the access permissions of the file given by file descriptor fd."},
    {"sync", &posix_sync, kN, "sync()\n--\n\nForce write of everything to disk."},
    {"getuid", &posix_getuid, kN, "getuid()\n--\n\nReturn the current process's user id."},
    {"geteuid", &posix_geteuid, kN, "geteuid()\n--\n\nReturn the current process's effective user id."},
    {"getgid", &posix_getgid, kN, "getgid()\n--\n\nReturn the current process's group id."},
    {"getegid", &posix_getegid, kN, "getegid()\n--\n\nReturn the current process's effective group id."},
    {"_create_environ", &posix__create_environ, kN, "_create_environ()\n--\n\nCreate the environment dictionary."},
    {"putenv", &posix_putenv, kF, "putenv(name, value, /)\n--\n\nChange or add an environment variable."},
    {"unsetenv", &posix_unsetenv, kO, "unsetenv(name, /)\n--\n\nDelete an environment variable."},
    {"WCOREDUMP", &posix_WCOREDUMP, kO, "WCOREDUMP(status, /)\n--\n\nReturn True if the process returning status was dumped to a core file."},
    {"WIFCONTINUED", &posix_WIFCONTINUED, kO,
     "WIFCONTINUED(status, /)\n--\n\nReturn True if a particular process was continued from a job control stop.\n\n"
     "Return True if the process returning status was continued from a\njob control stop."},
    {"WIFSTOPPED", &posix_WIFSTOPPED, kO, "WIFSTOPPED(status, /)\n--\n\nReturn True if the process returning status was stopped."},
    {"WIFSIGNALED", &posix_WIFSIGNALED, kO, "WIFSIGNALED(status, /)\n--\n\nReturn True if the process returning status was terminated by a signal."},
    {"WIFEXITED", &posix_WIFEXITED, kO, "WIFEXITED(status, /)\n--\n\nReturn True if the process returning status exited via the exit() system call."},
    {"WEXITSTATUS", &posix_WEXITSTATUS, kO, "WEXITSTATUS(status, /)\n--\n\nReturn the process return code from status."},
    {"WSTOPSIG", &posix_WEXITSTATUS, kO, "WSTOPSIG(status, /)\n--\n\nReturn the signal that stopped the process that provided the status value."},
    {"WTERMSIG", &posix_WTERMSIG, kO, "WTERMSIG(status, /)\n--\n\nReturn the signal that terminated the process that provided the status value."},
    {"waitstatus_to_exitcode", &posix_waitstatus_to_exitcode, kF, "waitstatus_to_exitcode(status, /)\n--\n\n"},
    {"pidfd_open", &posix_pidfd_open, kF,
     "pidfd_open(pid, flags, /)\n--\n\nReturn a file descriptor referring to the process *pid*.\n\n"
     "The descriptor can be used to perform process management without races\nand signals."},
    {"waitpid", &posix_waitpid, kF,
     "waitpid(pid, options, /)\n--\n\nWait for completion of a given child process.\n\n"
     "Returns a tuple of information regarding the child process:\n    (pid, status)\n\n"
     "The options argument is ignored on Windows."},
    {"wait", &posix_wait, kN,
     "wait()\n--\n\nWait for completion of a child process.\n\n"
     "Returns a tuple of information about the child process:\n    (pid, status)"},
    {"killpg", &posix_killpg, kF, "killpg(pgid, signal, /)\n--\n\nKill a process group with a signal."},
    {"utime", &posix_utime, kFK, "utime(args, /)\n--\n\nSet the access and modified time of path."},
    {"chown", &posix_chown, kFK, "chown(path, uid, gid, dir_fd, follow_symlinks, /)\n--\n\nChange the owner and group id of path to the numeric uid and gid."},
    {"lchown", &posix_lchown, kF, "lchown(path, uid, gid, /)\n--\n\nChange the owner and group id of path to the numeric uid and gid."},
    {"fchown", &posix_fchown, kF, "fchown(fd, uid, gid, /)\n--\n\nChange the owner and group id of the file specified by file descriptor."},
    {"fstatvfs", &posix_statvfs, kO, "fstatvfs(path, /)\n--\n\nPerform an fstatvfs system call on the given fd."},
    {"statvfs", &posix_statvfs, kO, "statvfs(path, /)\n--\n\nPerform a statvfs system call on the given path."},
    {"get_terminal_size", &posix_get_terminal_size, kF,
     "get_terminal_size(fd, /)\n--\n\nReturn the size of the terminal window as (columns, lines).\n\n"
     "The optional argument fd (default standard output) specifies\nwhich file descriptor should be queried.\n\n"
     "If the file descriptor is not connected to a terminal, an OSError\nis thrown.\n\n"
     "This function will only be defined if an implementation is\navailable for this system.\n\n"
     "shutil.get_terminal_size is the high-level function which should\n"
     "normally be used, os.get_terminal_size is the low-level implementation."},
    {"getrandom", &posix_getrandom, kF, "getrandom(size, flags, /)\n--\n\nObtain a series of random bytes."},
    {"chroot", &posix_chroot, kO, "chroot(path, /)\n--\n\nChange root directory to path."},
    {"openpty", &posix_openpty, kN,
     "openpty()\n--\n\nOpen a pseudo-terminal.\n\n"
     "Return a tuple of (master_fd, slave_fd) containing open file descriptors\n"
     "for both the master and slave ends."},
    {"pathconf", &posix_pathconf, kF,
     "Return the configuration limit name for the file or directory path.\n\n"
     "If there is no limit, return -1.\n"
     "On some platforms, path may also be specified as an open file\n"
     "descriptor.  If this functionality is unavailable, using it raises\n"
     "an exception."},
    {"fpathconf", &posix_fpathconf, kF,
     "fpathconf(fd, name, /)\n--\n\nReturn the configuration limit name for the file descriptor fd.\n\nIf there is no limit, return -1."},
    {"sysconf", &posix_sysconf, kO, "sysconf(name, /)\n--\n\nReturn an integer-valued system configuration variable."},
    {"confstr", &posix_confstr, kO, "confstr(name, /)\n--\n\nReturn a string-valued system configuration variable."},
    {"system", &posix_system, kFK, "system(command, /)\n--\n\nExecute the command in a subshell."},
    {"fork", &posix_fork, kN,
     "fork()\n--\n\nFork a child process.\n\nReturn 0 to child process and PID of child to parent process."},
    {"register_at_fork", &posix_register_at_fork, kFK,
     "register_at_fork(args, ignored, /)\n--\n\n"
     "Register callables to be called when forking a new process.\n\n"
     "  before\n    A callable to be called in the parent before the fork() syscall.\n"
     "  after_in_child\n    A callable to be called in the child after fork().\n"
     "  after_in_parent\n    A callable to be called in the parent after fork().\n\n"
     "'before' callbacks are called in reverse order.\n"
     "'after_in_child' and 'after_in_parent' callbacks are called in order."},
    {"wait3", &posix_wait3, kF,
     "wait3(options, /)\n--\n\nWait for completion of a child process.\n\n"
     "Returns a tuple of information about the child process:\n  (pid, status, rusage)"},
    {"wait4", &posix_wait4, kF,
     "wait4(pid, options, /)\n--\n\nWait for completion of a specific child process.\n\n"
     "Returns a tuple of information about the child process:\n  (pid, status, rusage)"},
    {"execv", &posix_execv, kF,
     "execv(path, argv, /)\n--\n\nExecute an executable path with arguments, replacing current process.\n\n"
     "  path\n    Path of executable file.\n  argv\n    Tuple or list of strings."},
    {"execve", &posix_execve, kF,
     "execve(path, argv, env, /)\n--\n\nExecute an executable path with arguments, replacing current process.\n\n"
     "  path\n    Path of executable file.\n  argv\n    Tuple or list of strings.\n"
     "  env\n    Dictionary of strings mapping to strings."},
    {"posix_spawn", &posix_posix_spawn, kFK, "posix_spawn(args, /)\n--\n\n" DZ_SPAWN_DOC("true")},
    {"posix_spawnp", &posix_posix_spawnp, kFK, "posix_spawnp(args, /)\n--\n\n" DZ_SPAWN_DOC("True")},
    {"abort", &posix_abort, kN,
     "abort()\n--\n\nAbort the interpreter immediately.\n\n"
     "This function 'dumps core' or otherwise fails in the hardest way possible\n"
     "on the hosting operating system.  This function never returns."},
    {"sendfile", &posix_sendfile, kFK, "sendfile(args, /)\n--\n\nCopy count bytes from file descriptor in_fd to file descriptor out_fd."},
    {"copy_file_range", &posix_copy_file_range, kFK,
     "copy_file_range(args, /)\n--\n\n"
     "Copy count bytes from one file descriptor to another.\n\n"
     "  src\n    Source file descriptor.\n  dst\n    Destination file descriptor.\n"
     "  count\n    Number of bytes to copy.\n"
     "  offset_src\n    Starting offset in src.\n  offset_dst\n    Starting offset in dst.\n\n"
     "If offset_src is None, then src is read from the current position;\n"
     "respectively for offset_dst."},
    {"mknod", &posix_mknod, kFK,
     "mknod(args, /)\n--\n\n"
     "Create a node in the file system.\n\n"
     "Create a node in the file system (file, device special file or named pipe)\n"
     "at path.  mode specifies both the permissions to use and the\n"
     "type of node to be created, being combined (bitwise OR) with one of\n"
     "S_IFREG, S_IFCHR, S_IFBLK, and S_IFIFO.  If S_IFCHR or S_IFBLK is set on mode,\n"
     "device defines the newly created device special file (probably using\n"
     "os.makedev()).  Otherwise device is ignored."},
    {"mkfifo", &posix_mkfifo, kFK,
     "mkfifo(path, mode=438, *, dir_fd=None)\n--\n\n"
     "Make a named pipe (FIFO) at path, with the given permission bits\n"
     "masked by the process umask."},
    {"major", &posix_major, kF, "major(device, /)\n--\n\nExtracts a device major number from a raw device number."},
    {"minor", &posix_minor, kF, "minor(device, /)\n--\n\nExtracts a device minor number from a raw device number."},
    {"makedev", &posix_makedev, kF, "makedev(major, minor, /)\n--\n\nComposes a raw device number from the major and minor device numbers."},
    {"getresuid", &posix_getresuid, kN, "getresuid()\n--\n\nReturn a tuple of the current process's real, effective, and saved user ids."},
    {"getresgid", &posix_getresgid, kN, "getresgid()\n--\n\nReturn a tuple of the current process's real, effective, and saved group ids."},
    {"setuid", &posix_setuid, kF, "setuid(uid, /)\n--\n\nSet the current process's user id."},
    {"seteuid", &posix_seteuid, kF, "seteuid(euid, /)\n--\n\nSet the current process's effective user id."},
    {"setgid", &posix_setgid, kF, "setgid(gid, /)\n--\n\nSet the current process's group id."},
    {"setegid", &posix_setegid, kF, "setegid(egid, /)\n--\n\nSet the current process's effective group id."},
    {"setreuid", &posix_setreuid, kF, "setreuid(ruid, euid, /)\n--\n\nSet the current process's real and effective user ids."},
    {"setregid", &posix_setregid, kF, "setregid(rgid, egid, /)\n--\n\nSet the current process's real and effective group ids."},
    {"setresuid", &posix_setresuid, kF, "setresuid(ruid, euid, suid, /)\n--\n\nSet the current process's real, effective, and saved user ids."},
    {"setresgid", &posix_setresgid, kF, "setresgid(rgid, egid, sgid, /)\n--\n\nSet the current process's real, effective, and saved group ids."},
    {"getgroups", &posix_getgroups, kN, "getgroups()\n--\n\nReturn list of supplemental group IDs for the process."},
    {"setgroups", &posix_setgroups, kF, "setgroups(groups, /)\n--\n\nSet the groups of the current process to list."},
    {"initgroups", &posix_initgroups, kF,
     "initgroups(username, gid, /)\n--\n\nInitialize the group access list.\n\n"
     "Call the system initgroups() to initialize the group access list with all of\n"
     "the groups of which the specified username is a member, plus the specified\n"
     "group id."},
    {"getgrouplist", &posix_getgrouplist, kF,
     "getgrouplist(user, group, /)\n--\n\nReturns a list of groups to which a user belongs.\n\n"
     "  user\n    username to lookup\n  group\n    base group id of the user"},
    {"getlogin", &posix_getlogin, kN, "getlogin()\n--\n\nReturn the actual login name."},
    {"getpgrp", &posix_getpgrp, kN, "getpgrp()\n--\n\nReturn the current process group id."},
    {"getpgid", &posix_getpgid, kF, "getpgid(pid, /)\n--\n\nCall the system call getpgid(), and return the result."},
    {"getsid", &posix_getsid, kF, "getsid(pid, /)\n--\n\nCall the system call getsid(pid) and return the result."},
    {"setpgid", &posix_setpgid, kF, "setpgid(pid, pgrp, /)\n--\n\nCall the system call setpgid(pid, pgrp)."},
    {"setpgrp", &posix_setpgrp, kN, "setpgrp()\n--\n\nMake the current process the leader of its process group."},
    {"setsid", &posix_setsid, kN, "setsid()\n--\n\nCall the system call setsid()."},
    {"tcgetpgrp", &posix_tcgetpgrp, kF, "tcgetpgrp(fd, /)\n--\n\nReturn the process group associated with the terminal specified by fd."},
    {"tcsetpgrp", &posix_tcsetpgrp, kF, "tcsetpgrp(fd, pgid, /)\n--\n\nSet the process group associated with the terminal specified by fd."},
    {"ttyname", &posix_ttyname, kF,
     "ttyname(fd, /)\n--\n\nReturn the name of the terminal device connected to 'fd'.\n\n"
     "  fd\n    Integer file descriptor handle."},
    {"login_tty", &posix_login_tty, kF,
     "login_tty(fd, /)\n--\n\nPrepare the tty of which fd is a file descriptor for a new login session.\n\n"
     "Make the calling process a session leader; make the tty the\n"
     "controlling tty, the stdin, the stdout, and the stderr of the\n"
     "calling process; close fd."},
    {"sched_yield", &posix_sched_yield, kN, "sched_yield()\n--\n\nVoluntarily relinquish the CPU."},
    {"sched_get_priority_min", &posix_sched_get_priority_min, kF,
     "sched_get_priority_min(policy, /)\n--\n\nGet the minimum scheduling priority for policy."},
    {"sched_get_priority_max", &posix_sched_get_priority_max, kF,
     "sched_get_priority_max(policy, /)\n--\n\nGet the maximum scheduling priority for policy."},
    {"sched_getscheduler", &posix_sched_getscheduler, kF,
     "sched_getscheduler(pid, /)\n--\n\nGet the scheduling policy for the process identified by pid.\n\n"
     "Passing 0 for pid returns the scheduling policy for the calling process."},
    {"sched_getparam", &posix_sched_getparam, kF,
     "sched_getparam(pid, /)\n--\n\nReturns scheduling parameters for the process identified by pid.\n\n"
     "If pid is 0, returns parameters for the calling process.\n"
     "Return value is an instance of sched_param."},
    {"sched_getaffinity", &posix_sched_getaffinity, kF,
     "sched_getaffinity(pid, /)\n--\n\nReturn the affinity of the process identified by pid (or the current process if zero).\n\n"
     "The affinity is returned as a set of CPU identifiers."},
    {"nice", &posix_nice, kF, "nice(increment, /)\n--\n\nAdd increment to the priority of process and return the new priority."},
    {"getpriority", &posix_getpriority, kF, "getpriority(which, who, /)\n--\n\nReturn program scheduling priority."},
    {"setpriority", &posix_setpriority, kF, "setpriority(which, who, priority, /)\n--\n\nSet program scheduling priority."},
    {"_is_inputhook_installed", &posix__is_inputhook_installed, kN,
     "_is_inputhook_installed()\n--\n\nChecks if PyOS_CallInputHook is set"},
};

// One integer attribute of the module. The tables of these are plain constant data; the Python int
// is made only when add_constants walks them.
struct IntConstant {
    // The attribute name as Python code sees it, which need not be the name of a C macro, as with
    // SCHED_NORMAL.
    const char* name;
    // Wide enough for the flag words and enumerators listed below, which DZ_C casts to this type;
    // add_constants hands it on as a 64-bit integer.
    long value;
};

#ifndef P_PIDFD
// The fallbacks here come after the includes, so a definition in the system headers wins and these
// serve only where the headers have none. The numbers belong to the Linux kernel interface and
// must not be changed to suit this module.
#define P_PIDFD 3
#endif
#ifndef SCHED_DEADLINE
// A scheduling policy number, in the same series as SCHED_BATCH and SCHED_IDLE, and not a flag
// bit.
#define SCHED_DEADLINE 6
#endif
#ifndef SCHED_RESET_ON_FORK
// A single high bit, number 30, that is combined by OR with a policy number. Since policies are
// small numbers the two do not collide: SCHED_FIFO, which is 1, with this flag gives 0x40000001,
// and masking the bit off gives 1 back.
#define SCHED_RESET_ON_FORK 0x40000000
#endif
#ifndef MFD_HUGE_SHIFT
// The position in the memfd_create flags where the base-2 logarithm of the huge page size is
// stored. For 2 MiB pages, 2 to the power 21, the field is 21 << 26, which is 0x54000000.
#define MFD_HUGE_SHIFT 26
#endif
#ifndef MFD_HUGE_MASK
// Six one-bits, the width of that size field, to be applied after shifting down: (0x54000000 >>
// 26) & 63 gives 21 again. Used on the unshifted flags it would select the wrong bits.
#define MFD_HUGE_MASK 63
#endif
#ifndef CLONE_NEWCGROUP
// Bit 25 of the clone flags, a bit of its own so that it can be combined with the other CLONE_NEW*
// values.
#define CLONE_NEWCGROUP 0x02000000
#endif

// Makes a table row from one identifier. The # operator takes the spelling before macro expansion,
// so DZ_C(O_APPEND) yields the text "O_APPEND" beside the number the macro stands for. The cast
// lets macros and enumerators such as CLD_EXITED share the form. Rows whose Python name differs
// from the C name, or whose number is written out, are spelled as plain pairs instead.
#define DZ_C(name) {#name, static_cast<long>(name)}

// Open flags and access modes, then the Linux constants, then the POSIX
// constants and exit codes, in the module's order of assignment.
const IntConstant kOpenConstants[] = {
    DZ_C(O_APPEND), DZ_C(O_CREAT), DZ_C(O_EXCL), DZ_C(O_RDONLY), DZ_C(O_RDWR),    DZ_C(O_TRUNC), DZ_C(O_WRONLY),
    DZ_C(F_OK),     DZ_C(R_OK),    DZ_C(W_OK),   DZ_C(X_OK),     DZ_C(ST_RDONLY), DZ_C(ST_NOSUID),
};
// Added after sched_param. The plain pairs give names that this file's own headers are not relied
// on to define: the PIDFD, EFD and TFD flags for close-on-exec and non-blocking are the matching
// O_* open flags on Linux, so they are taken from those and follow the platform's values.
// SCHED_NORMAL is the kernel's name for the policy that POSIX calls SCHED_OTHER.
const IntConstant kLinuxConstants[] = {
    {"PIDFD_NONBLOCK", O_NONBLOCK}, DZ_C(CLONE_FILES), DZ_C(CLONE_FS), DZ_C(CLONE_NEWCGROUP), DZ_C(CLONE_NEWIPC),
    DZ_C(CLONE_NEWNET), DZ_C(CLONE_NEWNS), DZ_C(CLONE_NEWPID), DZ_C(CLONE_NEWUSER), DZ_C(CLONE_NEWUTS),
    DZ_C(CLONE_SIGHAND), DZ_C(CLONE_SYSVSEM), DZ_C(CLONE_THREAD), DZ_C(CLONE_VM), DZ_C(MFD_HUGE_SHIFT),
    DZ_C(O_NOATIME), DZ_C(O_TMPFILE), DZ_C(P_PIDFD), DZ_C(SCHED_BATCH), DZ_C(SCHED_DEADLINE), DZ_C(SCHED_IDLE),
    {"SCHED_NORMAL", SCHED_OTHER}, DZ_C(SCHED_RESET_ON_FORK), DZ_C(SPLICE_F_MORE), DZ_C(SPLICE_F_MOVE),
    DZ_C(SPLICE_F_NONBLOCK), DZ_C(O_NOFOLLOW), DZ_C(PRIO_PGRP), DZ_C(PRIO_PROCESS), DZ_C(PRIO_USER),
    {"XATTR_CREATE", 1}, {"XATTR_REPLACE", 2}, DZ_C(O_RSYNC), DZ_C(MFD_ALLOW_SEALING), DZ_C(MFD_CLOEXEC),
    DZ_C(MFD_HUGE_MASK), DZ_C(MFD_HUGETLB), DZ_C(POSIX_FADV_DONTNEED), DZ_C(POSIX_FADV_NOREUSE),
    DZ_C(POSIX_FADV_NORMAL), DZ_C(POSIX_FADV_RANDOM), DZ_C(POSIX_FADV_SEQUENTIAL), DZ_C(POSIX_FADV_WILLNEED),
    DZ_C(RTLD_LAZY), DZ_C(RTLD_NOW), DZ_C(WNOHANG), DZ_C(RTLD_GLOBAL), DZ_C(O_PATH),
    {"EFD_CLOEXEC", O_CLOEXEC}, {"EFD_NONBLOCK", O_NONBLOCK}, {"EFD_SEMAPHORE", 1},
    {"TFD_CLOEXEC", O_CLOEXEC}, {"TFD_NONBLOCK", O_NONBLOCK}, {"TFD_TIMER_ABSTIME", 1},
    {"TFD_TIMER_CANCEL_ON_SET", 2}, DZ_C(GRND_NONBLOCK), DZ_C(GRND_RANDOM),
};
// Added last of the constant tables. F_OK, R_OK, W_OK and X_OK are in kOpenConstants too; the
// second assignment stores the same numbers, so the values do not change. The three POSIX_SPAWN_*
// pairs have no macro in spawn.h: they are the tags that start an entry of posix_spawn's
// file_actions, so an entry beginning with 2 asks for a dup2. The code that reads file_actions has
// to agree with these numbers.
const IntConstant kPosixConstants[] = {
    DZ_C(F_OK), DZ_C(R_OK), DZ_C(W_OK), DZ_C(X_OK), DZ_C(O_NONBLOCK), DZ_C(O_DSYNC), DZ_C(SCHED_OTHER),
    DZ_C(RTLD_NODELETE), DZ_C(SEEK_DATA), DZ_C(SEEK_HOLE), DZ_C(O_DIRECT), DZ_C(RTLD_LOCAL), DZ_C(WUNTRACED),
    DZ_C(CLD_CONTINUED), DZ_C(CLD_DUMPED), DZ_C(CLD_EXITED), DZ_C(CLD_KILLED), DZ_C(CLD_STOPPED),
    DZ_C(CLD_TRAPPED), DZ_C(O_SYNC), DZ_C(P_ALL), DZ_C(P_PGID), DZ_C(P_PID), DZ_C(SCHED_FIFO), DZ_C(SCHED_RR),
    DZ_C(O_DIRECTORY), DZ_C(F_LOCK), DZ_C(F_TEST), DZ_C(F_TLOCK), DZ_C(F_ULOCK), DZ_C(O_ASYNC), DZ_C(O_NDELAY),
    DZ_C(O_NOCTTY), DZ_C(RTLD_NOLOAD), DZ_C(WEXITED), DZ_C(WNOWAIT), DZ_C(WSTOPPED), DZ_C(O_CLOEXEC),
    DZ_C(WCONTINUED),
    DZ_C(EX_OK), DZ_C(EX_USAGE), DZ_C(EX_DATAERR), DZ_C(EX_NOINPUT), DZ_C(EX_NOUSER), DZ_C(EX_NOHOST),
    DZ_C(EX_UNAVAILABLE), DZ_C(EX_SOFTWARE), DZ_C(EX_OSERR), DZ_C(EX_OSFILE), DZ_C(EX_CANTCREAT),
    DZ_C(EX_IOERR), DZ_C(EX_TEMPFAIL), DZ_C(EX_PROTOCOL), DZ_C(EX_NOPERM), DZ_C(EX_CONFIG),
    {"POSIX_SPAWN_OPEN", 0}, {"POSIX_SPAWN_CLOSE", 1}, {"POSIX_SPAWN_DUP2", 2},
};

#undef DZ_C

// Module attribute assignment cannot fail on a fresh module but through
// memory exhaustion, which is an interpreter fault here.
void must_set(VirtualMachine& vm, ObjectHeader* module, const char* name, ObjectHeader* value) {
    // Because an error stops the interpreter here, the function returns nothing and its callers
    // need no check. That suits only the filling of a module; an assignment that ordinary Python
    // code can make fail should return its error instead. The value comes as a bare pointer, so
    // the caller must keep the object alive during the call.
    if (set_attr(vm, module, intern_str(name), value).is_err()) fatal_fault("posix: module attribute assignment failed");
}

// Turns a table into module attributes, one by one in table order. A name that is already set is
// simply assigned again, so for a name in two tables the later table decides.
void add_constants(VirtualMachine& vm, ObjectHeader* module, const IntConstant* table, size_t n) {
    // n is a number of rows, which the callers get from std::size, and not a size in bytes.
    for (size_t i = 0; i < n; ++i) {
        // v owns the new int until must_set has stored it, and lets go of it at the end of the
        // round.
        OwnedRef v = int_from_i64(table[i].value);
        must_set(vm, module, table[i].name, v.get());
    }
}

// A class added under its name, its __module__ set to `module_text`.
void add_class(VirtualMachine& vm, ObjectHeader* module, const char* name, ObjectHeader* cls, const char* module_text) {
    // This changes the class object itself and not a copy, so the new __module__ is seen wherever
    // the class is used. It is set before the class is published, so code that finds the class
    // through the module does not see the earlier value.
    type_set_attr(cls, intern_str("__module__"), new_str(module_text));
    // The attribute name is independent of the class's own name, and an earlier class under the
    // same attribute is replaced.
    must_set(vm, module, name, cls);
}

// Describes one function for the supports_* sets: its name and which of the three sets it joins. A
// row with no marks joins none, yet its name is still looked up.
struct SupportEntry {
    // Looked up as an attribute of the finished method table's module, so it must be spelled
    // exactly as a row of kPosixMethods.
    const char* name;
    // The rows set these by position, and posix_exec copies them in this same order into an array
    // that runs parallel to the sets. Reordering the fields without the rows would put functions
    // into the wrong sets with no compile error, since all three are bool.
    bool fd, dir_fd, follow_symlinks;
};

// The rows in their fixed order. Each name must be a function of this module
// (a missing one fails the import); a row puts its function into the sets it
// marks, which record these marks only.
const SupportEntry kSupport[] = {
    {"chmod", false, false, false},     {"chroot", false, false, false},
    {"chown", true, true, true},        {"lchown", false, false, false},
    {"fchown", true, false, true},      {"mknod", true, true, false},
    {"umask", false, false, false},     {"execv", false, false, false},
    {"pathconf", true, false, false},   {"fpathconf", true, false, false},
    {"fchdir", true, false, false},     {"open", false, true, false},
    {"access", false, false, false},    {"chdir", false, false, false},
    {"link", false, false, true},       {"listdir", true, false, false},
    {"mkdir", false, true, false},      {"readlink", false, false, false},
    {"remove", false, true, false},     {"unlink", false, true, false},
    {"rename", false, true, false},     {"replace", false, true, false},
    {"rmdir", false, true, false},      {"scandir", true, false, false},
    {"stat", true, true, true},         {"fstat", true, true, true},
    {"symlink", false, true, false},    {"truncate", true, false, false},
    {"ftruncate", true, false, false},  {"fsync", true, false, false},
    {"utime", false, true, true},
    // mkfifo, which this module also offers, takes dir_fd as well.
    {"mkfifo", false, true, false},
};

// Fills a module whose methods are already in place. An early return through DZ_TRY or DZ_CHECK
// passes the error on and leaves the attributes set so far on the module; nothing here undoes
// them. The order of the steps is the order in which the attributes are assigned, so a new
// attribute should be put at its intended place and not just anywhere.
VoidResult posix_exec(VirtualMachine& vm, ObjectHeader* module) {
    // The last argument is what Python shows as the class's home, and it differs on purpose from
    // the name of this module: "_os" for the listing classes, "os" for the result classes.
    add_class(vm, module, "DirEntry", dir_entry_class(), "_os");
    add_class(vm, module, "ScandirIter", scandir_iterator_class(), "_os");
    // The path-based and the descriptor-based iterator are separate classes that share one public
    // name. Both calls are needed for both classes to get their __module__, but the attribute
    // holds one object, so after this line ScandirIter on the module is the descriptor-based
    // class. Swapping the two lines would change which class the name gives.
    add_class(vm, module, "ScandirIter", scandir_fd_iterator_class(), "_os");
    add_class(vm, module, "stat_result", stat_result_class(), "os");
    add_class(vm, module, "times_result", times_result_class(), "os");
    add_class(vm, module, "terminal_size", terminal_size_class(), "os");
    add_class(vm, module, "uname_result", uname_result_class(), "os");
    add_class(vm, module, "statvfs_result", statvfs_result_class(), "os");
    // This table goes in before environ, while the other two constant tables wait until after it.
    add_constants(vm, module, kOpenConstants, std::size(kOpenConstants));
    {
        // Building the environment dict can fail in the ordinary way, so its error is returned and
        // not treated as fatal. The dict is a new one made at this moment, keyed by bytes. The
        // block ends the local reference as soon as the module has the dict.
        DZ_TRY(OwnedRef env, make_environ(vm));
        must_set(vm, module, "environ", env.get());
    }
    // Unlike the classes above, this one names "posix" itself as its home.
    add_class(vm, module, "sched_param", sched_param_class(), "posix");
    add_constants(vm, module, kLinuxConstants, std::size(kLinuxConstants));
    add_constants(vm, module, kPosixConstants, std::size(kPosixConstants));
    {
        // The three dicts map configuration names to the numbers that pathconf, sysconf and
        // confstr take. Their makers return a plain reference and not a result, so there is no
        // error to pass on here. Each local keeps its dict alive while must_set stores it.
        OwnedRef pc = pathconf_names_dict(vm);
        must_set(vm, module, "pathconf_names", pc.get());
        OwnedRef sc = sysconf_names_dict(vm);
        must_set(vm, module, "sysconf_names", sc.get());
        OwnedRef cs = confstr_names_dict(vm);
        must_set(vm, module, "confstr_names", cs.get());
    }

    // Index 0 collects the functions that accept a descriptor, 1 those with dir_fd, 2 those with
    // follow_symlinks. The marks array and the three assignments after the loop depend on the same
    // numbering.
    OwnedRef sets[3];
    for (auto& s : sets) {
        // Calling the set type with no arguments gives an empty set. The loop variable is a
        // reference, so the new set lands in the array itself; a copy would leave the array empty
        // for the loop below.
        DZ_TRY(s, call_no_args(vm, vm.ctx->set_type));
    }
    // For example, chown has all three marks and is added to all three sets, link is added to the
    // last set only, and access is added to none.
    for (const SupportEntry& e : kSupport) {
        // The lookup comes before the marks are examined, so even a row without marks checks that
        // its function exists. What goes into the sets is this function object, so that Python
        // code can test for membership with the function itself, as in os.stat in os.supports_fd.
        DZ_TRY(OwnedRef fn, get_attr_str(vm, module, e.name));
        // Must list the fields in the order of the sets array, as the index i is used for both.
        const bool marks[3] = {e.fd, e.dir_fd, e.follow_symlinks};
        for (int i = 0; i < 3; ++i) {
            if (!marks[i]) continue;
            // The set is filled through its Python-level add method, fetched anew for each mark.
            // Both the lookup and the call can fail, and either error ends the import.
            DZ_TRY(OwnedRef add, get_attr_str(vm, sets[i].get(), "add"));
            // Only the error matters here; the value that add returns is dropped.
            DZ_CHECK(call_one_arg(vm, add.get(), fn.get()));
        }
    }
    // The sets are published only after the whole table has been processed, so a failure in the
    // loop leaves no half-filled set on the module.
    must_set(vm, module, "supports_fd", sets[0].get());
    must_set(vm, module, "supports_dir_fd", sets[1].get());
    must_set(vm, module, "supports_follow_symlinks", sets[2].get());
    // The same object as the built-in OSError, and not a subclass, so catching posix.error catches
    // OSError and the other way round. The context holds the reference, so no local owner is
    // needed.
    must_set(vm, module, "error", vm.ctx->exc_OSError);
    // An empty result stands for success.
    return {};
}

}  // namespace

// What the importer gets for this module: name, method table, row count, docstring and exec step.
// The count is computed from the table, so adding or removing a method needs no change here. This
// definition stands outside the unnamed namespace, unlike the tables and posix_exec, which other
// files can reach only through it.
const PyModuleDef kPosixModuleDef = {
    "posix", kPosixMethods, static_cast<uint32_t>(std::size(kPosixMethods)),
    "This module provides access to operating system functionality that is\n"
    "standardized by the C Standard and the POSIX standard (a thinly\n"
    "disguised Unix interface).  Refer to the library manual and\n"
    "corresponding Unix manual entries for more information on calls.",
    nullptr, &posix_exec};

}  // namespace dz
