from pathlib import PurePath, PurePosixPath, PureWindowsPath, Path, PosixPath
import os, pathlib

p = PurePosixPath("/usr//lib/./python3.14/", "site-packages")
print(p, repr(p), p.parts, p.drive, repr(p.root), p.anchor)
print(PurePosixPath("//net/x"), PurePosixPath("///net/x"), PurePosixPath(""), PurePosixPath("a/../b"))
print(PurePosixPath("/a", "/b", "c"), PurePosixPath("a") / "b" / PurePosixPath("c"), "x" / PurePosixPath("y"))
print(type(PurePath("x")).__name__, type(Path("x")).__name__, isinstance(Path("x"), PurePosixPath))
print(os.fspath(PurePosixPath("a/b")), bytes(PurePosixPath("a/b")), PurePosixPath("a").joinpath("b", "c"))
try:
    PurePosixPath(5)
except TypeError as e:
    print("TypeError:", e)

# name, suffix, suffixes, stem.
for s in ["my/library/setup.py", "archive.tar.gz", ".bashrc", "noext", "/", ".", "a/.x.y"]:
    q = PurePosixPath(s)
    print(repr(s), repr(q.name), repr(q.suffix), q.suffixes, repr(q.stem))

# parent and parents.
q = PurePosixPath("/a/b/c")
print(q.parent, q.parent.parent.parent, q.parent.parent.parent.parent, PurePosixPath("x").parent, PurePosixPath(".").parent)
print(list(q.parents), len(q.parents), q.parents[0], q.parents[-1], q.parents[1:])
try:
    q.parents[3]
except IndexError:
    print("IndexError")

# with_*.
q = PurePosixPath("/dir/file.tar.gz")
print(q.with_name("other.txt"), q.with_stem("new"), q.with_suffix(".bz2"), q.with_suffix(""))
print(PurePosixPath("README").with_suffix(".txt"), PurePosixPath("a.txt").with_stem("b"))
for call in [lambda: PurePosixPath("/").with_name("x"), lambda: q.with_name("a/b"), lambda: q.with_name(""),
             lambda: q.with_suffix("txt"), lambda: q.with_suffix("."), lambda: PurePosixPath("").with_suffix(".x"),
             lambda: PurePosixPath("a.txt").with_stem("")]:
    try:
        print(call())
    except ValueError as e:
        print("ValueError:", e)

# relative_to, is_relative_to, is_absolute.
q = PurePosixPath("/etc/passwd")
print(q.relative_to("/"), q.relative_to("/etc"), q.relative_to(PurePosixPath("/etc/passwd")))
print(q.relative_to("/usr", walk_up=True), q.is_relative_to("/etc"), q.is_relative_to("/usr"))
for other, walk in [("/usr", False), ("etc", True), ("/usr/..", True)]:
    try:
        q.relative_to(other, walk_up=walk)
    except ValueError as e:
        print("ValueError:", e)
print(q.is_absolute(), PurePosixPath("a").is_absolute())

# match (from the right) and full_match (whole path).
for path, pat in [("a/b.py", "*.py"), ("/a/b/c.py", "b/*.py"), ("/a/b/c.py", "a/*.py"), ("/a.py", "/*.py"),
                  ("a/b.py", "/*.py"), ("a/b.py", "*.PY"), ("a/b/c.py", "**/*.py")]:
    print(path, pat, PurePosixPath(path).match(pat))
for path, pat in [("a/b/c.py", "**/*.py"), ("c.py", "**/*.py"), ("a/b/c.py", "a/*.py"), ("a/b/c.py", "a/**"),
                  ("/x/y.txt", "/x/*.txt"), ("/x/y.txt", "/*/*"), ("a/b.py", "a/?.py"), ("a/b.py", "a/[!b].py"),
                  ("A/B.PY", "a/b.py")]:
    print(path, pat, PurePosixPath(path).full_match(pat))
print(PurePosixPath("A/B.PY").full_match("a/b.py", case_sensitive=False), PurePosixPath("a/b").match("A/B", case_sensitive=False))
try:
    PurePosixPath("a").match("")
except ValueError as e:
    print("ValueError:", e)

# Comparison and hashing.
print(PurePosixPath("a/b") == PurePosixPath("a//b/"), PurePosixPath("a") == PurePosixPath("A"),
      PurePosixPath("a") == "a", PurePosixPath("a") < PurePosixPath("b"), sorted([PurePosixPath("b"), PurePosixPath("a/c"), PurePosixPath("a")]))
print(len({PurePosixPath("x/y"), PurePosixPath("x//y"), PurePosixPath("x/./y")}))
try:
    PurePosixPath("a") < PureWindowsPath("a")
except TypeError:
    print("TypeError")
print(PurePosixPath("/tmp/a b%").as_uri())
try:
    PurePosixPath("rel").as_uri()
except ValueError as e:
    print("ValueError:", e)

# Windows paths as strings.
w = PureWindowsPath("c:/Program Files/", "App", "run.EXE")
print(w, repr(w), w.drive, repr(w.root), w.anchor, w.parts, w.suffix, w.as_posix())
print(PureWindowsPath("C:/a") == PureWindowsPath("c:\\A"), PureWindowsPath("//server/share/f").parts,
      PureWindowsPath("c:a", "d:/b", "c"), PureWindowsPath("c:/x", "/y"), PureWindowsPath("a").is_absolute(),
      PureWindowsPath("/a").is_absolute(), PureWindowsPath("c:/a").is_absolute())
print(PureWindowsPath("c:/a/b").relative_to("C:/A"), PureWindowsPath("c:/Windows").as_uri())
try:
    pathlib.WindowsPath("x")
except pathlib.UnsupportedOperation as e:
    print("UnsupportedOperation:", e, isinstance(e, NotImplementedError))
