"""TestSuite: an ordered collection of tests and suites, run with the
class and module fixtures (setUpClass, setUpModule, ...) around them."""

# Layout: BaseTestSuite only holds and runs its members.  TestSuite adds
# the fixtures.  Which class and module had their set-up last is state of
# the whole run, not of one suite (suites nest, and one class may be
# reached through several), so it lives in a _FixtureLedger kept on the
# result under _fixture_ledger.  A fixture that raises is reported through
# a _FixtureError stand-in named like "setUpClass (module.Class)".

import sys

from . import case
from . import util

class BaseTestSuite(object):
    """A sequence of tests and suites, run one after another."""

    _drop_after_run = True

    def __init__(self, tests=()):
        self._items = []
        self._removed_count = 0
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
        total = self._removed_count
        for test in self:
            if test:
                total += test.countTestCases()
        return total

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
            if self._drop_after_run:
                self._removeTestAtIndex(index)
        return result

    def _removeTestAtIndex(self, index):
        """Drop the test at index once it has run, so that it can be freed;
        countTestCases still counts it."""
        try:
            test = self._items[index]
        except TypeError:
            return
        if hasattr(test, 'countTestCases'):
            self._removed_count += test.countTestCases()
        self._items[index] = None

    def __call__(self, *args, **kwds):
        return self.run(*args, **kwds)

    def debug(self):
        """Run the tests without a result, letting exceptions through."""
        for test in self:
            test.debug()


class _FixtureLedger(object):
    """Fixture state of one run: the class and module set up last, the
    classes whose setUpClass failed, and whether setUpModule failed."""

    def __init__(self, debugging=False):
        self.depth = 0
        self.last_class = None
        self.module_failed = False
        self.failed_classes = set()
        self.debugging = debugging


def _ledger(result):
    ledger = getattr(result, '_fixture_ledger', None)
    if ledger is None:
        ledger = _FixtureLedger()
        result._fixture_ledger = ledger
    return ledger


def _is_single_test(test):
    # Anything that cannot be iterated is treated as a test case.
    try:
        iter(test)
    except TypeError:
        return True
    return False


def _call_on(result, name):
    method = getattr(result, name, None)
    if method is not None:
        method()


class _DebugRun(object):
    """Stands in for a result under TestSuite.debug."""

    shouldStop = False

    def __init__(self):
        self._fixture_ledger = _FixtureLedger(debugging=True)


