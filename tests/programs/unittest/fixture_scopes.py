# What a failing class or module fixture leaves behind: its tests are not
# run and stay in the suite; the result gets a stand-in named after the
# fixture; a result without addSkip gets a skipping fixture as an error.
# Fixture state belongs to one run with one result: a run inside a test
# with another result, or a new run after one ended by an exception,
# starts from scratch.
import sys
import types
import unittest

log = []
module = types.ModuleType('scoped')
sys.modules['scoped'] = module
module.setUpModule = lambda: log.append('setUpModule')
module.tearDownModule = lambda: log.append('tearDownModule')


def case(name, set_up=None, **tests):
    body = {'__module__': 'scoped',
            'setUpClass': classmethod(set_up or (lambda cls: log.append('setUpClass ' + name))),
            'tearDownClass': classmethod(lambda cls: log.append('tearDownClass ' + name))}
    for test, action in tests.items():
        body[test] = action
    return type(name, (unittest.TestCase,), body)


def refuse(cls):
    raise unittest.SkipTest('not now')


def note(text):
    return lambda self: log.append(text)


Refused = case('Refused', refuse, test_x=note('Refused.test_x'))
Fine = case('Fine', test_y=note('Fine.test_y'))

print('-- a class fixture that skips')
suite = unittest.TestSuite([Refused('test_x'), Fine('test_y')])
result = unittest.TestResult()
suite.run(result)
print(log)
stand_in, reason = result.skipped[0]
print(str(stand_in), stand_in.id(), stand_in.shortDescription(), repr(stand_in), reason)
print(suite.countTestCases(), [str(t) for t in suite if t is not None])


class Plain(object):
    # A result with only the required methods.
    shouldStop = False

    def __init__(self):
        self.seen = []

    def startTest(self, test): pass
    def stopTest(self, test): pass
    def addSuccess(self, test): self.seen.append(('ok', str(test)))
    def addError(self, test, err): self.seen.append(('error', str(test), err[0].__name__))
    def addFailure(self, test, err): self.seen.append(('fail', str(test)))


print('-- the same with a result that cannot skip')
log.clear()
plain = Plain()
unittest.TestSuite([Refused('test_x'), Fine('test_y')]).run(plain)
print(plain.seen)

print('-- a run inside a test, with its own result')
inner_result = unittest.TestResult()
Inner = case('Inner', test_z=note('Inner.test_z'))
Outer = case('Outer', test_run_inner=lambda self: unittest.TestSuite(
    [Inner('test_z')]).run(inner_result), test_after=note('Outer.test_after'))
log.clear()
unittest.TestSuite([Outer('test_run_inner'), Outer('test_after')]).run(unittest.TestResult())
print(log)

print('-- a run ended by an exception, then a new run')
def stop(self):
    log.append('stop')
    raise KeyboardInterrupt


Interrupted = case('Interrupted', test_stop=stop)
result = unittest.TestResult()
log.clear()
try:
    unittest.TestSuite([Interrupted('test_stop')]).run(result)
except KeyboardInterrupt:
    print('KeyboardInterrupt', log)
log.clear()
unittest.TestSuite([Fine('test_y')]).run(result)
print(log, result.testsRun, result.errors)
