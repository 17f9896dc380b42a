# os.makedirs, removedirs and renames on names with separators at the end,
# a last component ".", bytes and os.PathLike names; the mode reaches only
# the last directory; removedirs stops quietly at the first directory it
# cannot remove.  os.walk top-down does not enter a listed directory that
# the caller replaced by a link before resuming it.
import os, stat

base = "/tmp/dz_dir_chains_%d" % os.getpid()
os.mkdir(base)
os.chdir(base)


class Named:
    def __init__(self, p):
        self.p = p

    def __fspath__(self):
        return self.p


old_mask = os.umask(0o022)
os.makedirs("m1/m2/m3", 0o700)
print([oct(stat.S_IMODE(os.stat(p).st_mode)) for p in ("m1", "m1/m2", "m1/m2/m3")])
os.umask(old_mask)

# (name, exist_ok): "made", or the error's type.
for name, ok in [
    ("new/.", False),      # new made on the way, and that is the directory named
    ("new/.", False),      # new was already there
    ("fresh/./", False),
    ("t1/t2/", False),
    ("t1/t2//", True),
    ("t1/t2//", False),
    ("n1/./n2", False),
    (b"b1/b2/", False),
    (Named("p1/p2/"), False),
    (Named("p1/p2"), True),
]:
    try:
        os.makedirs(name, exist_ok=ok)
        result = "made"
    except OSError as e:
        result = type(e).__name__
    print(os.fspath(name), ok, result)
print([os.path.isdir(p) for p in ("new", "fresh", "t1/t2", "n1/n2", "b1/b2", "p1/p2")])

os.makedirs("r1/r2/r3")
open("r1/keep", "w").close()
os.removedirs("r1/r2/r3/")
print(os.path.exists("r1/r2"), os.path.isdir("r1"))
try:
    os.removedirs("r1")
except OSError as e:
    print("removedirs non-empty:", type(e).__name__)
os.removedirs(b"b1/b2")
os.removedirs(Named("p1/p2/"))
print(os.path.exists("b1"), os.path.exists("p1"))

os.renames("t1/t2/", "q1/q2/")
print(os.path.exists("t1"), os.path.isdir("q1/q2"))

# Replaced after being listed: "b" is a directory when "w" is read and a
# link to one when the walk moves on.
os.makedirs("w/a/in")
os.makedirs("w/b/in")
os.makedirs("elsewhere/inner")
for follow in (False, True):
    seen = []
    for d, ds, fs in os.walk("w", followlinks=follow):
        seen.append(d)
        if d == "w":
            ds.sort()
            if not follow:
                os.rmdir("w/b/in")
                os.rmdir("w/b")
                os.symlink(os.path.join(base, "elsewhere"), "w/b")
    print(follow, seen)

os.chdir("/")
for d, ds, fs in os.walk(base, topdown=False):
    for x in fs:
        os.unlink(os.path.join(d, x))
    for x in ds:
        p = os.path.join(d, x)
        (os.unlink if os.path.islink(p) else os.rmdir)(p)
os.rmdir(base)
print(os.path.exists(base))
