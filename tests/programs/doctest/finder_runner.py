# Edge cases of the parser, what the finder collects from a module and its
# classes (and its errors), the setting examples run in, and the scripts
# made from examples.
import builtins
import doctest
import inspect
import linecache
import sys
import types
from builtins import exec

p = doctest.DocTestParser()

# "..." after a prompt continues the source; tabs expand; an example that
# is only a comment is dropped; a blank line ends the expected output.
for piece in p.parse("\t>>> print('...')\n\t...\n\t>>> # just a comment\n\t>>> 1\n\t1\n\n\ttext\n"):
    if isinstance(piece, str):
        print(repr(piece))
    else:
        print(repr(piece.source), repr(piece.want), piece.lineno, piece.indent)
for want in ["Traceback (most recent call last):\n    ...\n",
             "Traceback (innermost last):  \nValueError: x\n  more\n",
             "Not a traceback\nValueError: x\n"]:
    print(repr(p.get_examples(">>> f()\n" + want)[0].exc_msg))
e = doctest.Example("x", "y", "E")
print(repr(e.source), repr(e.want), repr(e.exc_msg), e.options, e == doctest.Example("x\n", "y\n", "E\n"))
print(doctest.DocTest([], {}, "n", "f.py", 4, "doc"), doctest.DocTest([e], {}, "n", "f.py", 4, "doc"))

src = '''
"""Module doc."""
import os
from os.path import join
def func():
    """
    >>> func()
    'f'
    """
    return 'f'
class K:
    """
    >>> K.s()
    's'
    """
    @staticmethod
    def s():
        """
        >>> K.c()
        'c'
        """
        return 's'
    @classmethod
    def c(cls):
        return 'c'
    @property
    def p(self):
        """
        >>> K().p
        'p'
        """
        return 'p'
    class Inner:
        """
        >>> 1
        1
        """
'''
mod = types.ModuleType("finder_mod")
exec(src, mod.__dict__)
sys.modules["finder_mod"] = mod
mod.__test__ = {"extra": ">>> 2\n2\n"}
tests = doctest.DocTestFinder().find(mod)
print([(t.name, len(t.examples)) for t in tests])
print([t.lineno for t in tests if t.name in ("finder_mod.func", "finder_mod.__test__.extra")])
print([t.name for t in doctest.DocTestFinder(recurse=False, exclude_empty=False).find(mod.K)])
print(doctest.testmod(mod))
print(doctest.testsource(mod, "finder_mod.func"), end="")

for bad in [{1: "x"}, {"k": 42}]:
    mod.__test__ = bad
    try:
        doctest.DocTestFinder().find(mod)
    except ValueError as e:
        print("ValueError:", e)
try:
    doctest.DocTestFinder().find(object())
except ValueError as e:
    print("ValueError:", e)
try:
    doctest.testmod(42)
except TypeError as e:
    print("TypeError:", e)

# The examples' setting: their own source for inspect, the standard
# display hook whatever sys.displayhook is (builtins._ as the program had it
# afterwards), output without a final newline.
sys.displayhook = lambda value: print("custom hook", value)
text = '''
>>> def twice(n):
...     return 2 * n
>>> print(inspect.getsource(twice), end="")
def twice(n):
    return 2 * n
>>> twice(4)
8
>>> _ + 1
9
>>> print("no newline", end="")
no newline
'''
test = p.get_doctest(text, {"inspect": inspect}, "env", None, 0)
before = linecache.getlines
print(doctest.DocTestRunner(verbose=False).run(test, clear_globs=False), sorted(test.globs))
print(linecache.getlines is before, sys.displayhook is not sys.__displayhook__)
doctest.DocTestRunner(verbose=False).run(test)
print(test.globs, getattr(builtins, "_", "unset"))
sys.displayhook = sys.__displayhook__

# The examples' source is readable through linecache only while they run:
# an example that empties the cache hides nothing an earlier example
# defined, the finder places the docstring of what an example defines, and
# afterwards the cache holds what the program had put there.
text = r'''
>>> def helper():
...     """
...     Text only.
...     """
>>> linecache.clearcache()
>>> print(inspect.getsource(helper), end="")
def helper():
    """
    Text only.
    """
>>> [t.lineno for t in doctest.DocTestFinder().find(helper)]
[1]
>>> linecache.getline("<doctest lines[1]>", 1)
'linecache.clearcache()\n'
'''
test = p.get_doctest(text, {"inspect": inspect, "linecache": linecache,
                            "doctest": doctest}, "lines", None, 0)
print(doctest.DocTestRunner(verbose=False).run(test))
print([name for name in linecache.cache if name.startswith("<doctest lines")])
mine = (3, None, ["ok\n"], "<doctest keep[0]>")
linecache.cache["<doctest keep[0]>"] = mine
text = r'''
>>> print(linecache.getline("<doctest keep[0]>", 1), end="")
print(linecache.getline("<doctest keep[0]>", 1), end="")
'''
test = p.get_doctest(text, {"linecache": linecache}, "keep", None, 0)
print(doctest.DocTestRunner(verbose=False).run(test),
      linecache.cache["<doctest keep[0]>"] is mine)

print(doctest.script_from_examples(r"""
    Set x and y to 1 and 2.
    >>> x, y = 1, 2

    Print their sum:
    >>> print(x+y)
    3
"""))
