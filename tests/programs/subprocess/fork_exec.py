# _posixsubprocess.fork_exec: the child's error reports ("<class>:<hex
# errno>:<detail>"), kept and closed descriptors, swapped standard
# descriptors, the parent's argument errors and the module's texts.
import os, sys, _posixsubprocess as ps

def spawn(argv, exes, close_fds=True, pass_fds=(), cwd=None, env=None,
          stdout_w=-1, stderr_w=-1, preexec=None, gid=None, uid=None, groups=None,
          report_kept=True):
    er, ew = os.pipe()
    keep = tuple(pass_fds) + ((ew,) if report_kept else ())
    pid = ps.fork_exec(argv, exes, close_fds, keep, cwd, env,
                       -1, -1, -1, stdout_w, -1, stderr_w, er, ew,
                       True, False, -1, gid, groups, uid, -1, preexec)
    os.close(ew)
    report = b""
    while part := os.read(er, 100):
        report += part
    os.close(er)
    _, st = os.waitpid(pid, 0)
    return report, os.waitstatus_to_exitcode(st)

def output_of(**kw):
    r, w = os.pipe()
    report, code = spawn(stdout_w=w, **kw)
    os.close(w)
    out = os.read(r, 1000)
    os.close(r)
    return out, report, code

print(output_of(argv=[b"echo", "hi"], exes=["/bin/echo"]))
print(spawn(["x"], ["/nonexistent/x"]))
print(spawn(["x"], ["/bin/true"], cwd="/nonexistent/dir"))
# A file that exists but cannot be executed decides the error even when a
# later path does not exist.
print(spawn(["x"], ["/etc/passwd", "/nonexistent/x"]))
def failing():
    raise RuntimeError("never shown")
print(spawn(["x"], ["/bin/true"], preexec=failing))
print(spawn(["x"], ["/bin/true"], gid=-1, uid=-1))
# With close_fds, an error pipe left out of pass_fds is closed before the
# exec: the failure goes unreported.
print(spawn(["x"], ["/nonexistent/x"], report_kept=False))

# Only the listed descriptors survive close_fds, given in any order.
for fd in (50, 51, 52):
    os.dup2(0, fd, inheritable=False)
probe = "for f in 50 51 52; do [ -e /proc/$$/fd/$f ] && echo $f; done"
print(output_of(argv=["sh", "-c", probe], exes=["/bin/sh"], pass_fds=(52, 50)))
# Without close_fds an inheritable descriptor stays open.
os.set_inheritable(51, True)
print(output_of(argv=["sh", "-c", probe], exes=["/bin/sh"], close_fds=False))
for fd in (50, 51, 52):
    os.close(fd)

# stdout_write 0 and stderr_write 1: the copies keep both targets right.
r, w = os.pipe()
saved0, saved1 = os.dup(0), os.dup(1)
os.dup2(w, 0)
r2, w2 = os.pipe()
os.dup2(w2, 1)
report, code = spawn(["sh", "-c", "echo out; echo err >&2"], ["/bin/sh"], stdout_w=0, stderr_w=1)
os.dup2(saved0, 0)
os.dup2(saved1, 1)
for fd in (saved0, saved1, w, w2):
    os.close(fd)
print(os.read(r, 100), os.read(r2, 100), report, code)
os.close(r)
os.close(r2)

# The environment: a list of entries, empty for none.
print(output_of(argv=["sh", "-c", "echo \"[$A]\""], exes=["/bin/sh"], env=[b"A=1"]))
print(output_of(argv=["sh", "-c", "echo \"[$A]\""], exes=["/bin/sh"], env=[]))

# Errors in the parent.
base = [["x"], ["/bin/true"], True, (), None, None, -1, -1, -1, -1, -1, -1, 3, 4,
        True, False, -1, None, None, None, -1, None]
def with_arg(i, v):
    args = list(base)
    args[i] = v
    return args
for i, v in [(12, -1), (13, -1), (17, -2), (17, 2**32), (19, -5), (19, "root"),
             (18, (1,)), (18, [None]), (3, (-1,)), (0, [1]), (4, 5), (2, None)]:
    try:
        ps.fork_exec(*with_arg(i, v))
    except Exception as e:
        print(type(e).__name__ + ":", e)
try:
    ps.fork_exec(*base[:21])
except TypeError:
    print("21 arguments: TypeError")

print(ps.__doc__)
doc = ps.fork_exec.__doc__
print(ps.fork_exec.__text_signature__, doc.splitlines()[0], doc.splitlines()[-1])
print([name for name in dir(ps) if not name.startswith("__")])
