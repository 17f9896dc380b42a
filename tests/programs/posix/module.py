# The module's attributes: constants, environ, the supports_* sets, the
# result classes and the small process queries.
import posix

print(posix.__name__, posix.__doc__.startswith("This module provides access to operating system functionality"))
print(posix.F_OK, posix.R_OK, posix.W_OK, posix.X_OK, posix.error is OSError)
print(posix.O_RDONLY, posix.O_WRONLY, posix.O_RDWR, posix.O_CREAT, posix.O_EXCL, posix.O_TRUNC, posix.O_APPEND)
print(posix.O_NDELAY == posix.O_NONBLOCK == posix.EFD_NONBLOCK == posix.PIDFD_NONBLOCK, posix.SCHED_NORMAL, posix.SCHED_OTHER)
print(posix.EX_OK, posix.EX_USAGE, posix.EX_CONFIG, posix.P_ALL, posix.P_PID, posix.P_PGID, posix.P_PIDFD)
print(posix.MFD_HUGE_SHIFT, posix.MFD_HUGE_MASK, posix.POSIX_SPAWN_OPEN, posix.POSIX_SPAWN_CLOSE, posix.POSIX_SPAWN_DUP2)
print(hasattr(posix, "SEEK_SET"), hasattr(posix, "O_BINARY"))

# environ: a dict of bytes to bytes.
env = posix.environ
print(type(env).__name__, all(type(k) is bytes and type(v) is bytes for k, v in env.items()))

# supports_*: sets of the module's own functions.
print(posix.stat in posix.supports_fd, posix.fstat in posix.supports_fd, posix.listdir in posix.supports_fd)
print(posix.open in posix.supports_dir_fd, posix.mkdir in posix.supports_dir_fd, posix.open in posix.supports_fd)
print(posix.link in posix.supports_follow_symlinks, posix.stat in posix.supports_follow_symlinks,
      posix.access in posix.supports_fd)
# The sets hold exactly the marked functions (mknod among those taking a
# descriptor, whatever it really accepts).
names = lambda s: sorted(f.__name__ for f in s)
print(names(posix.supports_fd))
print(names(posix.supports_dir_fd))
print(names(posix.supports_follow_symlinks))
# Signature lines name the parameters only; functions bound as a record show "args".
for f in (posix.system, posix.mknod, posix.utime, posix.chmod, posix.pread, posix.register_at_fork):
    print(f.__name__ + f.__text_signature__)
print(posix.stat is posix.fstat, posix.stat.__name__, posix.fstat.__name__, posix.remove.__name__)

# Classes and their module names.
print(posix.stat_result.__module__, posix.DirEntry.__module__, posix.ScandirIter.__module__)
print(posix.uname_result.__module__, posix.times_result.__module__)
u = posix.uname()
print(len(u), u.sysname, type(u.release).__name__, u[0] == u.sysname)
t = posix.times()
print(len(t), type(t.user).__name__, t.elapsed >= 0)

# Small queries.
print(posix._is_inputhook_installed())
try:
    posix._is_inputhook_installed(1)
except TypeError:
    print("TypeError")
print(posix.getpid() > 0, posix.getppid() > 0, posix.getpid() != posix.getppid())
print(posix.strerror(2), posix.strerror(13))
print(len(posix.urandom(0)), len(posix.urandom(33)), posix.urandom(16) != posix.urandom(16))
try:
    posix.urandom(-1)
except ValueError as e:
    print(e)
n = posix.cpu_count()
print(type(n).__name__, n >= 1)
l = posix.getloadavg()
print(type(l).__name__, len(l), [type(x).__name__ for x in l])
try:
    posix.urandom(2.0)
except TypeError:
    print("urandom takes an int")

# Descriptors: pipe, dup, dup2, isatty.
r, w = posix.pipe()
print(posix.isatty(r), posix.device_encoding(r))
w2 = posix.dup(w)
print(w2 not in (r, w), posix.write(w2, b"via dup"), posix.read(r, 100))
print(posix.dup2(w, w2) == w2)
posix.write(w2, b"x")
posix.close(w)
posix.close(w2)
print(posix.read(r, 10), posix.read(r, 10))
posix.close(r)
try:
    posix.read(r, 1)
except OSError as e:
    print(type(e).__name__, e.errno)
try:
    posix.kill(posix.getpid(), 0)
    print("kill 0 ok")
    posix.kill(2 ** 30, 0)
except ProcessLookupError as e:
    print("ProcessLookupError", e.errno)
old = posix.umask(0o27)
print(posix.umask(old))

# statvfs and the terminal size.
s = posix.statvfs("/")
print(len(s), type(s.f_fsid).__name__, s.f_bsize > 0, repr(s).startswith("os.statvfs_result(f_bsize="))
print(posix.fstatvfs(0).f_namemax == posix.statvfs(0).f_namemax)
fd = posix.open("/", posix.O_RDONLY)
try:
    posix.get_terminal_size(fd)
except OSError as e:
    print(type(e).__name__, e.errno)
posix.close(fd)
try:
    posix.get_terminal_size(fd=1)
except TypeError:
    print("no keyword fd")
t = posix.terminal_size((80, 24))
print(t, t.columns, t.lines, type(t).__module__, posix.statvfs_result.__module__)

# getrandom: up to size bytes; its own size error.
print(len(posix.getrandom(0)), len(posix.getrandom(8, posix.GRND_NONBLOCK)) <= 8)
try:
    posix.getrandom(-3)
except OSError as e:
    print(type(e).__name__, e.errno, e)
try:
    posix.getrandom(1, -1)
except ValueError as e:
    print(e)
try:
    posix.chroot("/nonexistent-dz-root")
except OSError as e:
    print(type(e).__name__, e.filename)

# The exec step's attributes come in a fixed order: classes, open flags and
# access modes, environ, sched_param, then the Linux constants.
names = [k for k, v in vars(posix).items() if not k.startswith("__") and type(v).__name__ != "builtin_function_or_method"]
i = names.index("environ")
print(names[i - 2:i + 3])
