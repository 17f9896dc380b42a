# DocTest.lineno counts from 0 and points at the line where the docstring's
# string opens, for objects read from a real source file; members imported
# from elsewhere are not searched, wrappers of local functions are. A name
# defined in both branches of an if points at the definition that ran, and a
# class made inside a function is placed too.
import doctest
import functools
import os
import sys
import tempfile

helper_src = '''
def borrowed():
    """
    >>> 1
    1
    """

def passthrough(func):
    @functools.wraps(func)
    def wrapper(*args):
        return func(*args)
    return wrapper
'''

module_src = '''# a comment before the docstring

"""Module text.

>>> 1 + 1
2
"""
keep = lambda cls: cls
from dt_rows_helper import borrowed, passthrough


@keep
@keep
class Decorated:
    # a comment first
    """
    >>> 2
    2
    """

    def method(self,
               other):
        \'\'\'>>> 3
        3
        \'\'\'

    @staticmethod
    def still():
        r"""
        >>> 4
        4
        """

    @property
    def prop(self):
        "  >>> 5\\n  5\\n"

    class Inner:
        """>>> 6
        6
        """


@passthrough
def wrapped():
    """
    >>> 7
    8
    """


def bare():
    pass

import sys
if sys.maxsize < 0:
    def twice():
        """>>> 'dropped'
        'dropped'
        """
else:
    def twice():
        """>>> 'kept'
        'kept'
        """

def factory():
    class Made:
        """
        >>> 10
        10
        """
    return Made

__test__ = {"text": ">>> 9\\n9\\n"}
'''

folder = tempfile.mkdtemp()
for name, text in [("dt_rows_helper", "import functools\n" + helper_src),
                   ("dt_rows_mod", module_src)]:
    with open(os.path.join(folder, name + ".py"), "w") as f:
        f.write(text)
sys.path.insert(0, folder)
import dt_rows_mod

for test in doctest.DocTestFinder(exclude_empty=False).find(dt_rows_mod):
    print(test.name, test.lineno, len(test.examples))
made = doctest.DocTestFinder().find(dt_rows_mod.factory(), module=dt_rows_mod)
print([(test.name, test.lineno) for test in made])

# The failure report counts lines from 1: docstring row + example row + 1.
import contextlib, io
report = io.StringIO()
with contextlib.redirect_stdout(report):
    doctest.testmod(dt_rows_mod, report=False)
print(report.getvalue().replace(folder, "/FOLDER"), end="")
