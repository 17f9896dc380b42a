"""TestSuite: an ordered collection of tests and suites, run with the
class and module fixtures (setUpClass, setUpModule, ...) around them."""

# Layout: BaseTestSuite only holds and runs its members, each in a _Slot;
# once a member has run (_removeTestAtIndex) the slot lets it go and keeps
# the number of test cases it stood for, so countTestCases stays the same
# while the tests themselves can be freed.
#
# TestSuite also keeps the fixture scopes of the run: a module scope
# (setUpModule, tearDownModule) and inside it a class scope (setUpClass,
# tearDownClass).
# The open scopes belong to the whole run rather than to one suite, since
# suites nest: the outermost TestSuite.run files a _ScopeStack for its
# result in _runs_in_progress, the suites inside look it up there, and
# the outermost one closes whatever is still open when its tests are done.
# Nothing is stored on the result itself.
#
# Before each single test the stack is brought in line with the test's
# (module, class): scopes that do not match are closed innermost first,
# then the missing ones are opened.  A scope describes each of its fixture
# calls as a _Fixture (label, function, the cleanups that follow), which
# the stack runs with the result's output buffering around it.  When a
# fixture raises, the result is given its label in place of a test: a
# _FixtureLabel, the string "setUpClass (pkg.mod.Case)" for instance.

import collections
import functools
import sys

from . import case
from . import result as result_module
from .util import class_path


class _Slot(object):
    """One place in a suite: the test it holds until the test has run and
    is let go, and from then on how many test cases it stood for."""

    __slots__ = ('test', 'stood_for')

    def __init__(self, test):
        self.test = test
        self.stood_for = 0

    def let_go(self):
        test, self.test = self.test, None
        if test is not None:
            # A plain callable added as a member stands for no test case.
            tally = getattr(test, 'countTestCases', None)
            self.stood_for = tally() if tally is not None else 0


class BaseTestSuite(object):
    """A sequence of tests and suites, run one after another."""

    # -- contents: each member sits in a _Slot, in the order added.  A
    # member that has run is let go (so that it can be freed); its slot
    # then shows None and keeps its count for countTestCases.

    def __init__(self, tests=()):
        self._slots = []
        self.addTests(tests)

    def addTest(self, test):
        if not callable(test):
            raise TypeError("{} is not callable".format(repr(test)))
        if isinstance(test, type) and issubclass(test, (case.TestCase,
                                                         TestSuite)):
            raise TypeError("TestCases and TestSuites must be instantiated "
                            "before passing them to addTest()")
        self._slots.append(_Slot(test))

    def addTests(self, tests):
        if isinstance(tests, str):
            raise TypeError("tests must be an iterable of tests, not a string")
        for test in tests:
            self.addTest(test)

    def __iter__(self):
        return (slot.test for slot in self._slots)

    def countTestCases(self):
        # The members come through iteration, so that a subclass giving
        # its tests lazily from __iter__ is counted by what it gives.
        live = sum(test.countTestCases() for test in self if test is not None)
        return live + sum(slot.stood_for for slot in self._slots)

    def _removeTestAtIndex(self, index):
        """Called by run once the member at index has run: lets it go.
        A subclass that wants to keep its members overrides this."""
        self._slots[index].let_go()

    # -- running

    def run(self, result):
        for index, test in enumerate(self):
            if result.shouldStop:
                break
            test(result)
            self._removeTestAtIndex(index)
        return result

    def __call__(self, result, *more, **options):
        # Calling a suite is running it.
        return self.run(result, *more, **options)

    def debug(self):
        """Run the tests without a result, letting exceptions through."""
        for test in self:
            test.debug()

    # -- shown and compared through what iterating gives, so that a
    # subclass overriding __iter__ is shown and compared by that.

    def __eq__(self, other):
        if not isinstance(other, type(self)):
            return NotImplemented
        return tuple(self) == tuple(other)

    def __repr__(self):
        return "<%s tests=%r>" % (class_path(type(self)), list(self))


def _is_single_test(test):
    # A member whose class cannot be iterated holds no other tests; its
    # class decides its fixtures.
    return not hasattr(type(test), '__iter__')


class _FixtureLabel(str):
    """What a result is given in place of a test when a class or module
    fixture, or one of its cleanups, raised: the fixture's label, such as
    "setUpModule (pkg.mod)", able to answer what a result asks a test."""

    __slots__ = ()

    def id(self):
        return str(self)

    def shortDescription(self):
        return None

    def __repr__(self):
        return "<fixture failure %s>" % (self,)


def _settle_class(cls):
    # What the class cleanups raised (doClassCleanups gives it back).
    settle = getattr(cls, 'doClassCleanups', None)
    return (settle() or ()) if settle is not None else ()


def _settle_module():
    try:
        case.doModuleCleanups()
    except Exception as exc:
        return (exc,)
    return ()


