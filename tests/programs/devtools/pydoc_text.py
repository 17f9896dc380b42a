# pydoc: the text of help() for a module, its classes and functions, the
# names it finds, the help system's requests, and the pager.
import io
import os
import sys
import tempfile
import pydoc

tmp = tempfile.mkdtemp()
with open(os.path.join(tmp, "docmod.py"), "w") as f:
    f.write('''\
"""Shapes for the documentation tests.

A second paragraph about the module.
"""

LIMIT = 10
_private = 1


class Base:
    """A base class."""
    __slots__ = ()
    kind = "base"

    def hello(self, who="world"):
        """Say hello."""
        return who


class Shape(Base):
    """A shape."""
    __slots__ = ("size",)
    sides = 4

    def __init__(self, size):
        """Make a shape of the given size."""
        self.size = size

    def area(self, scale=1):
        """The area."""
        return self.size * scale

    @property
    def double(self):
        """Twice the size."""
        return 2 * self.size

    @classmethod
    def unit(cls):
        """A unit shape."""
        return cls(1)

    @staticmethod
    def helper(x, /, *, y=0):
        return x


# Comments above a function serve as its documentation.
def free(a, *args, b=2, **kw):
    return a


async def later():
    """Runs later."""
''')
sys.path.insert(0, tmp)
import docmod


def shown(text):
    print(text.replace(tmp, "TMP"), end="")


print("-- help(module)")
out = io.StringIO()
real = sys.stdout
sys.stdout = out
help(docmod)
sys.stdout = real
shown(out.getvalue())

print("-- functions, methods, instances, dotted names")
for thing in [docmod.free, docmod.Shape(3).area, docmod.Shape(3),
              "docmod.Shape.area", docmod.later]:
    out = io.StringIO()
    pydoc.Helper(output=out).help(thing)
    shown(out.getvalue())
print("--")

print("-- the help system")
out = io.StringIO()
h = pydoc.Helper(input=io.StringIO("'docmod.free'\nif\nquit\n"), output=out)
h()
text = out.getvalue()
print(text.startswith("This is the help utility of Python 3.14."))
print(text[text.index("help> "):].replace(tmp, "TMP"), end="")
out = io.StringIO()
pydoc.Helper(output=out).help("no_such_thing")
pydoc.Helper(output=out).help("keywords")
print(out.getvalue(), end="")
print(repr(help))

print("-- pieces")
print(pydoc.describe(docmod), "|", pydoc.describe(len), "|",
      pydoc.describe(docmod.Shape), "|", pydoc.describe(docmod.free), "|",
      pydoc.describe(docmod.Shape(1).area), "|", pydoc.describe(3), "|",
      pydoc.describe(docmod.Shape.double))
print(pydoc.locate("docmod.Shape.hello") is docmod.Base.hello,
      pydoc.locate("docmod.nothing"), pydoc.locate("len") is len,
      pydoc.locate("os.path") is os.path)
print(repr(pydoc.getdoc(docmod.free)), repr(pydoc.getdoc(docmod.Shape.helper)))
print(pydoc.splitdoc("One line."), pydoc.splitdoc("Head\n\nBody\nmore"),
      pydoc.splitdoc("No\nblank line"))
bold = pydoc.render_doc(docmod.free)
print(repr(bold.split("\n")[2]))
print(pydoc.plain(bold) == pydoc.render_doc(docmod.free,
                                             renderer=pydoc.plaintext))
print(pydoc.render_doc("docmod.LIMIT", "Doc of %s").split("\n")[0])
try:
    pydoc.render_doc("docmod.nothing")
except ImportError as e:
    print("ImportError:", str(e).split("\n")[0])
out = io.StringIO()
pydoc.doc(docmod.free, output=out)
print(out.getvalue().split("\n")[0])

print("-- the pager on a terminal runs PAGER")
master, slave = os.openpty()
paged = os.path.join(tmp, "paged.txt")
os.environ["PAGER"] = "cat > " + paged
os.environ.pop("MANPAGER", None)
saved = sys.stdin, sys.stdout
sys.stdin = open(slave, "r", closefd=False)
sys.stdout = open(slave, "w", closefd=False)
try:
    pydoc.pager("some " + pydoc.text.bold("bold") + " text\n")
finally:
    sys.stdin, sys.stdout = saved
with open(paged) as f:
    print(repr(f.read()))
os.environ["MANPAGER"] = "cat > " + paged + "2"
sys.stdin = open(slave, "r", closefd=False)
sys.stdout = open(slave, "w", closefd=False)
try:
    help(docmod.free)
finally:
    sys.stdin, sys.stdout = saved
with open(paged + "2") as f:
    print(f.read().split("\n")[0])
os.close(master)
os.close(slave)

