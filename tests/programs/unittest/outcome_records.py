# The sequence of result hooks one TestCase.run produces when steps end
# differently (subtests, skips, fixtures and cleanups failing, expected
# failures), doCleanups' answer, and the edges of assertAlmostEqual,
# assertRaises, assertRegex and assertLogs that the other tests leave out,
# and the list each TestResult outcome is filed in (with failfast).
import logging
import math
import unittest
import warnings


class Recording(unittest.TestResult):
    def __init__(self):
        super().__init__()
        self.log = []

    def startTest(self, test):
        self.log.append('start')
        super().startTest(test)

    def stopTest(self, test):
        self.log.append('stop')
        super().stopTest(test)

    def addSuccess(self, test):
        self.log.append('success')

    def addFailure(self, test, err):
        self.log.append('failure %s' % err[1])

    def addError(self, test, err):
        self.log.append('error %s' % err[0].__name__)

    def addSkip(self, test, reason):
        self.log.append('skip %s %r' % (test.id().split('.')[-1], reason))

    def addSubTest(self, test, subtest, err):
        self.log.append('subtest %s %s' % (subtest.id().split(' ', 1)[1],
                                           'ok' if err is None else
                                           err[0].__name__))

    def addExpectedFailure(self, test, err):
        self.log.append('expected %s' % err[1])

    def addUnexpectedSuccess(self, test):
        self.log.append('unexpected success')

    def addDuration(self, test, elapsed):
        self.log.append('duration')


class Steps(unittest.TestCase):
    def setUp(self):
        if self._testMethodName == 'test_setup_fails':
            raise KeyError('setUp')
        self.addCleanup(print, 'cleanup ran')

    def tearDown(self):
        if self._testMethodName in ('test_teardown_fails',
                                    'test_expected_then_teardown'):
            raise OSError('tearDown')

    def test_subtests(self):
        with self.subTest(a=1):
            with self.subTest(b=2, a=3):
                self.fail('inner')          # the outer is not reported ok
            with self.subTest(c=4):
                pass                        # reported ok after a failure
        with self.subTest('skipping'):
            self.skipTest('not here')
        with self.subTest(d=5):
            pass
        print('after the subtests')

    def test_teardown_fails(self):
        pass

    def test_setup_fails(self):
        print('must not run')

    def test_cleanup_fails(self):
        self.addCleanup(lambda: 1 / 0)

    @unittest.expectedFailure
    def test_expected_then_teardown(self):
        self.fail('as planned')

    @unittest.expectedFailure
    def test_expected_in_subtest(self):
        with self.subTest(n=1):
            pass
        with self.subTest(n=2):
            self.fail('planned in a subtest')
        print('must not run')

    @unittest.expectedFailure
    def test_expected_skip(self):
        self.skipTest('skipped first')

    def test_returns_value(self):
        return 42


for name in ('test_subtests', 'test_teardown_fails', 'test_setup_fails',
             'test_cleanup_fails', 'test_expected_then_teardown',
             'test_expected_in_subtest', 'test_expected_skip'):
    result = Recording()
    Steps(name).run(result)
    print(name, result.log)

with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter('always')
    result = Recording()
    Steps('test_returns_value').run(result)
print(result.log, [(w.category.__name__, str(w.message).split(' (')[0])
                   for w in caught])

print('-- failfast: the test leaves at the first failing subtest')


class Fast(unittest.TestCase):
    def test_loop(self):
        for i in range(4):
            with self.subTest(i=i):
                self.assertLess(i, 2)
                print('subtest', i, 'passed')


result = Recording()
result.failfast = True
Fast('test_loop').run(result)
print(result.log)

print('-- doCleanups outside a run')
for bad in (False, True):
    case = Fast('test_loop')
    case.addCleanup(print, 'first added, called last')
    if bad:
        case.addCleanup(lambda: {}['missing'])
    case.addCleanup(print, 'last added, called first')
    print(case.doCleanups(), case.doCleanups())

