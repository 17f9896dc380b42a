# Process groups, sessions and terminals: a child that starts its own
# session and takes a pseudo-terminal as its controlling terminal.
import os, sys, warnings

me = os.getpid()
print(os.getpgrp() == os.getpgid(0), os.getpgid(me) == os.getpgid(0), os.getsid(0) == os.getsid(me))
for fn, args in [(os.getpgid, (-1,)), (os.getsid, (-1,)), (os.setpgid, (0, -1)), (os.getpgid, (2**32,)),
                 (os.getsid, ("0",)), (os.tcgetpgrp, (2**31,))]:
    try:
        fn(*args)
    except (ValueError, OverflowError, TypeError) as e:
        print(fn.__name__, type(e).__name__, e if isinstance(e, ValueError) else "")
try:
    os.getpgid(2**31 - 2)
except ProcessLookupError as e:
    print("ProcessLookupError", e.errno)

master, slave = os.openpty()
name = os.ttyname(slave)
print(name.startswith("/dev/pts/"), os.isatty(slave))
try:
    os.tcgetpgrp(slave)
except OSError as e:
    print("tcgetpgrp", e.errno)
with open(__file__ if os.path.exists(__file__) else "/etc/passwd") as f:
    try:
        os.ttyname(f.fileno())
    except OSError as e:
        print("ttyname", e.errno)
try:
    os.ttyname(-1)
except OSError as e:
    print("ttyname", e.errno)
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    try:
        os.ttyname(True)
    except OSError:
        pass
    try:
        os.tcgetpgrp(True)
    except OSError:
        pass
print([str(w.message) for w in caught])

r, w = os.pipe()
go_r, go_w = os.pipe()
sys.stdout.flush()
pid = os.fork()
if pid == 0:
    os.close(r)
    os.close(go_w)
    out = []
    # A new process group first: the child leads it.
    os.setpgid(0, 0)
    out.append(os.getpgrp() == os.getpid())
    os.setpgrp()
    out.append(os.getpgrp() == os.getpid())
    # A group leader cannot start a session.
    try:
        os.setsid()
    except PermissionError as e:
        out.append("setsid %d" % e.errno)
    os.write(w, (" ".join(map(str, out)) + "\n").encode())
    os.read(go_r, 1)
    # A grandchild is no group leader: it starts a session and makes the
    # pty its controlling terminal.
    pid2 = os.fork()
    if pid2 == 0:
        out = [os.setsid(), os.getsid(0) == os.getpid(), os.getpgid(0) == os.getpid()]
        os.login_tty(slave)
        out.append(os.tcgetpgrp(0) == os.getpid())
        out.append(os.ttyname(1) == name)
        try:
            os.tcsetpgrp(0, os.getpid())
            out.append("tcsetpgrp ok")
        except OSError as e:
            out.append(e.errno)
        os.write(w, (" ".join(map(str, out)) + "\n").encode())
        os._exit(0)
    os.waitpid(pid2, 0)
    os._exit(0)
os.close(w)
os.close(go_r)
line = os.read(r, 100)
print(os.getpgid(pid) == pid, os.getsid(pid) == os.getsid(0))
os.write(go_w, b"x")
os.waitpid(pid, 0)
data = line
while chunk := os.read(r, 1000):
    data += chunk
print(data.decode(), end="")
os.close(master)
os.close(slave)
