"""TestSuite: an ordered collection of tests and suites, run with the
class and module fixtures (setUpClass, setUpModule, ...) around them."""

# Layout: BaseTestSuite only holds and runs its members.  TestSuite adds
# the fixtures through a _FixtureDriver.  Where the run stands (the
# module and class of the test run last, which set-ups failed) belongs to
# the whole run rather than to one suite, since suites nest; the
# outermost TestSuite.run makes the driver, leaves it on the result for
# the suites inside, and has it tear everything down at the end.
#
# Before each test the driver works out the steps that lead from the
# previous test's (module, class) to this one's: tear down the old class,
# tear down the old module, set up the new module, set up the new class.
# Every step goes through _FixtureDriver.perform, which calls the fixture
# and its cleanups and reports what they raised under a name such as
# "setUpClass (module.Class)".

import contextlib
import sys

from . import case
from . import util


class BaseTestSuite(object):
    """A sequence of tests and suites, run one after another."""

    # Tests are dropped once run (see _removeTestAtIndex).
    _drop_after_run = True

    def __init__(self, tests=()):
        self._items = []
        self._spent = 0     # countTestCases of the tests dropped so far
        self.addTests(tests)

    def __repr__(self):
        return "<%s tests=%s>" % (util.strclass(self.__class__), list(self))

    def __eq__(self, other):
        if not isinstance(other, self.__class__):
            return NotImplemented
        return list(self) == list(other)

    def __iter__(self):
        return iter(self._items)

    def countTestCases(self):
        return self._spent + sum(test.countTestCases() for test in self
                                 if test is not None)

    def addTest(self, test):
        if not callable(test):
            raise TypeError("{} is not callable".format(repr(test)))
        if isinstance(test, type) and issubclass(test, (case.TestCase,
                                                         TestSuite)):
            raise TypeError("TestCases and TestSuites must be instantiated "
                            "before passing them to addTest()")
        self._items.append(test)

    def addTests(self, tests):
        if isinstance(tests, str):
            raise TypeError("tests must be an iterable of tests, not a string")
        for test in tests:
            self.addTest(test)

    def run(self, result):
        for index, test in enumerate(self):
            if result.shouldStop:
                break
            test(result)
            self._after(index)
        return result

    def _after(self, index):
        if self._drop_after_run:
            self._removeTestAtIndex(index)

    def _removeTestAtIndex(self, index):
        """Replace the test at index, which has run, by None so that it
        can be freed; countTestCases goes on counting it."""
        test = self._items[index]
        counter = getattr(test, 'countTestCases', None)
        if counter is not None:
            self._spent += counter()
        self._items[index] = None

    def __call__(self, *args, **kwds):
        return self.run(*args, **kwds)

    def debug(self):
        """Run the tests without a result, letting exceptions through."""
        for test in self:
            test.debug()


def _runs_alone(test):
    # A member that cannot hold other tests is a single test; its class
    # decides its fixtures.
    return not hasattr(type(test), '__iter__')


class _FixtureFailure(object):
    """What a result records in place of a test when a class or module
    fixture fails or skips: only a name, e.g. "setUpModule (pkg.mod)"."""

    __slots__ = ('_name',)
    failureException = None

    def __init__(self, name):
        self._name = name

    def id(self):
        return self._name

    __str__ = id

    def __repr__(self):
        return "<fixture failure %s>" % (self._name,)

    def shortDescription(self):
        return None


def _class_name(cls):
    return util.strclass(cls)


