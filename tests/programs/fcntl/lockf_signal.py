# A lockf that waits for a lock is interrupted by signals: a handler that
# returns lets the wait go on, one that raises ends the call with its
# exception.
import _signal as signal
import fcntl as F
import os

path = "/tmp/dz_fcntl_signal_%d" % os.getpid()
fd1 = os.open(path, os.O_RDWR | os.O_CREAT | os.O_TRUNC, 0o600)
fd2 = os.open(path, os.O_RDWR)
# An open-file-description write lock on bytes 0..9 through fd2: lockf on
# fd1 has to wait for it.
rec = (F.F_WRLCK.to_bytes(2, "little") + bytes(6) + (0).to_bytes(8, "little") +
       (10).to_bytes(8, "little") + bytes(8))
F.fcntl(fd2, F.F_OFD_SETLK, rec)

calls = []
def handler(signum, frame):
    calls.append(signum)
    if len(calls) == 2:
        raise KeyboardInterrupt("second alarm")

signal.signal(signal.SIGALRM, handler)
signal.setitimer(signal.ITIMER_REAL, 0.05, 0.05)
try:
    F.lockf(fd1, F.LOCK_EX, 10)
    print("locked")
except KeyboardInterrupt as e:
    print("interrupted:", e, calls == [signal.SIGALRM] * 2)
signal.setitimer(signal.ITIMER_REAL, 0)
signal.signal(signal.SIGALRM, signal.SIG_DFL)
unlock = (F.F_UNLCK.to_bytes(2, "little") + bytes(30))
F.fcntl(fd2, F.F_OFD_SETLK, unlock)
print(F.lockf(fd1, F.LOCK_EX | F.LOCK_NB, 10))
os.close(fd1)
os.close(fd2)
os.unlink(path)