print('-- assertAlmostEqual and assertNotAlmostEqual')
t = Fast('test_loop')
nan = float('nan')
for method, args, kwargs in [
        (t.assertAlmostEqual, (nan, 1.0), {}),
        (t.assertAlmostEqual, (nan, 1.0), {'delta': 10}),
        (t.assertNotAlmostEqual, (nan, 1.0), {}),
        (t.assertNotAlmostEqual, (nan, 1.0), {'delta': 10}),
        (t.assertAlmostEqual, ('x', 'x'), {'places': 2, 'delta': 1}),
        (t.assertNotAlmostEqual, (1.0, 1.0), {'places': 2, 'delta': 1}),
        (t.assertAlmostEqual, (1.03125, 1.0), {'places': 1}),
        (t.assertAlmostEqual, (1.5, 1.0), {'places': 1}),
        (t.assertNotAlmostEqual, (1.0, 1.0), {'delta': 0.5}),
        (t.assertNotAlmostEqual, (1, 2), {'delta': 1}),
        (t.assertNotAlmostEqual, (1, 3), {'delta': 1})]:
    try:
        method(*args, **kwargs)
    except (AssertionError, TypeError) as exc:
        print(method.__name__, type(exc).__name__, exc)
    else:
        print(method.__name__, 'passes')

print('-- assertRaises edges')
for call in [
        lambda: t.assertRaises(ValueError, foo=1),
        lambda: t.assertWarns(ValueError),
        lambda: t.assertRaises(ValueError, int, '1'),
        lambda: t.assertRaises((KeyError, (ValueError,)), int, 'x'),
        lambda: t.assertRaisesRegex(ValueError, 'base 10', int, 'x'),
        lambda: t.assertRaisesRegex(ValueError, 'base 2', int, 'x'),
        lambda: t.assertRaises(KeyError, int, 'x')]:
    try:
        print(call())
    except Exception as exc:
        print(type(exc).__name__, str(exc).split(':')[0])
with t.assertRaises(ZeroDivisionError, msg='extra words') as cm:
    1 / 0
print(type(cm.exception).__name__, cm.exception.__traceback__)
try:
    with t.assertRaises(ZeroDivisionError, msg='extra words'):
        pass
except AssertionError as exc:
    print(exc)

print('-- assertRegex with patterns of each kind')
for method, text, regex in [
        (t.assertRegex, 'spam and eggs', 'e+g'),
        (t.assertRegex, b'spam', b'x'),
        (t.assertRegex, 'spam', ''),
        (t.assertNotRegex, 'spam and eggs', 'a.d'),
        (t.assertNotRegex, 'spam', ''),
        (t.assertRegex, 'SPAM', __import__('re').compile('spam', 2))]:
    try:
        method(text, regex)
    except AssertionError as exc:
        print(method.__name__, exc)
    else:
        print(method.__name__, 'passes')

print('-- assertLogs leaves the logger as it found it')
logger = logging.getLogger('outcome.records')
keep = logging.StreamHandler()
logger.addHandler(keep)
logger.setLevel(logging.ERROR)
with t.assertLogs(logger, 'DEBUG') as cm:
    logger.debug('fine %d', 1)
    logger.warning('louder')
print(cm.output, [r.getMessage() for r in cm.records])
print(logger.handlers == [keep], logger.level == logging.ERROR, logger.propagate)
try:
    with t.assertNoLogs(logger, logging.WARNING):
        logger.info('quiet enough')
        logger.error('too loud')
except AssertionError as exc:
    print(exc)
print(logger.handlers == [keep], logger.level == logging.ERROR)

print('-- where each outcome is filed, and which end a failfast run')


class Filed(unittest.TestCase):
    def test_it(self):
        pass


def exc_info(exc):
    try:
        raise exc
    except BaseException as caught:
        return type(caught), caught, caught.__traceback__

filed = Filed('test_it')
failure = exc_info(filed.failureException('off'))
error = exc_info(KeyError('k'))
calls = [
    ('addSuccess', (filed,)),
    ('addSkip', (filed, 'why')),
    ('addExpectedFailure', (filed, failure)),
    ('addSubTest', (filed, 'sub', None)),
    ('addFailure', (filed, failure)),
    ('addError', (filed, error)),
    ('addUnexpectedSuccess', (filed,)),
    ('addSubTest', (filed, 'sub', failure)),
    ('addSubTest', (filed, 'sub', error)),
]
kinds = ('failures', 'errors', 'skipped', 'expectedFailures',
         'unexpectedSuccesses')
with_text = kinds[:2] + ('expectedFailures',)    # (test, traceback text)
for name, args in calls:
    result = unittest.TestResult()
    result.failfast = True
    getattr(result, name)(*args)
    kept = [(kind, entry[0] if kind in with_text else entry)
            for kind in kinds for entry in getattr(result, kind)]
    print(name, result.shouldStop, kept, result.wasSuccessful())
