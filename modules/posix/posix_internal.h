// The functions of the posix module, by group, and what the groups share.
#pragma once
#include "runtime/call/method_def.h"
#include "runtime/object/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

struct PathOrFd;

#define DZ_POSIX_FN(name) ObjResult posix_##name(VirtualMachine& vm, FuncArgs& args, const CallDescription& d)

// Status (posix_stat.cpp).
DZ_POSIX_FN(stat);
DZ_POSIX_FN(lstat);
DZ_POSIX_FN(statvfs);
DZ_POSIX_FN(get_terminal_size);
ObjectHeader* statvfs_result_class();
ObjectHeader* terminal_size_class();
ObjectHeader* stat_result_class();
// The shared body of stat, lstat, fstat and DirEntry.stat.
ObjResult os_stat(VirtualMachine& vm, const PathOrFd& target, int32_t dir_fd, bool follow_symlinks);

// Directory and name operations (posix_names.cpp).
DZ_POSIX_FN(getcwd);
DZ_POSIX_FN(getcwdb);
DZ_POSIX_FN(chdir);
DZ_POSIX_FN(fchdir);
DZ_POSIX_FN(mkdir);
DZ_POSIX_FN(rmdir);
DZ_POSIX_FN(unlink);
DZ_POSIX_FN(rename);
DZ_POSIX_FN(replace);
DZ_POSIX_FN(link);
DZ_POSIX_FN(symlink);
DZ_POSIX_FN(readlink);
DZ_POSIX_FN(fspath);
DZ_POSIX_FN(access);
DZ_POSIX_FN(mkdirs);
DZ_POSIX_FN(chmod);
DZ_POSIX_FN(fchmod);
DZ_POSIX_FN(utime);
DZ_POSIX_FN(chown);
DZ_POSIX_FN(lchown);
DZ_POSIX_FN(fchown);

// Directory listing (posix_scandir.cpp).
DZ_POSIX_FN(listdir);
DZ_POSIX_FN(scandir);
CallResult<PathOrFd> optional_dir_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjectHeader* dir_entry_class();
// The iterator classes of path-based and descriptor-based listings.
ObjectHeader* scandir_iterator_class();
ObjectHeader* scandir_fd_iterator_class();

// Descriptors and process queries (posix_fd.cpp).
DZ_POSIX_FN(open);
DZ_POSIX_FN(close);
DZ_POSIX_FN(read);
DZ_POSIX_FN(write);
DZ_POSIX_FN(lseek);
DZ_POSIX_FN(pipe);
DZ_POSIX_FN(dup);
DZ_POSIX_FN(dup2);
DZ_POSIX_FN(isatty);
DZ_POSIX_FN(device_encoding);
DZ_POSIX_FN(fsync);
DZ_POSIX_FN(ftruncate);
DZ_POSIX_FN(getpid);
DZ_POSIX_FN(getppid);
DZ_POSIX_FN(strerror);
DZ_POSIX_FN(urandom);
DZ_POSIX_FN(umask);
DZ_POSIX_FN(kill);
DZ_POSIX_FN(_exit);
DZ_POSIX_FN(uname);
DZ_POSIX_FN(cpu_count);
DZ_POSIX_FN(times);
DZ_POSIX_FN(getloadavg);
DZ_POSIX_FN(sync);
DZ_POSIX_FN(system);
DZ_POSIX_FN(abort);
DZ_POSIX_FN(sysconf);
DZ_POSIX_FN(fpathconf);
DZ_POSIX_FN(pathconf);
OwnedRef pathconf_names_dict(VirtualMachine& vm);
OwnedRef sysconf_names_dict(VirtualMachine& vm);
OwnedRef confstr_names_dict(VirtualMachine& vm);
DZ_POSIX_FN(confstr);
DZ_POSIX_FN(getrandom);
DZ_POSIX_FN(chroot);
DZ_POSIX_FN(getuid);
DZ_POSIX_FN(geteuid);
DZ_POSIX_FN(getgid);
DZ_POSIX_FN(getegid);
DZ_POSIX_FN(get_inheritable);
DZ_POSIX_FN(set_inheritable);
DZ_POSIX_FN(get_blocking);
DZ_POSIX_FN(set_blocking);
DZ_POSIX_FN(closerange);
DZ_POSIX_FN(pipe2);
DZ_POSIX_FN(pread);
DZ_POSIX_FN(pwrite);
DZ_POSIX_FN(readinto);
DZ_POSIX_FN(truncate);

