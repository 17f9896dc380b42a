# How runs are reported beyond the plain cases: verbose subtest lines,
# failfast, failing class/module fixtures and cleanups, debug(), suites
# after a run, FunctionTestCase, and which frames a traceback keeps.
import io
import sys
import types
import unittest


def run(*classes, verbosity=1, **options):
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(c)
                               for c in classes)
    stream = io.StringIO()
    result = unittest.TextTestRunner(stream=stream, verbosity=verbosity,
                                     **options).run(suite)
    return result, stream.getvalue()


def report(text):
    for line in text.split('\n'):
        print('Ran <n>' if line.startswith('Ran ') else line)


class Subs(unittest.TestCase):
    def test_nested(self):
        with self.subTest('outer', a=1):
            with self.subTest(b=2):
                self.fail('inner')
        print('nested: the test goes on')

    def test_ok(self):
        pass

    def test_sub(self):
        for i in range(3):
            with self.subTest(i=i):
                self.assertNotEqual(i, 1)


print('-- verbose subtests')
result, text = run(Subs, verbosity=2)
report(text)

print('-- failfast stops at the first failing subtest')
result, text = run(Subs, failfast=True)
print(result.testsRun, [str(t) for t, _ in result.failures], result.shouldStop)

print('-- class fixtures')
log = []


class BadTearDown(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.addClassCleanup(log.append, 'cleanup after tearDownClass')
        cls.addClassCleanup(lambda: 1 / 0)

    @classmethod
    def tearDownClass(cls):
        raise ValueError('tearDownClass broke')

    def test_x(self):
        log.append('test_x')


class SkipClass(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        raise unittest.SkipTest('no database')

    def test_y(self):
        log.append('test_y must not run')


result, text = run(BadTearDown, SkipClass)
print(log, result.testsRun, text.split('\n')[0])
for test, err in result.errors:
    print(test, '|', err.strip().split('\n')[-1])
print([(str(t), why) for t, why in result.skipped])

print('-- module fixtures')
fake = types.ModuleType('fake_tests')
sys.modules['fake_tests'] = fake


def set_up_module():
    unittest.addModuleCleanup(log.append, 'module cleanup')
    raise OSError('no module fixture')


fake.setUpModule = set_up_module
fake.tearDownModule = lambda: log.append('tearDownModule must not run')
InFake = type('InFake', (unittest.TestCase,),
              {'__module__': 'fake_tests', 'test_z': lambda self: log.append('test_z')})
log.clear()
result, text = run(InFake)
print(log, result.testsRun, [(str(t), e.strip().split('\n')[-1]) for t, e in result.errors])
fake.setUpModule = lambda: None
fake.tearDownModule = lambda: 1 / 0
log.clear()
result, text = run(InFake)
print(log, [(str(t), e.strip().split('\n')[-1]) for t, e in result.errors])

print('-- debug')
try:
    Subs('test_ok').debug()
    Subs('test_sub').debug()
except AssertionError as e:
    print('debug raised', e)
try:
    unittest.defaultTestLoader.loadTestsFromTestCase(BadTearDown).debug()
except ValueError as e:
    print('suite debug raised', e)

print('-- a suite after its run')
suite = unittest.defaultTestLoader.loadTestsFromTestCase(Subs)
suite.run(unittest.TestResult())
print(suite.countTestCases(), list(suite))

print('-- FunctionTestCase')


def check_it():
    """Checks it.

    More."""


set_up = lambda: log.append('f setUp')
ftc = unittest.FunctionTestCase(check_it, setUp=set_up)
print(str(ftc), ftc.id(), ftc.shortDescription())
print(unittest.FunctionTestCase(check_it, description='described').shortDescription())
print(ftc == unittest.FunctionTestCase(check_it, setUp=set_up), ftc.countTestCases())

print('-- traceback frames')
def must_be_positive(case, n):
    case.assertGreater(n, 0)


# The same code run with globals that set __unittest: its frame is hidden.
hidden_check = types.FunctionType(must_be_positive.__code__,
                                  {'__name__': 'helpers', '__unittest': True})


def user_check(case, n):
    case.assertLess(n, 0)


class Frames(unittest.TestCase):
    def test_helper_hidden(self):
        hidden_check(self, -1)

    def test_user_frames_kept(self):
        user_check(self, 1)

    def test_chained(self):
        try:
            {}['key']
        except KeyError:
            raise RuntimeError('while handling')


result, text = run(Frames)
for test, err in result.failures + result.errors:
    print(test)
    print(err)

print('-- locals')


class Locals(unittest.TestCase):
    def test_locals(self):
        n = 5
        self.assertEqual(n, 6)


result, text = run(Locals, tb_locals=True)
print(result.failures[0][1])
