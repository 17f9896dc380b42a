# More os.path cases: the expansions' edges, bytes throughout, mixed types,
# and os.PathLike as an abstract base class.
import collections.abc  # before os: os.environ is still a MutableMapping
import os
import os.path as P

os.environ["DZ_E"] = "v"
os.environ.pop("DZ_NONE", None)
for s in ["${DZ_E", "${}x", "$$DZ_E", "a$DZ_E.b", "${DZ_E}${DZ_NONE}$DZ_E", "$DZ_Ex $1"]:
    print(repr(s), "->", repr(P.expandvars(s)))
print(P.expandvars(b"${DZ_E}/$DZ_NONE/\xff$DZ_E"))
os.environ["HOME"] = "/"
print(P.expanduser("~"), P.expanduser("~/a"), P.expanduser(b"~/b"))
os.environ["HOME"] = "/home/h"
print(P.expanduser(b"~"), P.expanduser("~root") == __import__("pwd").getpwnam("root").pw_dir)

cases = [
    ("split", "a/"), ("split", "///"), ("split", b"a//b"), ("dirname", "///a"),
    ("dirname", b"a/b/"), ("basename", b"x/y"), ("splitext", b"...a"),
    ("splitext", "/.x.y"), ("splitext", "a.b/.c"), ("normpath", ".//"),
    ("normpath", b"//x/../.."), ("normpath", "a/./../.."), ("splitroot", b"/x"),
    ("isabs", b"//x"), ("normcase", b"A/B"),
]
for fn, arg in cases:
    print(fn, repr(arg), "->", repr(getattr(P, fn)(arg)))
print(P.commonprefix([[1, 2, 3], [1, 2, 4]]), P.commonprefix(["same"]), repr(P.commonprefix([b"ab", b"ac"])))
print(P.commonpath([b"/x/y", b"/x/z"]), P.commonpath(["/"]), P.commonpath(["a", "a/b"]))
print(P.relpath(b"/a/b", b"/a/c"), P.relpath("/a/b", "/"), P.relpath("/", "/a/b"))
for fn, args in [("relpath", ("a", b"b")), ("commonpath", (["a", b"a"],)), ("join", (b"a", "b")),
                 ("normpath", (None,))]:
    try:
        getattr(P, fn)(*args)
    except TypeError as e:
        print(fn, e)
print(P.isjunction("/"), P.isdevdrive("/"), P.lexists("/nonexistent/x"), P.exists(b"/"))
try:
    P.getsize("/nonexistent/x")
except FileNotFoundError as e:
    print("FileNotFoundError", e.filename)


class Opted(os.PathLike):
    def __fspath__(self):
        return "opt"


class NotAPath:
    __fspath__ = None


class Sub(NotAPath):
    def __fspath__(self):
        return "sub"


class Virtual:
    pass


os.PathLike.register(Virtual)
print(isinstance(Opted(), os.PathLike), issubclass(NotAPath, os.PathLike), issubclass(Sub, os.PathLike),
      issubclass(Virtual, os.PathLike), issubclass(bytes, os.PathLike), P.join(Opted(), "x"))
print(os.PathLike[str], os.fspath(Sub()))
try:
    os.PathLike()
except TypeError:
    print("abstract")
print(os.fsencode(Opted()), os.fsdecode(b"\xff") == "\udcff")
try:
    os.fsencode(3)
except TypeError as e:
    print(e)
print(isinstance(os.environ, collections.abc.MutableMapping), isinstance(os.environb, collections.abc.Mapping))