_Fixture = collections.namedtuple('_Fixture', 'label function settle')
# function: the fixture, or None when only its cleanups are due; settle:
# runs the cleanups and gives back what they raised.


class _Scope(object):
    """A module (known by name) or a TestCase class whose fixtures are in
    effect for the tests now running."""

    __slots__ = ('owner', 'is_class', 'usable', 'closing_due')

    def __init__(self, owner, is_class):
        self.owner = owner
        self.is_class = is_class
        self.usable = True          # its tests may run
        self.closing_due = False    # its tear-down (and cleanups) will run

    def fits(self, owner, is_class):
        if is_class != self.is_class:
            return False
        return self.owner is owner or (not is_class and self.owner == owner)

    def fixture(self, hook):
        """The _Fixture for hook ('setUp' or 'tearDown') of this scope,
        or None when there is nothing to call at all."""
        if self.is_class:
            name = hook + 'Class'
            holder = self.owner
            shown = class_path(self.owner)
            settle = functools.partial(_settle_class, self.owner)
        else:
            name = hook + 'Module'
            holder = sys.modules.get(self.owner)
            if holder is None:
                return None
            shown = self.owner
            settle = _settle_module
        function = getattr(holder, name, None)
        if function is None and hook == 'setUp':
            return None
        return _Fixture(_FixtureLabel('%s (%s)' % (name, shown)), function,
                        settle)


class _ScopeStack(object):
    """The fixture scopes open in one run, outermost first.  With result
    None (TestSuite.debug) fixture exceptions propagate instead of being
    reported."""

    def __init__(self, result):
        self.result = result
        self.scopes = []

    def enter(self, cls):
        """Open the scopes of cls (None: close them all); True when a test
        of cls may run."""
        wanted = [] if cls is None else [(cls.__module__, False), (cls, True)]
        shared = 0
        while (shared < len(self.scopes) and shared < len(wanted) and
               self.scopes[shared].fits(*wanted[shared])):
            shared += 1
        while len(self.scopes) > shared:
            self._close(self.scopes.pop())
        for owner, is_class in wanted[shared:]:
            self.scopes.append(self._open(owner, is_class))
        return all(scope.usable for scope in self.scopes)

    def _open(self, owner, is_class):
        scope = _Scope(owner, is_class)
        if is_class and (not all(outer.usable for outer in self.scopes) or
                         getattr(owner, '__unittest_skip__', False)):
            # Its tests are skipped one by one, or do not run at all:
            # no class fixture runs for them.
            return scope
        scope.closing_due = True
        if not self._run_fixture(scope.fixture('setUp'), closing=False):
            scope.usable = scope.closing_due = False
        return scope

    def _close(self, scope):
        if scope.closing_due:
            self._run_fixture(scope.fixture('tearDown'), closing=True)

    def _run_fixture(self, fixture, closing):
        """Call the fixture (with its output held as a test's is, when the
        result buffers) and report what it raised.  Its cleanups follow
        when closing, or when it raised.  True unless it raised."""
        if fixture is None:
            return True
        raised = ()
        with result_module._hold_fixture_output(self.result):
            if fixture.function is not None:
                try:
                    fixture.function()
                except Exception as exc:
                    raised = (exc,)
                    self._report(fixture.label, exc)
            if closing or raised:
                for exc in fixture.settle():
                    self._report(fixture.label, exc)
        return not raised

    def _report(self, label, exc):
        result = self.result
        if result is None:
            raise exc
        if isinstance(exc, case.SkipTest) and hasattr(result, 'addSkip'):
            result.addSkip(label, str(exc))
        else:
            result.addError(label, (type(exc), exc, exc.__traceback__))


# id(result) -> the _ScopeStack of the outermost TestSuite.run using it.
_runs_in_progress = {}


class TestSuite(BaseTestSuite):
    """A suite that also runs setUpModule/tearDownModule and
    setUpClass/tearDownClass (with their cleanups) around its tests."""

    def run(self, result):
        key = id(result)
        stack = _runs_in_progress.get(key)
        if stack is not None:
            self._run_members(stack, result)
            return result
        stack = _runs_in_progress[key] = _ScopeStack(result)
        try:
            self._run_members(stack, result)
            stack.enter(None)
        finally:
            del _runs_in_progress[key]
        return result

    def _run_members(self, stack, result):
        for index, test in enumerate(self):
            if result is not None and result.shouldStop:
                break
            if _is_single_test(test):
                if not stack.enter(test.__class__):
                    # Its module or class fixture failed: it is not run,
                    # and stays in the suite.
                    continue
                if result is None:
                    test.debug()
                else:
                    test(result)
            elif result is not None:
                test(result)
            elif isinstance(test, TestSuite):
                test._run_members(stack, None)
            else:
                test.debug()
            self._removeTestAtIndex(index)

    def debug(self):
        """Run the tests without a result, letting exceptions through."""
        stack = _ScopeStack(None)
        self._run_members(stack, None)
        stack.enter(None)
