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
