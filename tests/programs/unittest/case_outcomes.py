# How TestCase.run settles outcomes the other tests leave out: expected
# failures inside subtests, results lacking optional hooks, warnings that
# were already shown once, and enterContext on an
# object that is not a context manager.
import unittest
import warnings


class Marked(unittest.TestCase):
    @unittest.expectedFailure
    def test_sub_expected(self):
        for i in range(3):
            with self.subTest(i=i):
                self.assertLess(i, 1)
        print('not reached')

    @unittest.expectedFailure
    def test_passes(self):
        pass


result = unittest.TestResult()
unittest.defaultTestLoader.loadTestsFromTestCase(Marked).run(result)
print(len(result.expectedFailures), [t.id() for t in result.unexpectedSuccesses],
      result.failures, result.errors)


class Bare(object):
    """Only the required hooks: no addSkip, addSubTest, addExpectedFailure,
    addUnexpectedSuccess or addDuration."""
    shouldStop = False

    def __init__(self):
        self.log = []

    def startTest(self, test):
        self.log.append('start')

    def stopTest(self, test):
        self.log.append('stop')

    def addSuccess(self, test):
        self.log.append('success')

    def addFailure(self, test, info):
        self.log.append('failure')

    def addError(self, test, info):
        self.log.append('error ' + info[0].__name__)


class Plain(unittest.TestCase):
    def test_sub(self):
        with self.subTest(i=1):
            raise KeyError('inside a subtest')

    @unittest.skip('why')
    def test_skip(self):
        pass


for name in ('test_passes', 'test_sub_expected'):
    bare = Bare()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter('always')
        Marked(name).run(bare)
    print(name, bare.log, sorted(str(w.message) for w in caught))
for name in ('test_sub', 'test_skip'):
    bare = Bare()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter('always')
        Plain(name).run(bare)
    print(name, bare.log, sorted(str(w.message) for w in caught))


def shout():
    warnings.warn('loud', UserWarning)


class Warned(unittest.TestCase):
    def test_again(self):
        with self.assertWarns(UserWarning) as cm:
            shout()
        print('caught again:', cm.warning)


with warnings.catch_warnings():
    warnings.simplefilter('ignore')
    shout()                 # first time: remembered as shown
result = unittest.TestResult()
Warned('test_again').run(result)
print(result.wasSuccessful())



class Ctx(unittest.TestCase):
    def test_not_cm(self):
        with self.assertRaises(TypeError) as cm:
            self.enterContext(42)
        print(cm.exception)
        print(cm.exception.__traceback__)


Ctx('test_not_cm').debug()
