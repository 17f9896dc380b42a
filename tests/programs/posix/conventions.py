# Path arguments, descriptor arguments and the OSError values of failing calls.
import posix

base = "/tmp/dz-posix-conv-" + str(posix.getpid())
posix.mkdir(base)
missing = base + "/missing"

class P:
    def __init__(self, p):
        self.p = p
    def __fspath__(self):
        return self.p

class NotPath:
    __fspath__ = None

class BadPath:
    def __fspath__(self):
        return 42

def show(f, *args, **kw):
    try:
        r = f(*args, **kw)
        print("ok", r)
    except Exception as e:
        print(type(e).__name__, str(e).replace(base, "BASE") if not isinstance(e, OverflowError) else "")
        return e

# The filename of the error has the type of the argument (a path-like's
# __fspath__ result).
for arg in [missing, missing.encode(), P(missing), P(missing.encode())]:
    e = show(posix.stat, arg)
    print(type(e.filename).__name__, e.filename == arg or e.filename == getattr(arg, "p", None), e.errno)

e = show(posix.stat, missing)
print(e.filename2, isinstance(e, posix.error), posix.error is OSError)

# Conversion errors, word for word.
show(posix.stat, "a\0b")
show(posix.lstat, 3)
show(posix.stat, [])
show(posix.stat, NotPath())
show(posix.stat, BadPath())
show(posix.open, 3.5, 0)
show(posix.rename, "a\0", "b")
show(posix.replace, "a", b"b\0")
show(posix.rename, 1, "b")
try:
    posix.stat("\ud800x")
except UnicodeEncodeError as e:
    print(type(e).__name__, e.reason, e.start)

# dir_fd and follow_symlinks.
show(posix.stat, base, dir_fd="x")
show(posix.stat, base, dir_fd=-1)
show(posix.stat, base, dir_fd=2 ** 40)
show(posix.stat, base, follow_symlinks=None)
print(posix.stat(base, dir_fd=None).st_ino == posix.stat(base).st_ino)
print(posix.stat(base, follow_symlinks=0).st_ino == posix.lstat(base).st_ino)

# Descriptors.
show(posix.stat, -1)
show(posix.fstat, 2 ** 40)
e = show(posix.close, 999)
print(e.errno, e.filename)

# The subclass follows errno.
f = base + "/file"
fd = posix.open(f, posix.O_WRONLY | posix.O_CREAT, 0o644)
posix.close(fd)
for call, args in [(posix.mkdir, (base,)), (posix.rmdir, (f,)), (posix.unlink, (base,)),
                   (posix.listdir, (f,)), (posix.chdir, (missing,)), (posix.open, (missing, posix.O_RDONLY))]:
    try:
        call(*args)
    except OSError as e:
        print(call.__name__, type(e).__name__, e.errno, e.filename == args[0])

# rename reports both names.
try:
    posix.rename(missing, base + "/other")
except FileNotFoundError as e:
    print(e.filename == missing, e.filename2 == base + "/other")
    print(str(e) == "[Errno 2] No such file or directory: " + repr(missing) + " -> " + repr(base + "/other"))

# fspath.
print(posix.fspath("s"), posix.fspath(b"b"), posix.fspath(P("p")))
show(posix.fspath, 3)
show(posix.fspath, NotPath())
show(posix.fspath, BadPath())

posix.unlink(f)
posix.rmdir(base)
print(posix.listdir("/tmp").count(base[5:]))
