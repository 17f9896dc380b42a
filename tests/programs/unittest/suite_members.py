# What a suite holds before and after running: members that have run are
# let go while countTestCases keeps counting them, unless a subclass keeps
# them through _removeTestAtIndex; members that did not run stay.
import sys
import types
import unittest


class Two(unittest.TestCase):
    def test_a(self):
        pass

    def test_b(self):
        pass


def two():
    return unittest.TestSuite([Two('test_a'), Two('test_b')])


print('-- nested suites after a run')
inner = two()
outer = unittest.TestSuite([inner, Two('test_a')])
result = outer(unittest.TestResult())
print(result.testsRun, outer.countTestCases(), inner.countTestCases())
print(list(outer), list(inner))


print('-- a subclass keeping its members')
class Keeping(unittest.TestSuite):
    def _removeTestAtIndex(self, index):
        pass


kept = Keeping([Two('test_a'), Keeping([Two('test_a'), Two('test_b')])])
result = unittest.TestResult()
kept.run(result)
kept.run(result)
print(result.testsRun, kept.countTestCases(), [type(t).__name__ for t in kept])


print('-- members that did not run stay')
class Failing(unittest.TestCase):
    def test_fail(self):
        self.fail('no')


first = Two('test_b')
suite = unittest.TestSuite([Failing('test_fail'), first])
result = unittest.TestResult()
result.failfast = True
suite.run(result)
print(result.testsRun, result.shouldStop, suite.countTestCases(),
      [t is first for t in suite])

broken = types.ModuleType('broken_fixture')
def set_up_module():
    raise OSError('no module fixture')
broken.setUpModule = set_up_module
sys.modules['broken_fixture'] = broken
InBroken = type('InBroken', (unittest.TestCase,),
                {'__module__': 'broken_fixture', 'test_x': lambda self: None})
suite = unittest.TestSuite([InBroken('test_x'), Two('test_a')])
result = suite.run(unittest.TestResult())
print(result.testsRun, len(result.errors), suite.countTestCases(),
      [type(t).__name__ for t in suite])


print('-- a plain callable as a member')
calls = []
suite = unittest.TestSuite([calls.append, Two('test_a')])
result = unittest.TestResult()
suite.run(result)
print(calls == [result], result.testsRun, suite.countTestCases(), list(suite))


print('-- members given lazily by __iter__')
class Lazy(unittest.BaseTestSuite):
    def __iter__(self):
        return iter([Two('test_a'), two()])


lazy = Lazy()
print(lazy.countTestCases(), lazy == Lazy(), lazy == unittest.BaseTestSuite())
print(repr(lazy).startswith('<__main__.Lazy tests=[<__main__.Two testMethod=test_a>, <unittest.suite.TestSuite tests=['))
