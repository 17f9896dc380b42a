# putenv, unsetenv and _create_environ; chmod, fchmod and umask.
import posix

name = "DZ_POSIX_TEST_" + str(posix.getpid())
print(name.encode() in posix._create_environ())
posix.putenv(name, "a=b")
env = posix._create_environ()
print(env[name.encode()], name.encode() in posix.environ)
posix.putenv(name.encode(), b"")
print(posix._create_environ()[name.encode()])
posix.putenv(name, "\udcff")
print(posix._create_environ()[name.encode()])
posix.unsetenv(name)
posix.unsetenv(name)
print(name.encode() in posix._create_environ())
for args in [(1, "x"), ("a\0", "x"), ("a", "x\0"), ("", "x"), ("a=b", "x")]:
    try:
        posix.putenv(*args)
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
for arg in ["a=b", "", b"\xff=", "a\0"]:
    try:
        posix.unsetenv(arg)
    except (OSError, ValueError) as e:
        print(type(e).__name__, getattr(e, "errno", None), e.args[-1])

base = "/tmp/dz-posix-mode-" + str(posix.getpid())
old = posix.umask(0)
posix.mkdir(base, 0o700)
f = base + "/f"
fd = posix.open(f, posix.O_WRONLY | posix.O_CREAT, 0o600)
posix.chmod(f, 0o640)
print(oct(posix.stat(f).st_mode & 0o7777))
posix.fchmod(fd, 0o100604)
print(oct(posix.stat(f).st_mode & 0o7777))
posix.chmod(fd, 0o444)
print(oct(posix.stat(f).st_mode & 0o7777))
posix.close(fd)
posix.symlink("f", base + "/ln")
try:
    posix.chmod(base + "/ln", 0o600, follow_symlinks=False)
except OSError as e:
    print(type(e).__name__, e.errno == 95, e.filename == base + "/ln")
print(oct(posix.stat(f).st_mode & 0o7777))
posix.chmod(base + "/ln", 0o600)
print(oct(posix.stat(f).st_mode & 0o7777))
for args, kw in [((f, -1), {}), ((f, "x"), {}), ((f, 0o600), {"dir_fd": 0}), ((base + "/nope", 0o600), {})]:
    try:
        posix.chmod(*args, **kw)
    except Exception as e:
        print(type(e).__name__)
print(posix.umask(0o22), posix.umask(old))
print(posix.getuid() == posix.stat(f).st_uid, posix.getgid() >= 0, posix.geteuid() == posix.getuid(), posix.getegid() >= 0)
posix.sync()
posix.unlink(base + "/ln")
posix.unlink(f)
posix.rmdir(base)
