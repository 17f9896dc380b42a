# Which members a module search takes up: those defined in the module, in
# the module itself and inside its classes (a property through its getter),
# never functions brought in from another module or methods of built-in
# types. With module=False there is no module to compare with, and every
# member is searched (an object reached twice, once).
from builtins import exec
import doctest
import sys
import types

other = types.ModuleType("dt_other")
exec('def foreign():\n    """>>> 1\n    1\n    """\n', other.__dict__)
sys.modules["dt_other"] = other

home = types.ModuleType("dt_home")
home.__dict__["foreign"] = other.foreign
exec('''
def own():
    """>>> 2
    2
    """

class Box:
    """>>> 3
    3
    """
    borrowed = foreign
    upper = str.upper
    size = property(lambda self: 0, doc=">>> 4\\n4\\n")
    @property
    def kind(self):
        """>>> 5
        5
        """
''', home.__dict__)
sys.modules["dt_home"] = home


def names(**where):
    found = doctest.DocTestFinder().find(home, **where)
    return [test.name for test in found if test.examples]


print(names())
print(names(module=False))
print(doctest.testmod(home))