class TestSuite(BaseTestSuite):
    """A suite that also runs setUpModule/tearDownModule and
    setUpClass/tearDownClass (with their cleanups) around its tests."""

    def run(self, result, debug=False):
        ledger = _ledger(result)
        ledger.depth += 1
        try:
            for index, test in enumerate(self):
                if result.shouldStop:
                    break
                if _is_single_test(test):
                    self._close_class(ledger, test.__class__, result)
                    self._open_module(ledger, test.__class__, result)
                    self._open_class(ledger, test.__class__, result)
                    ledger.last_class = test.__class__
                    if (ledger.module_failed or
                            test.__class__ in ledger.failed_classes):
                        continue
                if debug:
                    test.debug()
                else:
                    test(result)
                if self._drop_after_run:
                    self._removeTestAtIndex(index)
            if ledger.depth == 1:
                self._close_class(ledger, None, result)
                self._close_module(ledger, result)
                ledger.last_class = None
        finally:
            ledger.depth -= 1
        return result

    def debug(self):
        """Run the tests without a result, letting exceptions through."""
        self.run(_DebugRun(), True)

    # -- reporting a failed fixture

    def _report(self, ledger, result, exc, method, owner, info=None):
        if ledger.debugging:
            raise exc
        holder = _FixtureError('%s (%s)' % (method, owner))
        add_skip = getattr(result, 'addSkip', None)
        if add_skip is not None and isinstance(exc, case.SkipTest):
            add_skip(holder, str(exc))
        else:
            result.addError(holder, info or (type(exc), exc, exc.__traceback__))

    def _class_cleanups(self, ledger, result, cls, method):
        run_cleanups = getattr(cls, 'doClassCleanups', None)
        if run_cleanups is None:
            return
        for exc in run_cleanups() or ():
            self._report(ledger, result, exc, method, util.strclass(cls))

    # -- classes

    def _open_class(self, ledger, cls, result):
        if cls is ledger.last_class or ledger.module_failed:
            return
        if getattr(cls, '__unittest_skip__', False):
            return
        ledger.failed_classes.discard(cls)
        set_up = getattr(cls, 'setUpClass', None)
        if set_up is None:
            return
        _call_on(result, '_begin_capture')
        try:
            try:
                set_up()
            except Exception as exc:
                ledger.failed_classes.add(cls)
                self._report(ledger, result, exc, 'setUpClass',
                             util.strclass(cls))
            if cls in ledger.failed_classes:
                self._class_cleanups(ledger, result, cls, 'setUpClass')
        finally:
            _call_on(result, '_end_capture')

    def _close_class(self, ledger, next_class, result):
        cls = ledger.last_class
        if cls is None or cls is next_class:
            return
        if cls in ledger.failed_classes or ledger.module_failed:
            return
        if getattr(cls, '__unittest_skip__', False):
            return
        tear_down = getattr(cls, 'tearDownClass', None)
        if tear_down is None and getattr(cls, 'doClassCleanups', None) is None:
            return
        _call_on(result, '_begin_capture')
        try:
            if tear_down is not None:
                try:
                    tear_down()
                except Exception as exc:
                    self._report(ledger, result, exc, 'tearDownClass',
                                 util.strclass(cls))
            self._class_cleanups(ledger, result, cls, 'tearDownClass')
        finally:
            _call_on(result, '_end_capture')

    # -- modules

    @staticmethod
    def _module_name(cls):
        return None if cls is None else cls.__module__

    def _open_module(self, ledger, cls, result):
        name = cls.__module__
        if name == self._module_name(ledger.last_class):
            return
        self._close_module(ledger, result)
        ledger.module_failed = False
        module = sys.modules.get(name)
        set_up = getattr(module, 'setUpModule', None)
        if module is None or set_up is None:
            return
        _call_on(result, '_begin_capture')
        try:
            try:
                set_up()
            except Exception as exc:
                ledger.module_failed = True
                self._report(ledger, result, exc, 'setUpModule', name)
            if ledger.module_failed:
                try:
                    case.doModuleCleanups()
                except Exception as exc:
                    self._report(ledger, result, exc, 'setUpModule', name)
        finally:
            _call_on(result, '_end_capture')

    def _close_module(self, ledger, result):
        name = self._module_name(ledger.last_class)
        if name is None or ledger.module_failed:
            return
        module = sys.modules.get(name)
        if module is None:
            return
        _call_on(result, '_begin_capture')
        try:
            tear_down = getattr(module, 'tearDownModule', None)
            if tear_down is not None:
                try:
                    tear_down()
                except Exception as exc:
                    self._report(ledger, result, exc, 'tearDownModule', name)
            try:
                case.doModuleCleanups()
            except Exception as exc:
                self._report(ledger, result, exc, 'tearDownModule', name)
        finally:
            _call_on(result, '_end_capture')


class _FixtureError(object):
    """Stands for a failed class or module fixture in a result's errors
    (or skips); described as e.g. "setUpClass (module.Class)"."""

    failureException = None

    def __init__(self, description):
        self.description = description

    def id(self):
        return self.description

    def shortDescription(self):
        return None

    def __repr__(self):
        return "<_FixtureError description=%r>" % (self.description,)

    def __str__(self):
        return self.id()

    def run(self, result):
        pass

    def __call__(self, result):
        return self.run(result)

    def countTestCases(self):
        return 0
