# inspect's source functions over a module written to a temporary directory:
# getsource (extent from the syntax tree), getsourcelines, getfile,
# getsourcefile, getmodule, getdoc, getcomments; OSError without source.
from builtins import exec
import inspect
import os
import sys
import tempfile

MODULE = '''\
"""Module doc."""
import functools

# Comment for deco.
def deco(f):
    @functools.wraps(f)
    def inner(*a):
        return f(*a)
    return inner

@deco
def decorated(x,
              y):
    """Decorated.

    Indented line.
    """
    text = """
not a block end
"""
    return x

class Outer:
    """Outer doc."""
    class Inner:
        def method(self):
            return 1

    def meth(self): pass

square = lambda v: (
    v * v)

def gen():
    yield inspect_frame()

def inspect_frame():
    import inspect
    return inspect.currentframe().f_back
'''

tmp = tempfile.mkdtemp()
with open(os.path.join(tmp, "srcmod.py"), "w") as f:
    f.write(MODULE)
sys.path.insert(0, tmp)
import srcmod

for obj in [srcmod.decorated, srcmod.Outer.Inner, srcmod.Outer.meth, srcmod.Outer.Inner.method,
            srcmod.square, srcmod.Outer().meth, srcmod.deco]:
    print(inspect.getsource(obj), end="--\n")

lines, start = inspect.getsourcelines(srcmod.Outer.Inner.method)
print(start, len(lines))
lines, start = inspect.getsourcelines(srcmod)
print(start, len(lines), lines[0], end="")
frame = next(srcmod.gen())
print(inspect.getsourcelines(frame)[1], inspect.getframeinfo(frame).function)

print(os.path.basename(inspect.getfile(srcmod.Outer)), os.path.basename(inspect.getsourcefile(srcmod.decorated)))
print(inspect.getmodule(srcmod.Outer.Inner) is srcmod, inspect.getmodule(srcmod) is srcmod,
      inspect.getmodule(srcmod.square.__code__) is srcmod)
print(repr(inspect.getdoc(srcmod.decorated)))
print(repr(inspect.getcomments(srcmod.deco)))

# getdoc: inheritance from a base class and from an overridden method.
class Base:
    """Base doc."""
    def run(self):
        """Run doc."""
class Derived(Base):
    def run(self):
        pass
print(inspect.getdoc(Derived), inspect.getdoc(Derived.run), inspect.getdoc(Derived().run))
print(repr(inspect.cleandoc("  first\n\n      indented\n    second\n\t\n")))
# Only the lines left empty once the margin is gone are dropped at the ends.
for doc in ["\n  \n    a\n      \n", "x\n\t\n", "   \n  y"]:
    print(repr(inspect.cleandoc(doc)))

# Defined here, read from standard input: no source to find.
def here():
    pass
for obj in [here, Base]:
    try:
        inspect.getsource(obj)
    except OSError as e:
        print("OSError:", e)
for obj in [len, sys, 1]:
    try:
        inspect.getfile(obj)
    except TypeError as e:
        print("TypeError:", e)
# A class knows its file through its module: this program's __main__ names
# "<stdin>"; a class statement run where no module names a file has source
# nobody can point to (OSError); a built-in class has no file (TypeError).
print(inspect.getfile(Base), inspect.getfile(here))
space = {"__name__": "nowhere"}
exec("class Lost:\n    pass\n", space)
for obj in [space["Lost"], int, type("Made", (), {"__module__": "nowhere"})]:
    try:
        print(inspect.getfile(obj))
    except (OSError, TypeError) as e:
        print(type(e).__name__ + ":", e)
print(inspect.getsourcefile(space["Lost"]))
try:
    inspect.getsource(space["Lost"])
except OSError as e:
    print("OSError:", e)
