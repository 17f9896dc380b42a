# os.walk descends into dirnames as the caller leaves it: names it adds are
# entered in the order given, a link to a directory only with followlinks,
# a name that is not there goes to onerror.  The environment mappings after
# refused changes and after clear(); what `from os import *` binds.
import builtins, os, sys

base = "/tmp/dz_walk_edits_%d" % os.getpid()
J = os.path.join
for d in ("p", "q", "r"):
    os.makedirs(J(base, d, "in"))
os.makedirs(J(base, "target", "deep"))


def rel(p):
    return p[len(base):] or "."


for follow in (False, True):
    seen, errors = [], []
    for d, ds, fs in os.walk(base, onerror=errors.append, followlinks=follow):
        seen.append(rel(d))
        if d == base:
            os.mkdir(J(base, "made"))
            os.symlink(J(base, "target"), J(base, "link"))
            ds[:] = ["r", "made", "gone", "link", "p"]
    print(follow, seen, [type(e).__name__ for e in errors])
    os.rmdir(J(base, "made"))
    if follow:
        order = [rel(d) for d, ds, fs in os.walk(base, topdown=False, followlinks=True)]
        print(sorted(order), order.index("/link/deep") < order.index("/link") < order.index("."))
    os.unlink(J(base, "link"))

for d, ds, fs in os.walk(base, topdown=False):
    for x in ds:
        os.rmdir(J(d, x))
os.rmdir(base)
print(os.path.exists(base))

# A name or value putenv refuses leaves both mappings as they were.
before = dict(os.environ)
for key, value in [("DZ=EQ", "x"), ("", "x"), ("DZ_NUL", "a\0b")]:
    try:
        os.environ[key] = value
    except ValueError:
        print("ValueError", key in os.environ, os.environ == before)
for view, key in [(os.environ, "DZ_NOPE"), (os.environb, b"DZ_NOPE")]:
    try:
        del view[key]
    except KeyError as e:
        print("KeyError", e.args)

# clear() empties the process environment too: the program run next sees
# only what was set after it.
sys.stdout.flush()
pid = os.fork()
if pid == 0:
    try:
        os.environ.clear()
        os.environb[b"ONE"] = b"1"
        print(len(os.environ), os.environ.popitem(), len(os.environb))
        try:
            os.environ.popitem()
        except KeyError:
            print("KeyError")
        os.environ["KEEP"] = "k"
        sys.stdout.flush()
        os.execv("/usr/bin/env", ["env"])
    finally:
        os._exit(1)
print(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))

names = {}
builtins.exec("from os import *", names)
print([n for n in ("sep", "altsep", "devnull", "path", "_exit", "walk", "environ",
                   "PathLike", "P_WAIT", "supports_effective_ids", "getpid") if n not in names],
      [n for n in ("sys", "abc", "posix", "_EnvView") if n in names])
