# The assertions added in Python 3.14: subclass, attribute, prefix and
# suffix checks, passing and failing.
import sys
import unittest


class Probe(unittest.TestCase):
    def runTest(self):
        pass


t = Probe()
cases = [
    (t.assertIsSubclass, (bool, int)),
    (t.assertIsSubclass, (bool, (str, int))),
    (t.assertIsSubclass, (int, str)),
    (t.assertIsSubclass, (int, (str, list))),
    (t.assertIsSubclass, (1, int)),
    (t.assertNotIsSubclass, (int, str)),
    (t.assertNotIsSubclass, (bool, int)),
    (t.assertNotIsSubclass, (bool, (str, int))),
    (t.assertHasAttr, (t, 'assertTrue')),
    (t.assertHasAttr, (t, 'nope')),
    (t.assertHasAttr, (Probe, 'nope')),
    (t.assertHasAttr, (sys, 'nope')),
    (t.assertNotHasAttr, (t, 'nope')),
    (t.assertNotHasAttr, (t, 'runTest')),
    (t.assertNotHasAttr, (Probe, 'runTest')),
    (t.assertNotHasAttr, (sys, 'path')),
    (t.assertStartsWith, ('spam', 'sp')),
    (t.assertStartsWith, ('spam', ('x', 's'))),
    (t.assertStartsWith, ('spam', 'pa')),
    (t.assertStartsWith, (b'spam', b'x')),
    (t.assertNotStartsWith, ('spam', 'x')),
    (t.assertNotStartsWith, ('spam', ('x', 'sp'))),
    (t.assertEndsWith, ('spam', 'am')),
    (t.assertEndsWith, ('spam', 'x')),
    (t.assertNotEndsWith, ('spam', 'x')),
    (t.assertNotEndsWith, ('spam', ('m', 'x'))),
    (t.assertStartsWith, ('x' * 100, 'y')),
]
for func, args in cases:
    try:
        func(*args)
    except AssertionError as e:
        print('%s: %s' % (func.__name__, e))
    else:
        print('%s: passed' % func.__name__)
try:
    t.assertHasAttr(t, 'nope', msg='extra')
except AssertionError as e:
    print(e)
