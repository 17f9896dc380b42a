# Children started while the parent's descriptors 0, 1 and 2 are closed:
# the pipes made for a child then take those numbers, and a child's failure
# before its program runs is still reported, even when one of its standard
# streams is set up over the number the error pipe got.
import os
import subprocess as sp

def fails():
    raise ValueError("in the child")

cases = [
    (["sh", "-c", "exit 3"], {}),
    (["/nonexistent/x"], {}),
    (["/nonexistent/x"], {"stdin": sp.DEVNULL, "stderr": sp.DEVNULL}),
    (["true"], {"stdin": sp.DEVNULL, "stderr": sp.DEVNULL, "cwd": "/nonexistent/dir"}),
    (["true"], {"stdin": sp.DEVNULL, "stderr": sp.DEVNULL, "preexec_fn": fails}),
    (["sh", "-c", "cat; echo e >&2"], {"input": b"in", "capture_output": True}),
]

before = sorted(os.listdir("/proc/self/fd"))
saved = [os.dup(fd) for fd in (0, 1, 2)]
for fd in (0, 1, 2):
    os.close(fd)
results = []
try:
    for args, kwargs in cases:
        try:
            results.append(repr(sp.run(args, **kwargs)))
        except OSError as e:
            results.append("%s %s" % (type(e).__name__, e.filename))
        except sp.SubprocessError as e:
            results.append("%s %s" % (type(e).__name__, e))
finally:
    for fd, copy in enumerate(saved):
        os.dup2(copy, fd)
        os.close(copy)
for line in results:
    print(line)
print(sorted(os.listdir("/proc/self/fd")) == before)

# A child whose stdout is the parent's descriptor 0 and whose stdin and
# stderr share descriptor 1: the child's three streams are set up without
# leaving a stray copy open in the program (close_fds=False lets any
# inheritable descriptor through); ls sees 0-2 and its own directory,
# besides whatever inheritable descriptors this process was itself given.
import tempfile
given = {name for name in os.listdir("/proc/self/fd")
         if int(name) > 2 and os.path.exists("/proc/self/fd/" + name)
         and os.get_inheritable(int(name))}
listing = tempfile.mktemp()
saved = [os.dup(fd) for fd in (0, 1, 2)]
for fd in (0, 1, 2):
    os.close(fd)
try:
    out = os.open(listing, os.O_WRONLY | os.O_CREAT, 0o600)
    code = sp.call(["ls", "/proc/self/fd"], stdin=sp.DEVNULL, stdout=out,
                   stderr=sp.DEVNULL, close_fds=False)
    os.close(out)
finally:
    for fd, copy in enumerate(saved):
        os.dup2(copy, fd)
        os.close(copy)
with open(listing) as f:
    seen = set(f.read().split()) - given
    standard = {"0", "1", "2"}
    print(out, code, sorted(seen & standard), len(seen - standard))
os.unlink(listing)
