# Status words of waited-for children, and signalling processes.
import posix

# (status, WIFEXITED, WEXITSTATUS, WIFSIGNALED, WTERMSIG, WIFSTOPPED, WSTOPSIG, WIFCONTINUED, WCOREDUMP)
for s in [0, 0x0300, 0x0009, 0x0086, 0x137F, 0xFFFF]:
    print(hex(s), posix.WIFEXITED(s), posix.WEXITSTATUS(s), posix.WIFSIGNALED(s), posix.WTERMSIG(s),
          posix.WIFSTOPPED(s), posix.WSTOPSIG(s), posix.WIFCONTINUED(s), posix.WCOREDUMP(s))
for s in [0, 0x0300, 0x0009, 0x0086]:
    print(posix.waitstatus_to_exitcode(s))
for s in [-1, 0x137F]:
    try:
        posix.waitstatus_to_exitcode(s)
    except ValueError as e:
        print(e)
# The status is positional only.
try:
    posix.waitstatus_to_exitcode(status=0)
except TypeError:
    print("status by keyword: TypeError")
for bad in [1.0, 2 ** 40]:
    try:
        posix.WIFEXITED(bad)
    except (TypeError, OverflowError) as e:
        print(type(e).__name__)

# No children: ECHILD; WNOHANG with none ready is impossible without one.
for call, args in [(posix.wait, ()), (posix.waitpid, (-1, 0)), (posix.waitpid, (-1, posix.WNOHANG))]:
    try:
        call(*args)
    except ChildProcessError as e:
        print(call.__name__, "ChildProcessError", e.errno)
try:
    posix.killpg(-5, 0)
except OSError as e:
    print(type(e).__name__, e.errno)
fd = posix.pidfd_open(posix.getpid())
print(fd > 2, posix.get_inheritable(fd) in (True, False))
posix.close(fd)
try:
    posix.pidfd_open(posix.getpid(), -1)
except (ValueError, OverflowError) as e:
    print(type(e).__name__)

# system: the shell's wait status, no error for a failing command.
print(posix.system("exit 3"), posix.WEXITSTATUS(posix.system("exit 3")), posix.system("true"))
for arg in [b"true", "tr\0ue"]:
    try:
        posix.system(arg)
    except (TypeError, ValueError) as e:
        print(type(e).__name__)
