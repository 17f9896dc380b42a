# Threads using the POSIX service modules at once: user and group lookups
# and enumerations (detached around the name service), locale queries and
# conventions under the locale mutex, masked syslog messages under the
# syslog state's lock, and a thread blocked in a lock wait of fcntl, while
# the main thread collects garbage (a stop of the world) meanwhile.
import _locale
import fcntl
import gc
import grp
import os
import pwd
import syslog
import threading

ROUNDS = 40
failures = []

def users():
    for _ in range(ROUNDS):
        if pwd.getpwuid(0).pw_name != "root" or grp.getgrgid(0).gr_gid != 0:
            failures.append("lookup")
        if not any(e.pw_uid == 0 for e in pwd.getpwall()):
            failures.append("getpwall")
        if not any(g.gr_gid == 0 for g in grp.getgrall()):
            failures.append("getgrall")

def locales():
    for k in range(ROUNDS):
        name = "C.UTF-8" if k % 2 else "C"
        _locale.setlocale(_locale.LC_NUMERIC, name)
        if _locale.localeconv()["decimal_point"] != ".":
            failures.append("localeconv")
        if _locale.setlocale(_locale.LC_NUMERIC) not in ("C", "C.UTF-8"):
            failures.append("setlocale")
        if _locale.strcoll("a", "b") >= 0:
            failures.append("strcoll")

def logger():
    for k in range(ROUNDS):
        syslog.syslog(syslog.LOG_DEBUG, "message %d" % k)
        if k % 10 == 0:
            syslog.openlog("worker", syslog.LOG_PID)
        if k % 15 == 0:
            syslog.closelog()

syslog.setlogmask(syslog.LOG_MASK(syslog.LOG_EMERG))

# A lock held by an open-file-description lock; a thread waits for it in
# lockf until the main thread releases it.
path = "/tmp/dz_threads_services_%d" % os.getpid()
fd1 = os.open(path, os.O_RDWR | os.O_CREAT | os.O_TRUNC, 0o600)
fd2 = os.open(path, os.O_RDWR)
def record(kind):
    return kind.to_bytes(2, "little") + bytes(30)
fcntl.fcntl(fd2, fcntl.F_OFD_SETLK, record(fcntl.F_WRLCK))
waited = []
def waiter():
    waited.append(fcntl.lockf(fd1, fcntl.LOCK_EX))

threads = [threading.Thread(target=f) for f in (users, users, locales, locales, logger, logger)]
blocked = threading.Thread(target=waiter)
blocked.start()
for t in threads:
    t.start()
for _ in range(5):
    gc.collect()
for t in threads:
    t.join()
gc.collect()
print(blocked.is_alive(), waited)
fcntl.fcntl(fd2, fcntl.F_OFD_SETLK, record(fcntl.F_UNLCK))
blocked.join()
print(waited, failures)
syslog.closelog()
_locale.setlocale(_locale.LC_ALL, "C")
os.close(fd1)
os.close(fd2)
os.unlink(path)
