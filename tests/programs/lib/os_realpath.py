# os.path.realpath over a fixture of links: chains, "..", loops, and the
# three strictness modes; ALLOW_MISSING as a value; ismount.
import copy, errno, os, pickle

base = os.path.realpath("/tmp/dz_realpath_%d" % os.getpid())
os.makedirs(os.path.join(base, "d", "sub"))
open(os.path.join(base, "d", "file"), "w").close()
links = {
    "to_d": "d",                 # relative target
    "abs_sub": base + "/d/sub",  # absolute target
    "chain": "to_d/sub",         # a link through a link
    "up": "d/sub/..",            # ".." inside a target
    "self": "self",              # a loop of one
    "ping": "pong", "pong": "ping",
    "dangling": "nowhere/x",
}
for name, target in links.items():
    os.symlink(target, os.path.join(base, name))


def show(p, **kw):
    try:
        r = os.path.realpath(os.path.join(base, p), **kw)
    except OSError as e:
        return "%s(%s)" % (type(e).__name__, errno.errorcode[e.errno])
    return r.replace(base, "B") if isinstance(r, str) else r.replace(base.encode(), b"B")


for p in ["to_d", "abs_sub/../file", "chain", "chain/..", "up", "to_d/sub/../../to_d",
          "self", "self/x", "ping", "pong/y", "dangling", "missing/a/../b", "d/file/x"]:
    print(p, "->", show(p), show(p, strict=os.path.ALLOW_MISSING), show(p, strict=True))
print(os.path.realpath(os.fsencode(base) + b"/chain").replace(os.fsencode(base), b"B"))

old = os.getcwd()
os.chdir(os.path.join(base, "to_d"))
print(os.path.realpath("sub/..") == os.path.join(base, "d"), os.path.realpath(".") == os.path.join(base, "d"))
os.chdir(old)

A = os.path.ALLOW_MISSING
print(repr(A), copy.copy(A) is A, copy.deepcopy(A) is A, pickle.loads(pickle.dumps(A)) is A)
print(os.path.ismount("/"), os.path.ismount(base), os.path.ismount(os.path.join(base, "to_d")),
      os.path.ismount(b"/"), os.path.ismount(os.path.join(base, "missing")))

for name in links:
    os.unlink(os.path.join(base, name))
os.unlink(os.path.join(base, "d", "file"))
os.removedirs(os.path.join(base, "d", "sub"))
print(os.path.exists(base))
