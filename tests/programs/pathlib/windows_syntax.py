# Windows path syntax, computed on any system.
import pathlib, warnings
from pathlib import PureWindowsPath as W, PurePosixPath as P

def show(p):
    print(p.as_posix(), p.drive.replace("\\", "/") or "-", p.root.replace("\\", "/") or "-",
          len(p.parts), p.is_absolute())

for text in ["//server/share", "//server/share/dir/f.txt", "//?/c:/x", "//./pipe/name",
             "//?/UNC/server/share", "c:", "c:foo/bar", "/x", "c:/", "C:\\mixed/seps\\\\x"]:
    show(W(text))

# Joining: another drive resets, a rooted piece keeps the drive.
for args in [("c:/Windows", "d:bar"), ("c:/Windows", "/Program Files"), ("//server/share", "x"),
             ("c:", "x"), ("c:/a", "//host/sh/y")]:
    print(W(*args).as_posix())

# Case-insensitive comparison, hashing and ordering.
print(W("C:/Users") == W("c:/users"), hash(W("A/B")) == hash(W("a\\b")), W("a") < W("B"), P("a") < P("B"),
      W("a") == P("a"), sorted([W("b"), W("A/c"), W("a")]))
print(list(W("c:/a/b").parents), list(W("c:a/b").parents), W("c:/").parent, W("//s/sh/x").parent)
print(W("//server/share").name == "", str(W("c:/a/b")), bytes(W("c:/a")))

for call in [lambda: W("//server/share").with_name("x"), lambda: W("c:/a/b").with_name("c:"),
             lambda: W("c:/a/b").with_name("x\\y"), lambda: W("c:/a/b").with_name("x/y"),
             lambda: W("c:/a").relative_to("d:/a", walk_up=True), lambda: W("c:/a").relative_to("d:/a")]:
    try:
        print(call())
    except ValueError as e:
        print("ValueError:", e)
print(W("C:/Dir/File.TXT").relative_to("c:/dir"), W("c:/a/b").is_relative_to("C:/A"), W("c:/a").is_relative_to("d:/a"))

# Matching ignores case by default on Windows paths.
print(W("C:/A/B.PY").match("*.py"), W("C:/A/B.PY").match("b.py", case_sensitive=True),
      W("C:/A/B.PY").full_match("c:/a/*.py"), W("C:/A/B.PY").full_match("c:\\**"),
      W("C:/A/B.PY").full_match("d:/a/*.py"), W("c:/a/b.py").match("C:/*/*.PY"))

# Reserved names (the method is deprecated).
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    for text in ["nul", "NUL.txt", "a/con ", "a/b.", "COM1", "com\u00b9", "lpt9.log", "COM0", "foo",
                 "x/a:b", "x/a?b", "c:/Windows/..", "CONIN$"]:
        print(repr(text), W(text).is_reserved())
    print(P("nul").is_reserved())
print(len(caught), caught[0].category.__name__)

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    print(W("//server/share/a b.txt").as_uri(), W("c:/x y/z").as_uri())

# Paths of the other flavour convert their separators.
print(repr(P(W("a\\b"))), repr(W(P("a/b"))), str(W(P("a/b"))))

class Local(pathlib.WindowsPath):
    pass
try:
    Local("x")
except pathlib.UnsupportedOperation as e:
    print("UnsupportedOperation:", e)

# A name joined after a device drive or an unfinished UNC drive is kept apart
# from it by a root; the text then reads back as the same parts.
for args in [("//./pipe", "name"), ("//?/c:", "x"), ("//server", "share", "f"),
             ("//server/share/a", "//server/share")]:
    p = W(*args)
    print(p.as_posix(), p.drive.replace("\\", "/"), p.root == "\\", W(str(p)).parts == p.parts)
print(W.parser.splitroot("//Server/Share/Users/Sam"), W.parser.splitroot("C:/Users/Sam"),
      W.parser.splitroot("//server/share"), W.parser.splitroot("\\\\?\\UNC\\srv\\sh\\x"))

# Sorting compares components left to right: a root's empty first component
# comes before any name, and Windows ignores case.
print(sorted([P("a/b"), P("/b"), P("a"), P("//x"), P("/a/c"), P("B"), P(".")]))
print(sorted([W("c:/b"), W("C:a"), W("/x"), W("d:"), W("//srv/sh/f"), W("a"), W("c:"), W("./d:x")]))
