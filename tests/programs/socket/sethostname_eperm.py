# sethostname without the right to rename the host: PermissionError with
# errno EPERM, after the audit event. A root run first gives up root (the
# current name is passed, so a call that unexpectedly succeeds changes
# nothing and the test reports itself skipped).
import errno, os, socket, sys

events = []
sys.addaudithook(lambda name, args: events.append((name, args)) if name == "socket.sethostname" else None)
name = socket.gethostname()
if os.getuid() == 0:
    try:
        os.setgid(65534)
        os.setuid(65534)
    except OSError:
        pass   # then the call below decides: EPERM, or a skip
try:
    socket.sethostname(name)
except PermissionError as e:
    print("PermissionError", e.errno == errno.EPERM)
else:
    print("SKIP: this process may still rename the host")
    raise SystemExit(0)
try:
    socket.sethostname(name.encode())
except OSError as e:
    print(type(e).__name__, e.errno == errno.EPERM)
print([(n, a[0] == name or a[0] == name.encode()) for n, a in events])
print(socket.gethostname() == name)
