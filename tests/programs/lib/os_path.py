# os.path (posixpath) on a table of cases: joins, splits, extensions,
# normalisation, relative and common paths, and the type errors.
import os
import os.path as osp

print(os.path is osp, osp.__name__, os.sep, os.pathsep, os.curdir, os.pardir, os.extsep, os.altsep, os.devnull, repr(os.linesep))

cases = [
    ("join", ("a", "b", "c")),
    ("join", ("/a", "/b", "c")),
    ("join", ("a/", "b")),
    ("join", ("a", "")),
    ("join", ("", "a")),
    ("join", (b"a", b"b")),
    ("split", ("/a/b/c",)),
    ("split", ("a",)),
    ("split", ("/a///b",)),
    ("split", ("//x",)),
    ("split", ("/",)),
    ("splitext", ("a/b.tar.gz",)),
    ("splitext", (".bashrc",)),
    ("splitext", ("a/..b",)),
    ("splitext", ("x.",)),
    ("splitext", ("a.b/c",)),
    ("splitroot", ("//a",)),
    ("splitroot", ("///a",)),
    ("splitroot", ("a/b",)),
    ("splitdrive", ("/a/b",)),
    ("normpath", ("",)),
    ("normpath", ("a//b/./c/..",)),
    ("normpath", ("/../a",)),
    ("normpath", ("../../a/b/../c",)),
    ("normpath", ("//a/b",)),
    ("normpath", ("///a",)),
    ("normpath", ("a/b/../../..",)),
    ("normpath", (b"/x/./y/",)),
    ("basename", ("/a/b/",)),
    ("basename", ("/a/b",)),
    ("dirname", ("/a/b",)),
    ("dirname", ("/a",)),
    ("dirname", ("a",)),
    ("dirname", ("//a",)),
    ("isabs", ("/x",)),
    ("isabs", ("x",)),
    ("relpath", ("/a/b/c", "/a/d")),
    ("relpath", ("/a", "/a")),
    ("commonprefix", (["abc", "abd", "ab"],)),
    ("commonprefix", ([],)),
    ("commonpath", (["/a/b/c", "/a/b/d", "/a/bc"],)),
    ("commonpath", (["a/b", "a/./b/c"],)),
]
for fn, args in cases:
    print(fn, args, "->", repr(getattr(osp, fn)(*args)))

for fn, args in [("join", ("a", b"b")), ("join", ("a", 3)),
                 ("commonpath", (["/a", "b"],)), ("commonpath", ([],)),
                 ("relpath", ("",))]:
    try:
        getattr(osp, fn)(*args)
    except (TypeError, ValueError) as e:
        print(fn, type(e).__name__, e)


class P:
    def __fspath__(self):
        return "/p"


print(isinstance(P(), os.PathLike), isinstance("s", os.PathLike), os.fspath(P()), osp.join(P(), "q"), osp.basename(P()))

os.environ["DZ_LIB_V"] = "val"
os.environ.pop("DZ_LIB_NONE", None)
print(osp.expandvars("$DZ_LIB_V/${DZ_LIB_V}x/$DZ_LIB_NONE/${DZ_LIB_NONE}/$/a$"))
print(osp.expandvars(b"$DZ_LIB_V-$"))
os.environ["HOME"] = "/home/u/"
print(osp.expanduser("~/x"), osp.expanduser("~"), osp.expanduser("a~"), osp.expanduser("~no_such_user_q/x"))
print(osp.abspath("/a/./b/.."), osp.abspath("x") == osp.join(os.getcwd(), "x"))
