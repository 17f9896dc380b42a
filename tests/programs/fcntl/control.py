# fcntl.fcntl on a pipe: descriptor and status flags, integer arguments
# reduced to 32 bits, buffer arguments copied through the 1024-byte area,
# and the argument errors; the module's constants.
import fcntl as F
import os

r, w = os.pipe()
print(F.fcntl(r, F.F_GETFD), F.fcntl(r, F.F_GETFD) == F.FD_CLOEXEC)
F.fcntl(r, F.F_SETFD, 0)
print(F.fcntl(r, F.F_GETFD))
F.fcntl(r, F.F_SETFD, F.FD_CLOEXEC)
print(F.fcntl(r, F.F_GETFL) & os.O_NONBLOCK)
print(F.fcntl(r, F.F_SETFL, 2**40 + os.O_NONBLOCK), F.fcntl(r, F.F_GETFL) & os.O_NONBLOCK)
F.fcntl(r, F.F_SETFL, 0)
print(F.fcntl(r, F.F_GETFL) & os.O_NONBLOCK, os.get_blocking(r))

class HasFileno:
    def fileno(self):
        return w
print(F.fcntl(HasFileno(), F.F_GETFL) & 3 == os.O_WRONLY)
print(F.fcntl(w, F.F_GETPIPE_SZ) > 0)

dup = F.fcntl(r, F.F_DUPFD_CLOEXEC, 100)
print(dup >= 100, F.fcntl(dup, F.F_GETFD))
os.close(dup)

print(F.fcntl(r, F.F_GETFD, b"abcd"), F.fcntl(r, F.F_GETFD, "xy\u00e9"), F.fcntl(r, F.F_GETFD, bytearray(b"zz")))
print(len(F.fcntl(r, F.F_GETFD, bytes(1024))))

def attempt(f, *args):
    try:
        print(f(*args))
    except OSError as e:
        print(type(e).__name__, e.errno)
    except Exception as e:
        print(type(e).__name__, e)

attempt(F.fcntl, r, F.F_GETFD, bytes(1025))
attempt(F.fcntl, r, F.F_GETFD, [1])
attempt(F.fcntl, r, F.F_GETFD, 1.0)
attempt(F.fcntl, r, 1.0)
attempt(F.fcntl, -1, F.F_GETFD)
attempt(F.fcntl, "3", F.F_GETFD)
attempt(F.fcntl, 999, F.F_GETFD)
attempt(F.fcntl, r, 99999)
attempt(F.fcntl, r)
attempt(F.fcntl, r, F.F_GETFD, 0, 0)
os.close(r)
os.close(w)

names = [n for n, v in vars(F).items() if type(v) is int]
print(len(names), names[0], names[-1])
print(F.F_GETLK, F.F_SETLK, F.F_SETLKW, F.LOCK_SH, F.LOCK_EX, F.LOCK_NB, F.LOCK_UN)
print(F.F_RDLCK, F.F_WRLCK, F.F_UNLCK, F.F_DUPFD_CLOEXEC, F.FASYNC, F.F_OFD_SETLK)
print(hasattr(F, "error"), F.__doc__.splitlines()[0])