class _FixtureDriver(object):
    """The fixture state of one run and the steps that change it.  With
    result None (TestSuite.debug) fixture errors propagate instead of
    being reported."""

    def __init__(self, result):
        self.result = result
        self.module = None          # name of the module set up last
        self.cls = None             # the class set up last
        self.module_broken = False  # its setUpModule failed
        self.broken_classes = set() # classes whose setUpClass failed

    # -- planning

    def steps_towards(self, cls):
        """The steps from where the run stands to the fixtures of cls
        (None: to the end of the run)."""
        module = None if cls is None else cls.__module__
        steps = []
        if self.cls is not None and self.cls is not cls:
            steps.append(('tearDownClass', self.cls))
        if module != self.module:
            if self.module is not None:
                steps.append(('tearDownModule', self.module))
            if module is not None:
                steps.append(('setUpModule', module))
        if cls is not None and cls is not self.cls:
            steps.append(('setUpClass', cls))
        return steps

    def move_to(self, cls):
        """Run the steps towards cls; True when a test of cls may run."""
        for name, target in self.steps_towards(cls):
            self.perform(name, target)
        self.cls = cls
        self.module = None if cls is None else cls.__module__
        return not (self.module_broken or cls in self.broken_classes)

    # -- the steps

    def perform(self, name, target):
        if name.endswith('Class'):
            if (self.module_broken or
                    getattr(target, '__unittest_skip__', False)):
                return
            if name == 'tearDownClass' and target in self.broken_classes:
                return
            if name == 'setUpClass':
                self.broken_classes.discard(target)
            fixture = getattr(target, name, None)
            label = '%s (%s)' % (name, _class_name(target))
            after = getattr(target, 'doClassCleanups', None)
        else:
            if name == 'tearDownModule' and self.module_broken:
                return
            if name == 'setUpModule':
                self.module_broken = False
            module = sys.modules.get(target)
            if module is None:
                return
            fixture = getattr(module, name, None)
            label = '%s (%s)' % (name, target)
            after = self._module_cleanups
        if fixture is None and name.startswith('setUp'):
            return
        with _output_of(self.result):
            failed = fixture is not None and self._call(fixture, label)
            if failed:
                if name == 'setUpClass':
                    self.broken_classes.add(target)
                elif name == 'setUpModule':
                    self.module_broken = True
            # Cleanups follow a tear-down always, a set-up only when it
            # failed.
            if after is not None and (failed or name.startswith('tearDown')):
                for exc in after() or ():
                    self._report(exc, label)

    @staticmethod
    def _module_cleanups():
        try:
            case.doModuleCleanups()
        except Exception as exc:
            return [exc]
        return []

    def _call(self, fixture, label):
        # True when fixture raised (the exception is reported).
        try:
            fixture()
        except Exception as exc:
            self._report(exc, label)
            return True
        return False

    def _report(self, exc, label):
        result = self.result
        if result is None:
            raise exc
        stand_in = _FixtureFailure(label)
        if isinstance(exc, case.SkipTest) and hasattr(result, 'addSkip'):
            result.addSkip(stand_in, str(exc))
        else:
            result.addError(stand_in, (type(exc), exc, exc.__traceback__))


def _output_of(result):
    # While a fixture runs its output goes where a test's would: into
    # the result's buffers when it buffers.
    capture = getattr(result, '_capture_output', None)
    return contextlib.nullcontext() if capture is None else capture()


class TestSuite(BaseTestSuite):
    """A suite that also runs setUpModule/tearDownModule and
    setUpClass/tearDownClass (with their cleanups) around its tests."""

    def run(self, result):
        driver = getattr(result, '_fixture_driver', None)
        if driver is not None:
            self._run_with(driver, result)
            return result
        driver = _FixtureDriver(result)
        result._fixture_driver = driver
        try:
            self._run_with(driver, result)
            driver.move_to(None)
        finally:
            del result._fixture_driver
        return result

    def _run_with(self, driver, result):
        for index, test in enumerate(self):
            if result is not None and result.shouldStop:
                break
            if _runs_alone(test):
                if not driver.move_to(test.__class__):
                    continue
                if result is None:
                    test.debug()
                else:
                    test(result)
            elif result is None:
                if isinstance(test, TestSuite):
                    test._run_with(driver, None)
                else:
                    test.debug()
            else:
                test(result)
            self._after(index)

    def debug(self):
        """Run the tests without a result, letting exceptions through."""
        driver = _FixtureDriver(None)
        self._run_with(driver, None)
        driver.move_to(None)
