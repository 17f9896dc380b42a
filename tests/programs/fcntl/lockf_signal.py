# A lockf that waits for a lock is interrupted by signals: a handler that
# returns lets the wait go on, one that raises ends the call with its
# exception. A helper thread sends each signal once the main thread sleeps
# (its state in /proc is "S": blocked in the lock wait), so the signals
# meet the wait however the machine is loaded.
import _signal as signal
import _thread
import fcntl as F
import os
import time

path = "/tmp/dz_fcntl_signal_%d" % os.getpid()
fd1 = os.open(path, os.O_RDWR | os.O_CREAT | os.O_TRUNC, 0o600)
fd2 = os.open(path, os.O_RDWR)
# An open-file-description write lock on bytes 0..9 through fd2: lockf on
# fd1 has to wait for it.
rec = (F.F_WRLCK.to_bytes(2, "little") + bytes(6) + (0).to_bytes(8, "little") +
       (10).to_bytes(8, "little") + bytes(8))
F.fcntl(fd2, F.F_OFD_SETLK, rec)

calls = []
handled = _thread.allocate_lock()
handled.acquire()
def handler(signum, frame):
    calls.append(signum)
    handled.release()
    if len(calls) == 2:
        raise KeyboardInterrupt("second signal")

main_tid = _thread.get_native_id()
def main_sleeps():
    with open("/proc/self/task/%d/stat" % main_tid) as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "S"

def sender():
    for _ in range(2):
        while not main_sleeps():
            time.sleep(0.001)
        os.kill(os.getpid(), signal.SIGALRM)
        handled.acquire()

signal.signal(signal.SIGALRM, handler)
try:
    _thread.start_new_thread(sender, ())
    F.lockf(fd1, F.LOCK_EX, 10)
    print("locked")
except KeyboardInterrupt as e:
    print("interrupted:", e, calls == [signal.SIGALRM] * 2)
signal.signal(signal.SIGALRM, signal.SIG_DFL)
unlock = (F.F_UNLCK.to_bytes(2, "little") + bytes(30))
F.fcntl(fd2, F.F_OFD_SETLK, unlock)
print(F.lockf(fd1, F.LOCK_EX | F.LOCK_NB, 10))
os.close(fd1)
os.close(fd2)
os.unlink(path)
