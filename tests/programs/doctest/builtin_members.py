# A module holding a builtin bound method (imported from another module) and
# a builtin function: the finder skips them and still finds the module's own
# examples.
import doctest
import sys
import types

m = types.ModuleType("holder")
m.__doc__ = """
>>> 1 + 1
2
"""
from random import random
m.random = random
m.length = len
sys.modules["holder"] = m
tests = doctest.DocTestFinder().find(m)
print([t.name for t in tests])
print(doctest.testmod(m))
