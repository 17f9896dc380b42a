# getmodule for objects that only carry a file name (code objects, frames),
# also after a module is loaded again under its name; getsourcefile for
# text registered in linecache; getcomments over a module file; the tree
# getclasstree builds, with and without unique.
from builtins import compile, exec
import inspect
import linecache
import os
import sys
import tempfile

MODULE = '''\
#!/usr/bin/env python
#

# Heading one.
#\tHeading two.

class Box:
    #
    # About open.
    #
    def open(self):
        pass

        # Deeper than the def: not its comment.
    def shut(self):
        pass

    # Far above, with a blank line between.

    def peek(self):
        pass

# About frame.
def frame():
    return sys._getframe()

import sys
here = sys._getframe()
'''

tmp = tempfile.mkdtemp()
path = os.path.join(tmp, "boxmod.py")
with open(path, "w") as f:
    f.write(MODULE)
sys.path.insert(0, tmp)
import boxmod

print("-- getcomments")
for obj in [boxmod, boxmod.Box.open, boxmod.Box.shut, boxmod.Box.peek, boxmod.frame, boxmod.Box]:
    print(repr(inspect.getcomments(obj)))

# The top of a file: its comment lines before the first code, without an
# interpreter line opening the file or a coding declaration in the first
# two lines.  Above a definition: the unbroken run of comments not
# indented deeper than it.
import types
pieces = [
    "# -*- coding: utf-8 -*-\n# About the module.\nimport os\n# Not at the top.\n",
    "#!/bin/sh\n# vim: set fileencoding=latin-1 :\n\n# Text.\n\n# More text.\nx = 1\n",
    "x = 1  # trailing\n# late\n",
    "\n#!not an interpreter line\n# coding: latin-1\n",
    "\n\n",
]
for number, text in enumerate(pieces):
    name = f"<top {number}>"
    linecache.cache[name] = (len(text), None, text.splitlines(True), name)
    module = types.ModuleType("top")
    module.__file__ = name
    print(repr(inspect.getcomments(module)))
text = "class Low:\n    x = 1\n# Shallower, right above.\n    def low(self):\n        pass\n"
linecache.cache["<low>"] = (len(text), None, text.splitlines(True), "<low>")
space = {"__name__": "nowhere"}
exec(compile(text, "<low>", "exec"), space)
print(repr(inspect.getcomments(space["Low"].low)))

print("-- getmodule")
code = boxmod.frame.__code__
print(inspect.getmodule(code) is boxmod, inspect.getmodule(boxmod.frame()) is boxmod)
print(inspect.getabsfile(code) == os.path.normcase(os.path.abspath(path)))
print(inspect.getmodule(compile("x = 1", "<nowhere>", "exec")))
# The same file loaded again as a new module object: look-ups follow it.
del sys.modules["boxmod"]
import boxmod as again
print(again is not boxmod, inspect.getmodule(again.frame.__code__) is again)

print("-- getsourcefile")
made = compile("def made():\n    return 1\n", "<made>", "exec")
print(inspect.getsourcefile(made))
linecache.cache["<made>"] = (27, None, ["def made():\n", "    return 1\n"], "<made>")
print(inspect.getsourcefile(made), inspect.getsource(made), end="")
lines, start = inspect.getsourcelines(boxmod.here)
print(start, len(lines), lines[-1], end="")
linecache.cache["<short>"] = (5, None, ["x = 1\n"], "<short>")
short = {}
exec(compile("\n\ndef late():\n    pass\n", "<short>", "exec"), short)
try:
    inspect.getsource(short["late"])
except OSError as e:
    print("OSError:", e)
# No text to be had: a file that is gone, a pseudo name nothing was stored
# under.  A file changed on disk is read again.
for filename in ["/nonexistent-dir/gone.py", "<nothing stored>"]:
    space = {"__name__": "nowhere"}
    exec(compile("def lost():\n    pass\n", filename, "exec"), space)
    try:
        inspect.getsource(space["lost"])
    except OSError as e:
        print("OSError:", e)
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "edited.py")
    with open(path, "w") as f:
        f.write("def edited():\n    return 1\n")
    space = {"__name__": "nowhere"}
    exec(compile(open(path).read(), path, "exec"), space)
    print(inspect.getsource(space["edited"]), end="")
    with open(path, "w") as f:
        f.write("def edited():\n    return 'changed'\n")
    print(inspect.getsource(space["edited"]), end="")

print("-- getclasstree")
class A: pass
class B: pass
class C(A, B): pass
class D(C): pass
class E(B, A): pass
def show(tree, depth=0):
    for entry in tree:
        if isinstance(entry, list):
            show(entry, depth + 1)
        else:
            cls, bases = entry
            print("  " * depth + cls.__name__, [b.__name__ for b in bases])
show(inspect.getclasstree([D, C, A, B, E]))
print("unique:")
show(inspect.getclasstree([D, C, A, B, E], unique=True))
print("parent not listed:")
show(inspect.getclasstree([C, D]))
print("repeated class:")
show(inspect.getclasstree([C, C, A]))
