# walk and fwalk beyond the plain cases: bytes tops, errors below the top,
# pruning, links as the top, and the descriptors fwalk holds; makedirs of
# "new/." and its mode.
import os, stat

base = "/tmp/dz_walk_fds_%d" % os.getpid()
J = os.path.join
os.makedirs(J(base, "a", "b", "c"))
os.makedirs(J(base, "shut", "inner"))
open(J(base, "a", "b", "f"), "w").close()
os.symlink("a", J(base, "ln"))
os.chmod(J(base, "shut"), 0)
can_read_shut = os.access(J(base, "shut"), os.R_OK)  # true for root


def rel(p):
    if isinstance(p, bytes):
        p = os.fsdecode(p)
    return p[len(base):] or "."


def fds():
    return len(os.listdir("/proc/self/fd"))


errors = []
seen = [(rel(d), sorted(ds), fs) for d, ds, fs in os.walk(base, onerror=errors.append)]
print(sorted(seen, key=lambda t: t[0])[:4])
print("shut listed:", any(d == "/shut/inner" for d, _, _ in seen) == can_read_shut,
      "errors:", [type(e).__name__ for e in errors] == ([] if can_read_shut else ["PermissionError"]))
os.chmod(J(base, "shut"), 0o700)

# Bytes in, bytes out; bottom-up lists a link among dirnames without entering it.
for d, ds, fs in os.walk(os.fsencode(base), topdown=False):
    if d == os.fsencode(base):
        print(type(d).__name__, sorted(ds), [type(x).__name__ for x in ds][:1])
print(sorted(rel(d) for d, _, _ in os.walk(base, topdown=False)))

# fwalk: top-down pruning, bottom-up order, bytes, follow_symlinks, a link as top.
print([rel(d) for d, ds, fs, fd in os.fwalk(base) if not ds.clear() or True])
order = [rel(d) for d, ds, fs, fd in os.fwalk(base, topdown=False)]
print(order.index("/a/b/c") < order.index("/a/b") < order.index("/a") < order.index("."))
print(sorted(rel(d) for d, ds, fs, fd in os.fwalk(os.fsencode(base)))[:2],
      {type(fs[0]).__name__ for d, ds, fs, fd in os.fwalk(os.fsencode(base)) if fs})
print(sorted(rel(d) for d, ds, fs, fd in os.fwalk(base, follow_symlinks=True)))
print(list(os.fwalk(J(base, "ln"))), len(list(os.fwalk(J(base, "ln"), follow_symlinks=True))))
errors = []
print(list(os.fwalk(J(base, "none"), onerror=errors.append)), [type(e).__name__ for e in errors])
# Each directory's descriptor is open while its entry is out, and none is
# left open once the walk ends or is abandoned.
before = fds()
for d, ds, fs, fd in os.fwalk(base):
    assert stat.S_ISDIR(os.fstat(fd).st_mode)
print(fds() == before)
walker = os.fwalk(base)
next(walker)
next(walker)
walker.close()
print(fds() == before)
dfd = os.open(base, os.O_RDONLY)
print(sorted(d for d, ds, fs, fd in os.fwalk("a", dir_fd=dfd)))
os.close(dfd)

# makedirs: "new/." stops at the new directory; mode applies to the leaf only.
os.makedirs(J(base, "n1", "n2", "."))
print(os.path.isdir(J(base, "n1", "n2")))
try:
    os.makedirs(J(base, "n1", "."))
except FileExistsError:
    print("FileExistsError")
old = os.umask(0)
os.makedirs(J(base, "m1", "m2"), 0o700)
print(oct(os.stat(J(base, "m1")).st_mode & 0o777), oct(os.stat(J(base, "m1", "m2")).st_mode & 0o777))
os.umask(old)
os.makedirs(os.fsencode(J(base, "bb", "cc")))
print(os.path.isdir(J(base, "bb", "cc")))

os.unlink(J(base, "ln"))
os.unlink(J(base, "a", "b", "f"))
for d, ds, fs, fd in os.fwalk(base, topdown=False):
    for x in ds:
        os.rmdir(x, dir_fd=fd)
os.rmdir(base)
print(os.path.exists(base))
