# flock and lockf contention: against another process (the flock(1)
# program run through os.system) and between two open file descriptions of
# this process (flock locks, and open-file-description record locks, which
# conflict with lockf's process locks); lockf's argument errors.
import fcntl as F
import os

path = "/tmp/dz_fcntl_locks_%d" % os.getpid()
fd1 = os.open(path, os.O_RDWR | os.O_CREAT | os.O_TRUNC, 0o600)
fd2 = os.open(path, os.O_RDWR)
os.write(fd1, b"x" * 100)

def other_process_can_lock():
    status = os.system("flock -n -E 7 %s true" % path)
    return os.waitstatus_to_exitcode(status) == 0

print(F.flock(fd1, F.LOCK_EX), other_process_can_lock())
try:
    F.flock(fd2, F.LOCK_EX | F.LOCK_NB)
except BlockingIOError as e:
    print("BlockingIOError", e.errno == 11)
print(F.flock(fd1, F.LOCK_UN), other_process_can_lock())
print(F.flock(fd1, F.LOCK_SH), F.flock(fd2, F.LOCK_SH | F.LOCK_NB))
F.flock(fd1, F.LOCK_UN)
F.flock(fd2, F.LOCK_UN)
try:
    F.flock(fd1, 0)
except OSError as e:
    print(type(e).__name__, e.errno)

# Open-file-description record locks through fd2, as the 32-byte record of
# the lock calls (type, whence, start, length, pid); they conflict with
# lockf's process locks through fd1. Every lock starts at offset 0.
def ofd_lock(fd, kind, length):
    rec = (kind.to_bytes(2, "little") + (0).to_bytes(2, "little") + bytes(4) +
           (0).to_bytes(8, "little") + length.to_bytes(8, "little") + bytes(8))
    return F.fcntl(fd, F.F_OFD_SETLK, rec)

def try_lock(f, *args):
    try:
        print(f(*args))
    except OSError as e:
        print(type(e).__name__, e.errno in (11, 13))

try_lock(lambda: len(ofd_lock(fd2, F.F_WRLCK, 10)))
try_lock(F.lockf, fd1, F.LOCK_EX | F.LOCK_NB, 10)
try_lock(F.lockf, fd1, F.LOCK_SH | F.LOCK_NB, 5)
ofd_lock(fd2, F.F_UNLCK, 0)
try_lock(F.lockf, fd1, F.LOCK_EX | F.LOCK_NB, 10)
try_lock(lambda: len(ofd_lock(fd2, F.F_WRLCK, 10)))
try_lock(lambda: len(ofd_lock(fd2, F.F_RDLCK, 1)))
print(F.lockf(fd1, F.LOCK_UN, 10), F.lockf(fd1, F.LOCK_SH, 20, 0, os.SEEK_SET))
try_lock(lambda: len(ofd_lock(fd2, F.F_RDLCK, 10)))
try_lock(lambda: len(ofd_lock(fd2, F.F_WRLCK, 10)))
print(F.lockf(fd1, F.LOCK_UN, 0, 0, os.SEEK_END), F.lockf(fd1, F.LOCK_UN))
try_lock(lambda: len(ofd_lock(fd2, F.F_WRLCK, 10)))
ofd_lock(fd2, F.F_UNLCK, 0)

def attempt(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)

attempt(F.lockf, fd1, F.LOCK_UN | F.LOCK_NB)
attempt(F.lockf, fd1, F.LOCK_NB)
attempt(F.lockf, fd1, 0)
attempt(F.lockf, fd1, F.LOCK_SH, 0, 0, 40000)
attempt(F.lockf, fd1, F.LOCK_SH, 0, 0, -40000)
attempt(F.lockf, fd1, F.LOCK_SH, None)
attempt(F.lockf, fd1, F.LOCK_SH, 0, 2**63)
attempt(F.lockf, fd1, F.LOCK_SH, 0, 0, 1.0)
attempt(F.lockf, fd1, F.LOCK_UN, 0, 0, 0, 0)
os.close(fd1)
os.close(fd2)
os.unlink(path)
