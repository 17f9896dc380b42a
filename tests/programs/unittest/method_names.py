# TestLoader.getTestCaseNames: testNamePatterns are shell patterns matched,
# case counting, against "module.Class.method", and a name is kept when
# any pattern matches (an empty list keeps none); sortTestMethodsUsing is
# a three-way comparison, and names it calls equal keep dir() order.
import unittest


class Case(unittest.TestCase):
    test_value = 3                  # not callable: never a test

    def test_bb(self): pass
    def test_a(self): pass
    def test_ccc(self): pass
    def test_dd(self): pass
    def test_Up(self): pass
    def testE(self): pass


loader = unittest.TestLoader()
for patterns in [None, [], ['*test_a'], ['*.test_[ab]*'], ['*.test_up'],
                 ['*.test_Up'], ['*.test_??', '*E'], ['__main__.Case.*'],
                 ['Case.*'], ['*[!a-z]']]:
    loader.testNamePatterns = patterns
    print(patterns, loader.getTestCaseNames(Case))

loader = unittest.TestLoader()
by_length = lambda a, b: (len(a) > len(b)) - (len(a) < len(b))
for order in [by_length, lambda a, b: (a < b) - (a > b), None,
              lambda a, b: 0]:
    loader.sortTestMethodsUsing = order
    print(loader.getTestCaseNames(Case))
