# User and group identity, run as root: the id conversion rule, set-id
# calls that change nothing, supplementary groups, and a refused request
# from a child that gave up root.
import os, sys

print(os.getresuid(), os.getresgid())
print(os.setreuid(-1, -1), os.setresgid(-1, -1, -1), os.setresuid(-1, -1, -1), os.setregid(-1, -1))
print(os.setuid(0), os.seteuid(0), os.setgid(0), os.setegid(0))
print(os.setresuid(4294967295, 0, 4294967295), os.getresuid())

# setuid(-1) hands the all-ones id to the system, which refuses it.
try:
    os.setuid(-1)
except OSError as e:
    print(type(e).__name__, e.errno)

# The id rule: int instances only, -1 and 0..2**32-1, messages by kind.
cases = [(os.setuid, 4294967296), (os.setgid, -2), (os.seteuid, -5), (os.setegid, -5),
         (os.setuid, 2**70), (os.setuid, 1.0), (os.setuid, "0"), (os.setgid, None)]
for fn, v in cases:
    try:
        fn(v)
    except (OverflowError, TypeError) as e:
        print(fn.__name__, type(e).__name__, e if "minimum" in str(e) or "maximum" in str(e) or isinstance(e, TypeError) else "")
try:
    os.setreuid(0, -7)
except OverflowError as e:
    print(e)
try:
    os.setuid(uid=0)
except TypeError:
    print("TypeError keyword")

# Supplementary groups.
saved = os.getgroups()
for arg in (5, "12", [0, "x"], None):
    try:
        os.setgroups(arg)
    except TypeError as e:
        print(e)
os.setgroups([])
print(os.getgroups())
os.setgroups((7, 3))
print(sorted(os.getgroups()))
os.setgroups(range(2))
print(sorted(os.getgroups()))
print(os.initgroups("root", 0), os.getgroups())
os.setgroups(saved)

print(os.getgrouplist("root", 0), os.getgrouplist("root", 5))
print(os.getgrouplist("no-such-user-here", 4294967295))
for args in [("root", -1), ("ro\0ot", 0), (b"root", 0), ("root", 2**32)]:
    try:
        os.getgrouplist(*args)
    except (ValueError, TypeError, OverflowError) as e:
        print(type(e).__name__, e if isinstance(e, ValueError) else "")
try:
    os.initgroups("ro\0ot", 0)
except ValueError as e:
    print(e)

# getlogin names the user of the controlling terminal when there is one.
try:
    print(type(os.getlogin()).__name__)
except OSError as e:
    print("str" if e.args == ("unable to determine login name",) else e)

# A child that drops to nobody cannot take root back.
r, w = os.pipe()
sys.stdout.flush()
pid = os.fork()
if pid == 0:
    os.close(r)
    os.setgroups([])
    os.setgid(65534)
    os.setuid(65534)
    out = [str(os.getresuid()), str(os.getresgid())]
    for fn, args in [(os.setuid, (0,)), (os.seteuid, (0,)), (os.setgroups, ([0],))]:
        try:
            fn(*args)
            out.append("allowed")
        except PermissionError as e:
            out.append("PermissionError %d" % e.errno)
    os.write(w, "\n".join(out).encode() + b"\n")
    os._exit(0)
os.close(w)
data = b""
while chunk := os.read(r, 1000):
    data += chunk
os.close(r)
os.waitpid(pid, 0)
print(data.decode(), end="")