// Children and process signalling (posix_process.cpp).
DZ_POSIX_FN(WIFEXITED);
DZ_POSIX_FN(WEXITSTATUS);
DZ_POSIX_FN(WIFSIGNALED);
DZ_POSIX_FN(WTERMSIG);
DZ_POSIX_FN(WIFSTOPPED);
DZ_POSIX_FN(WIFCONTINUED);
DZ_POSIX_FN(WCOREDUMP);
DZ_POSIX_FN(waitstatus_to_exitcode);
DZ_POSIX_FN(wait);
DZ_POSIX_FN(waitpid);
DZ_POSIX_FN(killpg);
DZ_POSIX_FN(pidfd_open);
DZ_POSIX_FN(wait3);
DZ_POSIX_FN(wait4);

// Process creation (posix_fork.cpp, posix_exec.cpp).
DZ_POSIX_FN(fork);
DZ_POSIX_FN(register_at_fork);
DZ_POSIX_FN(execv);
DZ_POSIX_FN(execve);
DZ_POSIX_FN(posix_spawn);
DZ_POSIX_FN(posix_spawnp);
// Makes the interpreter whole again in a forked child, where only the
// calling thread exists: every lock a vanished thread may have held is
// free, the thread registry and the thread module know this thread alone,
// and it is the main thread. fork and _posixsubprocess's preexec_fn use it.
void fork_child_repair(VirtualMachine& vm);
// The thread count (field 20) of a /proc/<pid>/stat text; 0 when absent.
int64_t parse_proc_stat_threads(std::string_view text);

// Pseudo-terminals (posix_pty.cpp).
DZ_POSIX_FN(openpty);

// In-kernel copies and device nodes (posix_copy.cpp).
DZ_POSIX_FN(sendfile);
DZ_POSIX_FN(copy_file_range);
DZ_POSIX_FN(mknod);
DZ_POSIX_FN(mkfifo);
DZ_POSIX_FN(major);
DZ_POSIX_FN(minor);
DZ_POSIX_FN(makedev);

// Identity, process groups, sessions, terminals, scheduling (posix_ident.cpp).
DZ_POSIX_FN(getresuid);
DZ_POSIX_FN(getresgid);
DZ_POSIX_FN(setuid);
DZ_POSIX_FN(seteuid);
DZ_POSIX_FN(setgid);
DZ_POSIX_FN(setegid);
DZ_POSIX_FN(setreuid);
DZ_POSIX_FN(setregid);
DZ_POSIX_FN(setresuid);
DZ_POSIX_FN(setresgid);
DZ_POSIX_FN(getgroups);
DZ_POSIX_FN(setgroups);
DZ_POSIX_FN(initgroups);
DZ_POSIX_FN(getgrouplist);
DZ_POSIX_FN(getlogin);
DZ_POSIX_FN(getpgrp);
DZ_POSIX_FN(getpgid);
DZ_POSIX_FN(getsid);
DZ_POSIX_FN(setpgid);
DZ_POSIX_FN(setpgrp);
DZ_POSIX_FN(setsid);
DZ_POSIX_FN(tcgetpgrp);
DZ_POSIX_FN(tcsetpgrp);
DZ_POSIX_FN(ttyname);
DZ_POSIX_FN(login_tty);
DZ_POSIX_FN(sched_yield);
DZ_POSIX_FN(sched_get_priority_min);
DZ_POSIX_FN(sched_get_priority_max);
DZ_POSIX_FN(sched_getscheduler);
DZ_POSIX_FN(sched_getparam);
DZ_POSIX_FN(sched_getaffinity);
DZ_POSIX_FN(nice);
DZ_POSIX_FN(getpriority);
DZ_POSIX_FN(setpriority);
ObjectHeader* sched_param_class();

// The environment (posix_env.cpp).
DZ_POSIX_FN(_create_environ);
DZ_POSIX_FN(putenv);
DZ_POSIX_FN(unsetenv);
// A new dict of the process environment, bytes to bytes.
ObjResult make_environ(VirtualMachine& vm);
// The process environment as "name=value" strings (entries without a name
// left out), read under the environment lock.
std::vector<std::string> environ_snapshot();
ObjectHeader* uname_result_class();
ObjectHeader* times_result_class();

OwnedRef posix_none(VirtualMachine& vm);

}  // namespace dz
