# os: the environment mappings, makedirs/removedirs, walk and fwalk over a
# temporary tree, file predicates of os.path, stat helpers.
import os
import posix
import stat

# environ shows str, environb the same data as bytes; changes reach putenv.
os.environ["DZ_LIB_ENV"] = "h\u00e9"
print(os.environ["DZ_LIB_ENV"], os.getenv("DZ_LIB_ENV"), os.environb[b"DZ_LIB_ENV"], "DZ_LIB_ENV" in os.environ)
print(os.getenvb(b"DZ_LIB_ENV"), os.environ.get("DZ_LIB_ENV_MISSING", "dflt"), os.supports_bytes_environ)
del os.environ["DZ_LIB_ENV"]
print(os.getenv("DZ_LIB_ENV", "gone"), "DZ_LIB_ENV" in os.environ)
try:
    os.environ["DZ_LIB_ENV"] = 1
except TypeError as e:
    print("TypeError", e)
try:
    del os.environ["DZ_LIB_ENV"]
except KeyError as e:
    print("KeyError", e)
print(os.environ.setdefault("DZ_LIB_SD", "x"), os.environ.setdefault("DZ_LIB_SD", "y"), os.environ.pop("DZ_LIB_SD"))
print(type(os.environ.copy()).__name__, len(os.environ) == len(list(os.environ)))
print(os.get_exec_path({"PATH": "/x:/y"}), os.get_exec_path({}))
try:
    os.get_exec_path({"PATH": "/x", b"PATH": b"/y"})
except ValueError as e:
    print("ValueError", e)
print(os.fsencode("a\udcff"), os.fsdecode(b"a\xff") == "a\udcff", os.fsencode(b"b"), os.fsdecode("c"))

base = "/tmp/dz_lib_tree_%d" % os.getpid()
J = os.path.join
os.makedirs(J(base, "a", "b"))
os.makedirs(J(base, "a", "b"), exist_ok=True)
try:
    os.makedirs(J(base, "a"))
except FileExistsError:
    print("FileExistsError")
with open(J(base, "f1"), "w") as f:
    f.write("12345")
open(J(base, "a", "f2"), "w").close()
os.mkdir(J(base, "c"))
os.symlink(J(base, "a"), J(base, "ln"))
try:
    os.makedirs(J(base, "f1", "x"), exist_ok=True)
except OSError as e:
    print("makedirs under a file:", type(e).__name__)


def rel(p):
    return p[len(base):] or "."


print("top-down")
for d, ds, fs in os.walk(base):
    ds.sort()
    print(" ", rel(d), ds, sorted(fs))
print("pruned")
for d, ds, fs in os.walk(base):
    ds[:] = [x for x in ds if x != "a"]
    print(" ", rel(d), sorted(ds))
print("bottom-up", sorted(rel(d) for d, ds, fs in os.walk(base, topdown=False)))
order = [rel(d) for d, ds, fs in os.walk(base, topdown=False)]
print("children first", order.index("/a/b") < order.index("/a") < order.index("."))
print("followlinks", sorted(rel(d) for d, ds, fs in os.walk(base, followlinks=True)))
errors = []
print(list(os.walk(J(base, "missing"), onerror=errors.append)), [type(e).__name__ for e in errors])
print("fwalk", sorted((rel(d), sorted(fs), isinstance(fd, int)) for d, ds, fs, fd in os.fwalk(base)))

P = os.path
print(P.isdir(base), P.isfile(J(base, "f1")), P.exists(J(base, "zz")), P.getsize(J(base, "f1")))
print(P.islink(J(base, "ln")), P.islink(base), P.lexists(J(base, "ln")), P.exists("bad\0name"))
print(P.realpath(J(base, "ln", "b")) == J(base, "a", "b"), P.samefile(J(base, "ln"), J(base, "a")), P.ismount("/"), P.ismount(base))
mode = os.stat(J(base, "f1")).st_mode
print(stat.S_ISREG(mode), stat.S_ISDIR(mode), stat.S_IMODE(0o100644), oct(stat.S_IFMT(0o100644)))
print(stat.filemode(0o100755), stat.filemode(0o40700 | stat.S_ISVTX), stat.filemode(0o120777), stat.filemode(0o104755), stat.filemode(0o20600))

os.remove(J(base, "ln"))
os.remove(J(base, "f1"))
os.remove(J(base, "a", "f2"))
os.removedirs(J(base, "a", "b"))
print(P.exists(J(base, "a")), P.exists(base))
os.renames(J(base, "c"), J(base, "d", "e"))
print(P.isdir(J(base, "d", "e")), P.exists(J(base, "c")))
os.removedirs(J(base, "d", "e"))
print(P.exists(base))
