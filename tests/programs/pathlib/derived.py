# Derived paths keep the subclass and its state; parents as a sequence;
# single-dot suffixes; pickling; relating paths component by component.
import os, pickle
from collections.abc import Sequence
from pathlib import PurePath, PurePosixPath as P, PureWindowsPath as W, Path

class SessionPath(P):
    def __init__(self, *segments, session_id):
        super().__init__(*segments)
        self.session_id = session_id

    def with_segments(self, *segments):
        return type(self)(*segments, session_id=self.session_id)

s = SessionPath("/etc/hosts", session_id=42)
derived = [s.parent, s / "x", s.parents[1], s.with_name("y"), s.relative_to("/"), s.joinpath("a", "b"),
           s.with_suffix(".bak")]
print([(type(d).__name__, d.session_id, str(d)) for d in derived])

class Plain(P):
    pass
print(repr(Plain("a/b").parent), type(Plain("a") / "b").__name__, type(list(Plain("/x/y").parents)[0]).__name__)

p = P("/a/b/c/d")
print(p.parents[-1], p.parents[-4], p.parents[::2], p.parents[-2:], repr(p.parents), isinstance(p.parents, Sequence))
print(list(P("a").parents), list(P(".").parents), list(P("/").parents), p.parents.index(P("/a")), P("/a") in p.parents)
for i in [4, -5]:
    try:
        p.parents[i]
    except IndexError:
        print("IndexError", i)

# A lone trailing dot is a suffix.
for text in ["foo.", "a.tar.", "a..b"]:
    q = P(text)
    print(repr(q.suffix), q.suffixes, repr(q.stem))
print(P("foo.txt").with_suffix("."), P("foo.").with_suffix(""), P("foo.").with_suffix(".md"), P("a.b").with_stem("c."))

# Pickling and identity of flavours.
for q in [P("/x/y"), W("C:/x/Y"), Path("rel/f")]:
    back = pickle.loads(pickle.dumps(q))
    print(repr(back), back == q, type(back) is type(q))
print(P("a") != W("a"), isinstance(P("a"), os.PathLike), os.fspath(Path("a//b/")), PurePath("x") == P("x"))
try:
    Path("x") / 3
except TypeError:
    print("TypeError")

# Relating paths compares whole components, never string prefixes.
q = P("/a/bcd")
print(q.is_relative_to("/a/bc"), q.is_relative_to("/a"), q.is_relative_to("a"))
print(P("/a/b/c").relative_to("/a/x/y", walk_up=True), P("/a/b/c").relative_to("/a/b/c/d", walk_up=True),
      P("a/b").relative_to("a"), P("a/b").relative_to(""), P("a/b").relative_to("a/b"))
try:
    P("/a/bcd").relative_to("/a/bc")
except ValueError as e:
    print("ValueError:", e)
try:
    P("a/b").relative_to("/a", walk_up=True)
except ValueError as e:
    print("ValueError:", e)

# Whole-path matching: '**' spans components, the anchor included.
for path, pat in [("/a/b/c.py", "**/*.py"), ("/a/b/c.py", "/a/**"), ("/a/b/c.py", "/**/c.py"),
                  ("/a/b/c.py", "*.py"), ("/a/b/c.py", "/a/*.py"), ("a/b/c/d", "a/**/d"), ("a/x/d/e", "a/**/d")]:
    print(path, pat, P(path).full_match(pat))
print(P("/a/b").match("/a/b"), P("/x/a/b").match("/a/b"), P("a/b").match("A/*", case_sensitive=False),
      P("a/b/c").match("b/*"), P("a/b/c").match("**"))