print("-- failed imports and odd paths")
fixtures = {
    "brokenmod.py": "x = 1 / 0\n",
    "needsmissing.py": "import no_such_module_here\n",
    "treemod.py": '''\
"""Tree."""
class A:
    __slots__ = ()
    def f(self):
        "A's f."
class B(A):
    __slots__ = ()
    def f(self):
        "B's f."
class C:
    __slots__ = ()
class D(B, C):
    __slots__ = ()
square = lambda x: x * x
''',
    "docpkg/__init__.py": '"""Package for docmod tests."""\n',
    "docpkg/inner_docmod.py": '"""Inner."""\n',
}
os.mkdir(os.path.join(tmp, "docpkg"))
for name, source in fixtures.items():
    with open(os.path.join(tmp, name), "w") as f:
        f.write(source)
for path in ["brokenmod", "needsmissing.thing", "no_such_module_here.x",
             "docmod..LIMIT"]:
    try:
        print(path, "->", pydoc.locate(path))
    except pydoc.ErrorDuringImport as e:
        print(path, "->", e, "|", e.exc.__name__, e.filename)
out = io.StringIO()
pydoc.Helper(output=out).help("brokenmod")
print(repr(out.getvalue()))
print(pydoc.splitdoc("Head\n   \nBody\n"))
print(pydoc.describe(docmod.Shape.size), "|", pydoc.describe(str.upper), "|",
      pydoc.describe(int.real), "|", pydoc.describe(docmod.Shape.unit), "|",
      pydoc.describe(vars(docmod.Shape)["unit"]))

print("-- inheritance: the class tree, a page of inherited methods, lambdas")
import treemod
page = pydoc.render_doc(treemod, renderer=pydoc.plaintext)
print(page[page.index("CLASSES"):page.index("    class A")], end="")
print(page[page.index("FUNCTIONS"):page.index("FILE")], end="")
print(pydoc.render_doc("treemod.D", renderer=pydoc.plaintext), end="")

print("-- an object with a docstring of its own is documented itself")
class Box:
    def __repr__(self):
        return "<a box>"
box = Box()
box.__doc__ = "A particular box.\n\n    Holds things."
print(pydoc.render_doc(box, "%s", renderer=pydoc.plaintext), end="")

print("-- requests: double quotes, end of input, module search")
out = io.StringIO()
pydoc.Helper(input=io.StringIO('"docmod.LIMIT"\n'), output=out)()
text = out.getvalue()
print(text[text.index("help> "):].split("\n")[0])
print(text.endswith("\nYou are back at the Python prompt; help() opens this utility again.\n"))
out = io.StringIO()
sys.stdout = out
try:
    pydoc.Helper(output=out).help("modules docmod")
finally:
    sys.stdout = real
print(out.getvalue(), end="")
# The full list: public names first, then those starting with an underscore.
import pkgutil
listing_kept = sys.builtin_module_names, pkgutil.iter_modules
sys.builtin_module_names = ("_gamma", "beta")
pkgutil.iter_modules = lambda: [pkgutil.ModuleInfo(None, n, False) for n in ("delta", "_alpha")]
try:
    out = io.StringIO()
    pydoc.Helper(output=out).help("modules")
finally:
    sys.builtin_module_names, pkgutil.iter_modules = listing_kept
print(out.getvalue().split("Scanning...")[1].split())

print("-- the command line stops at the first name it cannot find")
sys.argv = ["pydoc", "docmod.Base.hello", "no_such_thing", "docmod"]
try:
    pydoc.cli()
except SystemExit as e:
    print("exit", e.code)

print("-- command-line options: -k searches, bad options show the usage")
for argv in [["pydoc"], ["/opt/bin/pydoc3", "-x", "docmod"], ["pydoc", "-k"],
             ["pydoc", "-kinner_docmod"],
             ["pydoc", "-k", "inner_docmod", "-k", "nothing", "docmod"],
             ["pydoc", "--", "docmod.Base.hello"]]:
    sys.argv = argv
    out = io.StringIO()
    sys.stdout = out
    try:
        pydoc.cli()
    finally:
        sys.stdout = real
    lines = out.getvalue().split("\n")
    if out.getvalue().startswith("usage: "):
        lines = lines[:2]
    print(argv[1:], lines)

print("-- Ctrl-C while the pager runs is the pager's, not ours")
import signal
os.environ.pop("MANPAGER", None)
os.environ["PAGER"] = "cat > %s; kill -INT $PPID" % paged
master, slave = os.openpty()
sys.stdin = open(slave, "r", closefd=False)
sys.stdout = open(slave, "w", closefd=False)
try:
    pydoc.pager("paged text\n")
    outcome = "not interrupted"
except KeyboardInterrupt:
    outcome = "interrupted"
finally:
    sys.stdin, sys.stdout = saved
with open(paged) as f:
    print(outcome, repr(f.read()),
          signal.getsignal(signal.SIGINT) is signal.default_int_handler)
os.close(master)
os.close(slave)
