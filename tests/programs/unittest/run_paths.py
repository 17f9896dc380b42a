# Paths through a run that the other tests leave out: an expected failure
# inside nested subtests, failfast leaving nested subtests, names that
# reach a class method or an inherited test method, and Control-C when
# the handler was reinstalled or when code under test put its own
# handler in front of it and delegates to it.
import os
import signal
import sys
import unittest

module = sys.modules[__name__]


class Nested(unittest.TestCase):
    @unittest.expectedFailure
    def test_deep_expected(self):
        with self.subTest(outer=1):
            with self.subTest(inner=2):
                self.assertEqual(1, 2)
        print('not reached: the expected failure ends the test')

    def test_failfast(self):
        for i in range(3):
            with self.subTest(i=i):
                with self.subTest(j=i):
                    self.assertLess(i, 1)
        print('not reached: failfast ends the test')


for name, failfast in (('test_deep_expected', False), ('test_failfast', True)):
    result = unittest.TestResult()
    result.failfast = failfast
    Nested(name).run(result)
    print(name, len(result.expectedFailures),
          [str(test) for test, _ in result.failures], result.errors,
          result.wasSuccessful(), result.shouldStop)


class Base(unittest.TestCase):
    def test_inherited(self):
        pass

    @classmethod
    def make(cls):
        return unittest.TestSuite([cls('test_inherited')])


class Child(Base):
    pass


loader = unittest.TestLoader()
for name in ('Child.test_inherited', 'Child.make'):
    print(name, [test.id() for test in loader.loadTestsFromName(name, module)])

print('-- Control-C')
signal.signal(signal.SIGINT, signal.default_int_handler)
for round in (1, 2):
    unittest.installHandler()
    result = unittest.TestResult()
    unittest.registerResult(result)
    os.kill(os.getpid(), signal.SIGINT)
    print('round', round, 'first signal stops:', result.shouldStop)
    try:
        os.kill(os.getpid(), signal.SIGINT)
    except KeyboardInterrupt:
        print('round', round, 'second signal: KeyboardInterrupt')
    unittest.removeHandler()

unittest.installHandler()
result = unittest.TestResult()
unittest.registerResult(result)
unittest_handler = signal.getsignal(signal.SIGINT)


def in_front(signum, frame):
    print('handler of the code under test')
    unittest_handler(signum, frame)


signal.signal(signal.SIGINT, in_front)
try:
    os.kill(os.getpid(), signal.SIGINT)
except KeyboardInterrupt:
    print('delegated signal: KeyboardInterrupt')
print('result stopped:', result.shouldStop)
signal.signal(signal.SIGINT, unittest_handler)
unittest.removeHandler()
print(signal.getsignal(signal.SIGINT) is signal.default_int_handler)
