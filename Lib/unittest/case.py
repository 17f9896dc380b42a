"""TestCase and what surrounds it: skipping, expected failures, cleanups,
subtests and the assertion methods."""

# Layout, in reading order:
#   * marking tests: SkipTest and the skip/expectedFailure decorators,
#     which only set __unittest_skip__, __unittest_skip_why__ and
#     __unittest_expecting_failure__ on the test or its class;
#   * cleanups waiting for the end of a module or a class: one
#     _Afterwards book of ready-to-call partials, keyed by the class
#     (None for the module);
#   * running one test: TestCase builds a plan, a short list of _Steps
#     (setUp, which gates the rest, the test method, tearDown, then the
#     cleanups), and a _Run takes them in turn, handing each outcome to
#     its _Reporter at once and counting setbacks; a run without any
#     ends with a verdict.  The _Reporter is the only code that calls
#     the result, and stands in for hooks an older result lacks.  While
#     it lasts a run is listed in _runs_by_test, where the subtest blocks
#     and doCleanups of its test find it;
#   * TestCase itself, its fixtures and runner methods first, then the
#     assertions, grouped by kind;
#   * helpers of the assertion messages, and the element tally behind
#     assertCountEqual;
#   * the context managers behind assertRaises*, assertWarns* (one class
#     driven by a _Watching record per family) and assertLogs/
#     assertNoLogs, the subtest blocks and cases, and FunctionTestCase.

import difflib
import functools
import logging
import pprint
import re
import sys
import time
import types
import warnings
from collections import namedtuple

from . import result
from .util import repr_of, clipped_repr, class_path, _shortened_reprs

__all__ = ['SkipTest', 'TestCase', 'FunctionTestCase', 'skip', 'skipIf',
           'skipUnless', 'expectedFailure', 'addModuleCleanup',
           'doModuleCleanups', 'enterModuleContext']

# Strings longer than this are compared without a line diff.
_LONGEST_DIFFED_TEXT = 1 << 16
_DIFF_TOO_LONG = ('\nDiff is %s characters long. '
                  'Set self.maxDiff to None to see it.')


# ---------------------------------------------------------------- marking

class SkipTest(Exception):
    """Raise this (or call TestCase.skipTest) to skip the current test; the
    first argument is the reason."""


def skip(reason):
    """Skip the decorated test or test class unconditionally.  Applied
    without a reason (@skip) the reason is empty."""
    if callable(reason):
        return _mark_skipped(reason, '')
    return functools.partial(_mark_skipped, reason=reason)


def _mark_skipped(item, reason):
    if not isinstance(item, type):
        original = item

        def skipped(*args, **kwargs):
            raise SkipTest(reason)
        for attr in ('__module__', '__name__', '__qualname__', '__doc__'):
            try:
                setattr(skipped, attr, getattr(original, attr))
            except AttributeError:
                pass
        skipped.__dict__.update(getattr(original, '__dict__', {}))
        skipped.__wrapped__ = original
        item = skipped
    item.__unittest_skip__ = True
    item.__unittest_skip_why__ = reason
    return item


def _unchanged(item):
    return item


def skipIf(condition, reason):
    """Skip the decorated test when condition is true."""
    return skip(reason) if condition else _unchanged


def skipUnless(condition, reason):
    """Skip the decorated test unless condition is true."""
    return _unchanged if condition else skip(reason)


def expectedFailure(test_item):
    """Mark a test whose failure (or error) is expected: it then counts as
    an expected failure, and passing counts as an unexpected success."""
    test_item.__unittest_expecting_failure__ = True
    return test_item


def _skip_reason(cls, method):
    # The reason the class or the method is marked skipped, else None.
    if getattr(cls, '__unittest_skip__', False) or \
            getattr(method, '__unittest_skip__', False):
        return (getattr(cls, '__unittest_skip_why__', '') or
                getattr(method, '__unittest_skip_why__', ''))
    return None


# ------------------------------------------------------- context managers

def _entered(cm):
    """Enter cm the way a with statement does (the protocol methods come
    from its type) and give back (value, undo), undo leaving it again."""
    kind = type(cm)
    enter = getattr(kind, '__enter__', None)
    leave = getattr(kind, '__exit__', None)
    if enter is None or leave is None:
        raise TypeError("'%s.%s' object does not support the context "
                        "manager protocol" % (kind.__module__, kind.__qualname__))
    value = enter(cm)
    return value, functools.partial(leave, cm, None, None, None)


# ------------------------------------------------- deferred tidying-up

def _attempt(call):
    """Call call(); None when it returns, else the exc_info of what it
    raised.  KeyboardInterrupt is not caught."""
    try:
        call()
    except KeyboardInterrupt:
        raise
    except BaseException:
        return sys.exc_info()
    return None


class _Afterwards(object):
    """Calls that wait for the end of the tests of a module (owner None)
    or of a class (owner: the class).  Each is kept ready to call, as a
    functools.partial."""

    def __init__(self):
        self._waiting = {}

    def put(self, owner, call):
        self._waiting.setdefault(owner, []).append(call)

    def settle(self, owner):
        """Make the waiting calls of owner, the latest first (one put
        meanwhile runs too); give back what they raised, in that order."""
        raised = []
        queue = self._waiting.get(owner)
        while queue:
            try:
                queue.pop()()
            except Exception as exc:
                raised.append(exc)
        self._waiting.pop(owner, None)
        return raised


_afterwards = _Afterwards()


def addModuleCleanup(function, /, *args, **kwargs):
    """Run function(*args, **kwargs) after the module's tests, the last
    added first."""
    _afterwards.put(None, functools.partial(function, *args, **kwargs))


def enterModuleContext(cm):
    """Enter cm now and exit it as a module cleanup; return what it gave."""
    value, undo = _entered(cm)
    addModuleCleanup(undo)
    return value


def doModuleCleanups():
    """Run the module cleanups; the first exception any raised is raised
    again once all have run."""
    raised = _afterwards.settle(None)
    if raised:
        raise raised[0]


# ------------------------------------------------------- running one test

def _lacking(hook, consequence=''):
    warnings.warn('TestResult has no %s method%s' % (hook, consequence),
                  RuntimeWarning)


class _Reporter(object):
    """The one way a run reaches its result.  The result may predate some
    of the optional hooks: then a RuntimeWarning says so and the nearest
    older call stands in (none for addDuration)."""

    def __init__(self, result):
        self.result = result
        self.subtest_hook = getattr(result, 'addSubTest', None)

    def _optional(self, name, consequence=''):
        hook = getattr(self.result, name, None)
        if hook is None:
            _lacking(name, consequence)
        return hook

    def passed(self, test):
        self.result.addSuccess(test)

    def skipped(self, test, reason):
        hook = self._optional('addSkip', ', skips not reported')
        if hook is None:
            self.result.addSuccess(test)
        else:
            hook(test, reason)

    def went_wrong(self, test, exc_info):
        # A failed assertion of the test, or any other exception.
        if isinstance(exc_info[1], test.failureException):
            self.result.addFailure(test, exc_info)
        else:
            self.result.addError(test, exc_info)

    def subtest_ended(self, test, subcase, exc_info):
        self.subtest_hook(test, subcase, exc_info)

    def failed_as_expected(self, test, exc_info):
        hook = self._optional('addExpectedFailure', ', reporting as passes')
        if hook is None:
            self.result.addSuccess(test)
        else:
            hook(test, exc_info)

    def passed_unexpectedly(self, test):
        hook = self._optional('addUnexpectedSuccess', ', reporting as failure')
        if hook is not None:
            hook(test)
            return
        # An older result can only take it as a failure, with an exception
        # of the test's own failure type to show.
        problem = test.failureException('unexpected success')
        self.result.addFailure(test, (type(problem), problem, None))

    def took(self, test, seconds):
        hook = self._optional('addDuration')
        if hook is not None:
            hook(test, seconds)


# How a step of a run's plan is taken.
_GATE = 'gate'            # when it does not end normally, the steps after
                          # it are dropped (all but the closing ones)
_PLAIN = 'plain'
_EXPECTING = 'expecting'  # its failure is the one the test is marked for
_CLOSING = 'closing'      # always taken; reports on its own parts itself

_Step = namedtuple('_Step', 'call mode')

# The runs under way, by id() of their test: the subtest blocks and
# doCleanups of a test look up its run here.
_runs_by_test = {}


class _Run(object):
    """One run of a test: takes the steps of its plan in turn and hands
    each outcome to the reporter as soon as it is known.  It counts the
    setbacks (skips, failures, errors); a run without any ends with a
    verdict: success, expected failure or unexpected success."""

    def __init__(self, test, reporter):
        self.test = test
        self.reporter = reporter
        self.setbacks = 0
        self.mode = None          # the mode of the step under way
        self.expecting = False    # an _EXPECTING step was taken
        self._wanted = None      # exc_info of the failure it expected
        self.told = []            # exceptions already reported, still
                                  # on their way out of the test method
        self.blocks = []          # open subtests, innermost last

    def settle(self, subject, exc_info):
        """Report how a part of subject ended (exc_info None: normally);
        True unless it is a setback."""
        if exc_info is None:
            return True
        exc = exc_info[1]
        if any(exc is seen for seen in self.told):
            return False
        if not isinstance(exc, SkipTest) and self.mode is _EXPECTING:
            self._wanted = exc_info
            return True
        self.setbacks += 1
        if isinstance(exc, SkipTest):
            self.reporter.skipped(subject, str(exc))
        elif subject is self.test:
            self.reporter.went_wrong(subject, exc_info)
        else:
            self.reporter.subtest_ended(self.test, subject, exc_info)
        return False

    def perform(self, plan):
        key = id(self.test)
        outer = _runs_by_test.get(key)
        _runs_by_test[key] = self
        try:
            started = time.perf_counter()
            self._take(plan)
            self.reporter.took(self.test, time.perf_counter() - started)
            self._conclude()
        finally:
            if outer is None:
                del _runs_by_test[key]
            else:
                _runs_by_test[key] = outer

    def _take(self, plan):
        blocked = False
        for call, mode in plan:
            if blocked and mode is not _CLOSING:
                continue
            self.mode = mode
            if mode is _CLOSING:
                call()
                continue
            self.expecting = self.expecting or mode is _EXPECTING
            if not self.settle(self.test, _attempt(call)) and mode is _GATE:
                blocked = True
        self.mode = None

    def _conclude(self):
        if self.setbacks:
            return
        if not self.expecting:
            self.reporter.passed(self.test)
        elif self._wanted is not None:
            self.reporter.failed_as_expected(self.test, self._wanted)
        else:
            self.reporter.passed_unexpectedly(self.test)


def _warn_if_returned(method, value):
    # A test method gives nothing back; a value (an unawaited coroutine,
    # say) suggests the test did not run as meant.
    if value is not None:
        warnings.warn('It is deprecated to return a value that is not '
                      'None from a test case (%s)' % (method,),
                      DeprecationWarning, stacklevel=3)


def _marked_expected(test, method):
    return bool(getattr(test, '__unittest_expecting_failure__', False) or
                getattr(method, '__unittest_expecting_failure__', False))


# ---------------------------------------------------------------- TestCase

class TestCase(object):
    """A test: each instance runs one test method (methodName), with setUp
    before it and tearDown and the cleanups after it.

    Assertion methods raise failureException; longMessage puts a msg
    argument after the standard message, and maxDiff bounds the diffs
    shown (None: no bound)."""

    failureException = AssertionError
    longMessage = True
    maxDiff = 640

    def __init__(self, methodName='runTest'):
        self._testMethodName = methodName
        self._tidy_ups = []          # functools.partial objects
        self._type_checks = {}
        try:
            method = getattr(self, methodName)
        except AttributeError:
            if methodName != 'runTest':
                raise ValueError("no such test method in %s: %s"
                                 % (self.__class__, methodName))
            self._method_doc = None
        else:
            self._method_doc = method.__doc__

    # -- identity

    def id(self):
        return "%s.%s" % (class_path(self.__class__), self._testMethodName)

    def __str__(self):
        return "%s (%s.%s)" % (self._testMethodName, class_path(self.__class__),
                               self._testMethodName)

    def __repr__(self):
        return "<%s testMethod=%s>" % (class_path(self.__class__),
                                       self._testMethodName)

    def __eq__(self, other):
        if type(self) is not type(other):
            return NotImplemented
        return self._testMethodName == other._testMethodName

    def __hash__(self):
        return hash((type(self), self._testMethodName))

    def shortDescription(self):
        """The first line of the test method's docstring, or None."""
        doc = self._method_doc
        if not doc:
            return None
        return doc.strip().split("\n")[0].strip()

    def countTestCases(self):
        return 1

    def defaultTestResult(self):
        return result.TestResult()

    # -- fixtures

    def setUp(self):
        """Prepare before each test method; does nothing by default."""

    def tearDown(self):
        """Tidy up after each test method that got past setUp."""

    @classmethod
    def setUpClass(cls):
        """Prepare once before the tests of the class."""

    @classmethod
    def tearDownClass(cls):
        """Tidy up once after the tests of the class."""

    def addCleanup(self, function, /, *args, **kwargs):
        """Call function(*args, **kwargs) after tearDown (even when setUp
        failed); cleanups run last-added first."""
        self._tidy_ups.append(functools.partial(function, *args, **kwargs))

    def enterContext(self, cm):
        """Enter cm and exit it as a cleanup; return what it gave."""
        value, undo = _entered(cm)
        self.addCleanup(undo)
        return value

    def doCleanups(self):
        """Run the pending cleanups; True when none of them failed."""
        run = _runs_by_test.get(id(self))
        clean = True
        while self._tidy_ups:
            outcome = _attempt(self._tidy_ups.pop())
            if run is None:
                clean = clean and outcome is None
            else:
                clean = run.settle(self, outcome) and clean
        return clean

    @classmethod
    def addClassCleanup(cls, function, /, *args, **kwargs):
        """Call function(*args, **kwargs) after tearDownClass (or after a
        failed setUpClass)."""
        _afterwards.put(cls, functools.partial(function, *args, **kwargs))

    @classmethod
    def enterClassContext(cls, cm):
        """Enter cm and exit it as a class cleanup; return what it gave."""
        value, undo = _entered(cm)
        cls.addClassCleanup(undo)
        return value

    @classmethod
    def doClassCleanups(cls):
        """Run the pending class cleanups, newest first.  The exceptions
        they raised are returned (oldest first) for the suite to report."""
        return _afterwards.settle(cls)

    # -- running

    def __call__(self, *args, **kwds):
        return self.run(*args, **kwds)

    def run(self, result=None):
        """Run the test, recording its outcome in result (a new
        defaultTestResult() when None); return the result."""
        if result is not None:
            return self._run_reporting_to(result)
        result = self.defaultTestResult()
        result.startTestRun()
        try:
            return self._run_reporting_to(result)
        finally:
            result.stopTestRun()

    def _run_reporting_to(self, result):
        result.startTest(self)
        try:
            method = getattr(self, self._testMethodName)
            reporter = _Reporter(result)
            reason = _skip_reason(self.__class__, method)
            if reason is None:
                _Run(self, reporter).perform(self._plan(method))
            else:
                reporter.skipped(self, reason)
        finally:
            result.stopTest(self)
        return result

    def _plan(self, method):
        # setUp gates the test method (which may be marked to fail) and
        # tearDown; the cleanups close every run.
        return [
            _Step(self.setUp, _GATE),
            _Step(lambda: _warn_if_returned(method, method()),
                  _EXPECTING if _marked_expected(self, method) else _PLAIN),
            _Step(self.tearDown, _PLAIN),
            _Step(self.doCleanups, _CLOSING),
        ]

    def debug(self):
        """Run the test without a result, letting exceptions through."""
        method = getattr(self, self._testMethodName)
        reason = _skip_reason(self.__class__, method)
        if reason is not None:
            raise SkipTest(reason)
        self.setUp()
        _warn_if_returned(method, method())
        self.tearDown()
        while self._tidy_ups:
            self._tidy_ups.pop()()

    def skipTest(self, reason):
        """Skip this test."""
        raise SkipTest(reason)

    def subTest(self, msg=None, **params):
        """A context in which a failure is reported for the subtest
        described by msg and params, and the test goes on after it."""
        return _SubtestBlock(self, msg, params)

    # -- building failure messages

    def fail(self, msg=None):
        """Fail the test with msg."""
        raise self.failureException(msg)

    def _message(self, standard, msg):
        # msg given: after the standard text when longMessage is set,
        # otherwise in its place (an empty msg leaves the standard text).
        if msg is None:
            return standard
        if self.longMessage:
            return '%s : %s' % (standard, msg)
        return msg or standard

    def _fail_with(self, msg, standard):
        raise self.failureException(self._message(standard, msg))


    def _with_diff(self, message, diff):
        # Append diff, or its length when it is longer than maxDiff.
        if self.maxDiff is None or len(diff) <= self.maxDiff:
            return message + diff
        return message + _DIFF_TOO_LONG % len(diff)

    # -- truth, identity, membership, type

    def assertTrue(self, expr, msg=None):
        """Check that expr is true."""
        if not expr:
            self._fail_with(msg, "%s is not true" % repr_of(expr))

    def assertFalse(self, expr, msg=None):
        """Check that expr is false."""
        if expr:
            self._fail_with(msg, "%s is not false" % repr_of(expr))

    def assertIs(self, expr1, expr2, msg=None):
        if expr1 is not expr2:
            self._fail_with(msg, '%s is not %s' % (repr_of(expr1),
                                                   repr_of(expr2)))

    def assertIsNot(self, expr1, expr2, msg=None):
        if expr1 is expr2:
            self._fail_with(msg, 'unexpectedly identical: %s' % repr_of(expr1))

    def assertIsNone(self, obj, msg=None):
        if obj is not None:
            self._fail_with(msg, '%s is not None' % repr_of(obj))

    def assertIsNotNone(self, obj, msg=None):
        if obj is None:
            self._fail_with(msg, 'unexpectedly None')

    def assertIn(self, member, container, msg=None):
        if member not in container:
            self._fail_with(msg, '%s not found in %s' % (repr_of(member),
                                                         repr_of(container)))

    def assertNotIn(self, member, container, msg=None):
        if member in container:
            self._fail_with(msg, '%s unexpectedly found in %s'
                            % (repr_of(member), repr_of(container)))

    def assertIsInstance(self, obj, cls, msg=None):
        if not isinstance(obj, cls):
            self._fail_with(msg, '%s is not an instance of %r'
                            % (repr_of(obj), cls))

    def assertNotIsInstance(self, obj, cls, msg=None):
        if isinstance(obj, cls):
            self._fail_with(msg, '%s is an instance of %r' % (repr_of(obj), cls))

    def assertIsSubclass(self, cls, superclass, msg=None):
        try:
            if issubclass(cls, superclass):
                return
        except TypeError:
            if not isinstance(cls, type):
                self._fail_with(msg, '%r is not a class' % (cls,))
            raise
        if isinstance(superclass, tuple):
            standard = '%r is not a subclass of any of %r' % (cls, superclass)
        else:
            standard = '%r is not a subclass of %r' % (cls, superclass)
        self._fail_with(msg, standard)

    def assertNotIsSubclass(self, cls, superclass, msg=None):
        try:
            if not issubclass(cls, superclass):
                return
        except TypeError:
            if not isinstance(cls, type):
                self._fail_with(msg, '%r is not a class' % (cls,))
            raise
        if isinstance(superclass, tuple):
            superclass = next(base for base in superclass
                              if issubclass(cls, base))
        self._fail_with(msg, '%r is a subclass of %r' % (cls, superclass))

    def assertHasAttr(self, obj, name, msg=None):
        if not hasattr(obj, name):
            self._fail_with(msg, '%s has no attribute %r'
                            % (self._attr_owner(obj), name))

    def assertNotHasAttr(self, obj, name, msg=None):
        if hasattr(obj, name):
            self._fail_with(msg, '%s has unexpected attribute %r'
                            % (self._attr_owner(obj), name))

    @staticmethod
    def _attr_owner(obj):
        if isinstance(obj, types.ModuleType):
            return 'module %r' % (obj.__name__,)
        if isinstance(obj, type):
            return 'type object %r' % (obj.__name__,)
        return '%r object' % (type(obj).__name__,)

    # -- equality

    def addTypeEqualityFunc(self, typeobj, function):
        """Use function(first, second, msg=None) for assertEqual when both
        values are exactly of type typeobj."""
        self._type_checks[typeobj] = function

    def _check_for_type(self, kind):
        # A function registered on this instance wins; then the detailed
        # comparison this class offers for kind (an override in a subclass
        # is used), if any.
        check = self._type_checks.get(kind)
        if check is None:
            natural = _NATURAL_CHECKS.get(kind)
            if natural is not None:
                check = getattr(self, natural.__name__)
        return check

    def assertEqual(self, first, second, msg=None):
        """Check first == second; values of the same registered type (dict,
        list, tuple, set, frozenset, str) get a detailed message."""
        check = None
        if type(first) is type(second):
            check = self._check_for_type(type(first))
        if check is not None:
            check(first, second, msg=msg)
        elif not first == second:
            self._fail_with(msg, '%s != %s' % _shortened_reprs(first, second))

    def assertNotEqual(self, first, second, msg=None):
        if not first != second:
            self._fail_with(msg, '%s == %s' % (repr_of(first),
                                               repr_of(second)))

    def assertAlmostEqual(self, first, second, places=None, msg=None,
                          delta=None):
        """Check that first and second differ by at most delta, or that
        their difference rounds to zero at places (7) decimal places."""
        if first == second:
            return              # even values that cannot be subtracted
        gauge = _Gauge(first, second, places, delta)
        if not gauge.within():
            self._fail_with(msg, gauge.describe('!=', True))

    def assertNotAlmostEqual(self, first, second, places=None, msg=None,
                             delta=None):
        """The negation of assertAlmostEqual."""
        gauge = _Gauge(first, second, places, delta)
        if first == second or not gauge.beyond():
            # Only a delta's message shows the difference.
            self._fail_with(msg, gauge.describe('==', delta is not None))

    def assertSequenceEqual(self, seq1, seq2, msg=None, seq_type=None):
        """Check two sequences for equality (optionally both of seq_type);
        the message names the first difference and shows a diff."""
        if seq_type is not None:
            kind = seq_type.__name__
            for ordinal, seq in (('First', seq1), ('Second', seq2)):
                if not isinstance(seq, seq_type):
                    raise self.failureException('%s sequence is not a %s: %s'
                                                % (ordinal, kind, repr_of(seq)))
        else:
            kind = "sequence"
        text = None
        lengths = []
        for ordinal, seq in (('First', seq1), ('Second', seq2)):
            try:
                lengths.append(len(seq))
            except (TypeError, NotImplementedError):
                text = '%s %s has no length.    Non-sequence?' % (ordinal, kind)
                break
        if text is None:
            if seq1 == seq2:
                return
            text = self._first_difference(seq1, seq2, kind, seq_type, *lengths)
            if text is None:
                return
        diff = '\n' + '\n'.join(difflib.ndiff(pprint.pformat(seq1).splitlines(),
                                              pprint.pformat(seq2).splitlines()))
        self._fail_with(msg, self._with_diff(text, diff))

    def _first_difference(self, seq1, seq2, kind, seq_type, len1, len2):
        # Where two unequal sequences part: the first differing element or
        # the first extra one.  None when they only differ in type.
        text = '%ss differ: %s != %s\n' % (
            (kind.capitalize(),) + _shortened_reprs(seq1, seq2))
        all_shared_equal = True
        for index in range(min(len1, len2)):
            items = []
            for ordinal, seq in (('first', seq1), ('second', seq2)):
                try:
                    items.append(seq[index])
                except (TypeError, IndexError, NotImplementedError):
                    text += ('\nUnable to index element %d of %s %s\n'
                             % (index, ordinal, kind))
                    break
            if len(items) < 2:
                all_shared_equal = False
                break
            if items[0] != items[1]:
                text += ('\nFirst differing element %d:\n%s\n%s\n'
                         % ((index,) + _shortened_reprs(*items)))
                all_shared_equal = False
                break
        if (all_shared_equal and len1 == len2 and seq_type is None and
                type(seq1) != type(seq2)):
            # Same items in sequences of different types: equal enough.
            return
        if len1 != len2:
            longer, ordinal, shorter_len = ((seq1, 'first', len2) if len1 > len2
                                            else (seq2, 'second', len1))
            text += ('\n%s %s contains %d additional elements.\n'
                     % (ordinal.capitalize(), kind, abs(len1 - len2)))
            try:
                text += ('First extra element %d:\n%s\n'
                         % (shorter_len, repr_of(longer[shorter_len])))
            except (TypeError, IndexError, NotImplementedError):
                text += ('Unable to index element %d of %s %s\n'
                         % (shorter_len, ordinal, kind))
        return text

    def assertListEqual(self, list1, list2, msg=None):
        self.assertSequenceEqual(list1, list2, msg, seq_type=list)

    def assertTupleEqual(self, tuple1, tuple2, msg=None):
        self.assertSequenceEqual(tuple1, tuple2, msg, seq_type=tuple)

    def assertSetEqual(self, set1, set2, msg=None):
        """Check two sets (anything with a difference method) for
        equality, listing the items only one of them holds."""
        only = []
        for ordinal, left, right in (('first', set1, set2),
                                     ('second', set2, set1)):
            try:
                only.append(left.difference(right))
            except TypeError as exc:
                self.fail('invalid type when attempting set difference: %s' % exc)
            except AttributeError as exc:
                self.fail('%s argument does not support set difference: %s'
                          % (ordinal, exc))
        if not (only[0] or only[1]):
            return
        lines = []
        for items, heading in zip(only, (
                'Items in the first set but not the second:',
                'Items in the second set but not the first:')):
            if items:
                lines.append(heading)
                lines.extend(repr(item) for item in items)
        self._fail_with(msg, '\n'.join(lines))

    def assertDictEqual(self, d1, d2, msg=None):
        self.assertIsInstance(d1, dict, 'First argument is not a dictionary')
        self.assertIsInstance(d2, dict, 'Second argument is not a dictionary')
        if d1 != d2:
            diff = '\n' + '\n'.join(difflib.ndiff(
                pprint.pformat(d1).splitlines(), pprint.pformat(d2).splitlines()))
            standard = '%s != %s' % _shortened_reprs(d1, d2)
            self._fail_with(msg, self._with_diff(standard, diff))

    def assertMultiLineEqual(self, first, second, msg=None):
        """Check two strings for equality; the message shows a line diff."""
        self.assertIsInstance(first, str, "First argument is not a string")
        self.assertIsInstance(second, str, "Second argument is not a string")
        if first == second:
            return
        if len(first) > _LONGEST_DIFFED_TEXT or len(second) > _LONGEST_DIFFED_TEXT:
            self._fail_with(msg, '%s != %s' % _shortened_reprs(first, second))
        lines1, lines2 = _lines_for_diff(first, second)
        diff = '\n' + ''.join(difflib.ndiff(lines1, lines2))
        standard = '%s != %s' % _shortened_reprs(first, second)
        self._fail_with(msg, self._with_diff(standard, diff))

    def assertCountEqual(self, first, second, msg=None):
        """Fail unless first and second, read as multisets, are equal:
        whatever the order, every element must occur in both equally
        often."""
        differences = _element_count_differences(list(first), list(second))
        if differences:
            listing = '\n'.join(
                'First has %d, Second has %d:  %r' % entry
                for entry in differences)
            self._fail_with(msg, self._with_diff(
                'Element counts were not equal:\n', listing))

    # -- ordering

    def assertLess(self, a, b, msg=None):
        if not a < b:
            self._fail_with(msg, '%s not less than %s' % (repr_of(a),
                                                          repr_of(b)))

    def assertLessEqual(self, a, b, msg=None):
        if not a <= b:
            self._fail_with(msg, '%s not less than or equal to %s'
                            % (repr_of(a), repr_of(b)))

    def assertGreater(self, a, b, msg=None):
        if not a > b:
            self._fail_with(msg, '%s not greater than %s' % (repr_of(a),
                                                             repr_of(b)))

    def assertGreaterEqual(self, a, b, msg=None):
        if not a >= b:
            self._fail_with(msg, '%s not greater than or equal to %s'
                            % (repr_of(a), repr_of(b)))

    # -- text

    def assertRegex(self, text, expected_regex, msg=None):
        """Check that expected_regex is found in text (re.search)."""
        if __debug__ and isinstance(expected_regex, (str, bytes)) and \
                not expected_regex:
            raise AssertionError("expected_regex must not be empty.")
        pattern = _as_pattern(expected_regex)
        if pattern.search(text) is None:
            self._fail_with(msg, "Regex didn't match: %r not found in %r"
                            % (pattern.pattern, text))

    def assertNotRegex(self, text, unexpected_regex, msg=None):
        """Check that unexpected_regex is not found in text."""
        pattern = _as_pattern(unexpected_regex)
        found = pattern.search(text)
        if found is not None:
            self._fail_with(msg, 'Regex matched: %r matches %r in %r'
                            % (found.group(), pattern.pattern, text))

    def assertStartsWith(self, s, prefix, msg=None):
        if not s.startswith(prefix):
            self._fail_with(msg, "%s doesn't start with %s"
                            % (clipped_repr(s), repr_of(prefix)))

    def assertNotStartsWith(self, s, prefix, msg=None):
        if s.startswith(prefix):
            if isinstance(prefix, tuple):
                prefix = next(p for p in prefix if s.startswith(p))
            self._fail_with(msg, "%s starts with %s"
                            % (clipped_repr(s), repr_of(prefix)))

    def assertEndsWith(self, s, suffix, msg=None):
        if not s.endswith(suffix):
            self._fail_with(msg, "%s doesn't end with %s"
                            % (clipped_repr(s), repr_of(suffix)))

    def assertNotEndsWith(self, s, suffix, msg=None):
        if s.endswith(suffix):
            if isinstance(suffix, tuple):
                suffix = next(p for p in suffix if s.endswith(p))
            self._fail_with(msg, "%s ends with %s"
                            % (clipped_repr(s), repr_of(suffix)))

    # -- exceptions, warnings and logs

    def assertRaises(self, expected_exception, *args, **kwargs):
        """Check that calling args[0](*args[1:], **kwargs) raises
        expected_exception; with no callable, return a context manager
        whose exception attribute holds what was raised."""
        return _expect(self, _EXCEPTIONS, 'assertRaises', expected_exception,
                       None, args, kwargs)

    def assertRaisesRegex(self, expected_exception, expected_regex,
                          *args, **kwargs):
        """assertRaises, also checking that expected_regex is found in the
        exception's text."""
        return _expect(self, _EXCEPTIONS, 'assertRaisesRegex',
                       expected_exception, expected_regex, args, kwargs)

    def assertWarns(self, expected_warning, *args, **kwargs):
        """Check that a warning of expected_warning is issued, like
        assertRaises; the context manager keeps warning, filename, lineno
        and warnings."""
        return _expect(self, _WARNINGS, 'assertWarns', expected_warning,
                       None, args, kwargs)

    def assertWarnsRegex(self, expected_warning, expected_regex,
                         *args, **kwargs):
        """assertWarns, also checking the warning's text."""
        return _expect(self, _WARNINGS, 'assertWarnsRegex', expected_warning,
                       expected_regex, args, kwargs)

    def assertLogs(self, logger=None, level=None):
        """A context manager checking that logger (the root by default)
        logs at least one message at level (INFO) or above.  It gives an
        object whose records and output ("LEVEL:name:message") hold what
        was logged."""
        return _LogExpectation(self, logger, level, wanted=True)

    def assertNoLogs(self, logger=None, level=None):
        """A context manager checking that logger logs nothing at level
        (INFO) or above."""
        return _LogExpectation(self, logger, level, wanted=False)


def _as_pattern(regex):
    # A compiled pattern as it is; a str or bytes pattern compiled.
    if isinstance(regex, (str, bytes)):
        return re.compile(regex)
    return regex


class _Gauge(object):
    """How far apart two numbers are, against a tolerance of delta or of
    places decimal places (7 when neither is given).  The difference is
    taken at once for a delta and only when first needed for places."""

    def __init__(self, first, second, places, delta):
        if delta is not None and places is not None:
            raise TypeError("specify delta or places not both")
        self.pair = (first, second)
        self.places = 7 if places is None else places
        self.delta = delta
        self._gap = None if delta is None else abs(first - second)

    def gap(self):
        if self._gap is None:
            self._gap = abs(self.pair[0] - self.pair[1])
        return self._gap

    def within(self):
        if self.delta is not None:
            return self.gap() <= self.delta
        return round(self.gap(), self.places) == 0

    def beyond(self):
        # Not simply "not within": a NaN difference is neither.
        if self.delta is not None:
            return self.gap() > self.delta
        return round(self.gap(), self.places) != 0

    def describe(self, relation, show_gap):
        if self.delta is not None:
            bound = '%s delta' % repr_of(self.delta)
        else:
            bound = '%r places' % (self.places,)
        words = '%s %s %s within %s' % (repr_of(self.pair[0]), relation,
                                        repr_of(self.pair[1]), bound)
        if show_gap:
            words += ' (%s difference)' % repr_of(self.gap())
        return words


def _lines_for_diff(first, second):
    # ndiff glues a line that lacks its newline to the next one.  A text
    # with content but no final newline therefore gets one; when both
    # have content they get one together, so that a difference in the
    # final newline alone still shows in the diff.
    texts = (first, second)
    if first and second:
        if not (first.endswith('\n') and second.endswith('\n')):
            texts = (first + '\n', second + '\n')
    else:
        texts = tuple(text + '\n' if text and not text.endswith('\n')
                      else text for text in texts)
    return tuple(text.splitlines(keepends=True) for text in texts)


# ------------------------------------------ the tally behind assertCountEqual

# The tally numbers each distinct element in first-seen order and keeps
# its two counts in parallel lists; a dict finds the number of a hashable
# element at once, so only unhashable elements are compared one by one.

class _Tally(object):
    """Counts of the distinct elements of two iterables."""

    def __init__(self):
        self.elements = []          # distinct elements, first seen first
        self.counts = ([], [])      # per side, indexed like elements
        self.number_of = {}         # hashable element -> its index
        self.unhashable = []        # indexes of unhashable elements

    def _index(self, element):
        try:
            index = self.number_of.get(element)
        except TypeError:
            # Unhashable: it may equal any element seen so far.
            candidates = range(len(self.elements))
            hashable = False
        else:
            if index is not None:
                return index
            # Hashable but new to the dict: only an unhashable element
            # seen earlier can still equal it.
            candidates = self.unhashable
            hashable = True
        for index in candidates:
            known = self.elements[index]
            if known is element or known == element:
                return index
        index = len(self.elements)
        self.elements.append(element)
        for side in self.counts:
            side.append(0)
        if hashable:
            self.number_of[element] = index
        else:
            self.unhashable.append(index)
        return index

    def add(self, items, side):
        counts = self.counts[side]
        for element in items:
            counts[self._index(element)] += 1


def _element_count_differences(first, second):
    """[(count in first, count in second, element)] for each element whose
    counts differ, elements of first in their order, then those only in
    second."""
    tally = _Tally()
    tally.add(first, 0)
    tally.add(second, 1)
    return [(n1, n2, element) for element, n1, n2
            in zip(tally.elements, *tally.counts) if n1 != n2]


# Types whose values assertEqual compares with a detailed message.
_NATURAL_CHECKS = {
    str: TestCase.assertMultiLineEqual,
    list: TestCase.assertListEqual,
    tuple: TestCase.assertTupleEqual,
    set: TestCase.assertSetEqual,
    frozenset: TestCase.assertSetEqual,
    dict: TestCase.assertDictEqual,
}


# ------------------------------------------- assertRaises and assertWarns
#
# One context manager class serves both families; what differs (the
# base class the expected kinds must derive from, how watching starts,
# and how the end of the block is judged) is held in a _Watching record.

def _flat_kinds(expected):
    # The classes named by expected: a class or a (nested) tuple of them.
    if isinstance(expected, tuple):
        for item in expected:
            yield from _flat_kinds(item)
    else:
        yield expected


def _expect(case, watching, method, expected, regex, args, kwargs):
    """Both ways of using assertRaises and its relatives: given a
    callable (args[0]), call it inside the check and return None; given
    none, return the check as a context manager, msg being the only
    keyword it takes then."""
    kinds = list(_flat_kinds(expected))
    if not kinds or not all(isinstance(kind, type) and
                            issubclass(kind, watching.base) for kind in kinds):
        raise TypeError('%s() arg 1 must be %s' % (method, watching.accepted))
    if not args:
        for key in kwargs:
            if key != 'msg':
                raise TypeError('%r is an invalid keyword argument for '
                                'this function' % (key,))
        return _Expectation(case, watching, expected, regex,
                            kwargs.get('msg'), None)
    target, rest = args[0], args[1:]
    label = getattr(target, '__name__', None) or str(target)
    with _Expectation(case, watching, expected, regex, None, label):
        target(*rest, **kwargs)
    return None


class _Expectation(object):
    """The check of one assertRaises/assertWarns use."""

    def __init__(self, case, watching, expected, regex, msg, label):
        self._wanted = expected     # a class or a tuple, as given
        self._pattern = None if regex is None else re.compile(regex)
        self._case = case
        self._watching = watching
        self._msg = msg
        self._label = label         # the callable's name in the call form

    def __enter__(self):
        self._watching.start(self)
        return self

    def __exit__(self, exc_type, exc, tb):
        return self._watching.judge(self, exc_type, exc, tb)

    def text_fits(self, text):
        return self._pattern is None or \
            self._pattern.search(text) is not None

    def fail_missing(self, verb):
        name = getattr(self._wanted, '__name__', None) or str(self._wanted)
        words = '%s %s' % (name, verb)
        if self._label:
            words += ' by %s' % (self._label,)
        self._case._fail_with(self._msg, words)

    def fail_text(self, text):
        self._case._fail_with(self._msg, '"%s" does not match "%s"'
                              % (self._pattern.pattern, text))


_Watching = namedtuple('_Watching', 'base accepted start judge')


def _judge_exception(check, exc_type, exc, tb):
    if exc_type is None:
        check.fail_missing('not raised')
    if not issubclass(exc_type, check._wanted):
        return False            # not ours: let it through
    # Kept without its traceback, whose frames would otherwise live as
    # long as the context manager does.
    check.exception = exc.with_traceback(None)
    if not check.text_fits(str(exc)):
        check.fail_text(str(exc))
    return True


def _start_warnings(check):
    # Recording with an "always" filter also resets the modules' memory
    # of warnings already shown, so a repeated warning is seen again.
    check._recorder = warnings.catch_warnings(record=True)
    check.warnings = check._recorder.__enter__()
    warnings.simplefilter('always', check._wanted)


def _judge_warnings(check, exc_type, exc, tb):
    check._recorder.__exit__(exc_type, exc, tb)
    if exc_type is not None:
        return False
    relevant = [caught for caught in check.warnings
                if isinstance(caught.message, check._wanted)]
    chosen = next((caught for caught in relevant
                   if check.text_fits(str(caught.message))), None)
    if chosen is not None:
        check.warning = chosen.message
        check.filename = chosen.filename
        check.lineno = chosen.lineno
        return False
    if relevant:
        check.fail_text(str(relevant[0].message))
    check.fail_missing('not triggered')


_EXCEPTIONS = _Watching(BaseException,
                        'an exception type or tuple of exception types',
                        lambda check: None, _judge_exception)
_WARNINGS = _Watching(Warning, 'a warning type or tuple of warning types',
                      _start_warnings, _judge_warnings)


# ---------------------------------------------------- assertLogs machinery

_LOG_LINE = logging.Formatter('%(levelname)s:%(name)s:%(message)s')


class _LogTap(logging.Handler):
    """The handler put on a logger under assertLogs; it is also what the
    with statement binds, its records and output lists holding each
    record and its formatted line."""

    def __init__(self, level):
        super().__init__(level)
        self.setFormatter(_LOG_LINE)
        self.records = []
        self.output = []

    def emit(self, record):
        self.records.append(record)
        self.output.append(self.format(record))


class _LogExpectation(object):
    """assertLogs (wanted) and assertNoLogs: while active, the logger's
    only handler is a _LogTap, its level is the checked one and nothing
    propagates to its ancestors; everything is put back on exit."""

    def __init__(self, case, logger, level, wanted):
        self._case = case
        self._logger_or_name = logger
        if not level:
            level = logging.INFO
        elif isinstance(level, str):
            level = logging.getLevelNamesMapping().get(level, level)
        self._level = level
        self._wanted = wanted

    def __enter__(self):
        logger = self._logger_or_name
        if not isinstance(logger, logging.Logger):
            logger = logging.getLogger(logger)
        self._tap = _LogTap(self._level)
        self._put_back = (logger, logger.handlers, logger.level,
                          logger.propagate)
        logger.handlers = [self._tap]
        logger.setLevel(self._level)
        logger.propagate = False
        return self._tap if self._wanted else None

    def __exit__(self, exc_type, exc, tb):
        logger, handlers, level, propagate = self._put_back
        logger.handlers = handlers
        logger.setLevel(level)
        logger.propagate = propagate
        if exc_type is not None:
            return False
        seen = self._tap.output
        if self._wanted and not seen:
            self._case._fail_with(
                None, 'no logs of level %s or higher triggered on %s'
                % (logging.getLevelName(self._level), logger.name))
        if not self._wanted and seen:
            self._case._fail_with(None, 'Unexpected logs found: %r' % (seen,))
        return False


# ----------------------------------------------------------------- subtests

class _SubtestBlock(object):
    """What TestCase.subTest gives.  Inside a run whose result takes
    subtests, the block is a subtest of its own, whose parameters add to
    those of the block around it.  A skip, failure or error in it is
    reported for the subtest and the test goes on after the block.  It
    does not go on when the result is failfast: the exception, already
    reported, then leaves the test method and is not reported again.  In
    a test marked expectedFailure a failure is left to end the test as
    the expected one.  Elsewhere the block is plain code of the test."""

    def __init__(self, test, message, params):
        self._test = test
        self._message = message
        self._params = params
        self._run = None

    def __enter__(self):
        run = _runs_by_test.get(id(self._test))
        if run is None or run.reporter.subtest_hook is None:
            return None
        self._run = run
        merged = dict(run.blocks[-1].params) if run.blocks else {}
        merged.update(self._params)
        self._subcase = _SubCase(self._test, self._message, merged)
        run.blocks.append(self._subcase)
        self._setbacks_before = run.setbacks
        return None

    def __exit__(self, exc_type, exc, tb):
        run, self._run = self._run, None
        if run is None:
            return False
        run.blocks.pop()
        if exc_type is None:
            # A subtest nested in this one may have failed, and said so.
            if run.setbacks == self._setbacks_before:
                run.reporter.subtest_ended(run.test, self._subcase, None)
            return False
        if issubclass(exc_type, KeyboardInterrupt) or \
                any(exc is seen for seen in run.told):
            return False
        if run.mode is _EXPECTING and not isinstance(exc, SkipTest):
            return False
        run.settle(self._subcase, (exc_type, exc, tb))
        if getattr(run.reporter.result, 'failfast', False):
            run.told.append(exc)
            return False
        return True


class _SubCase(TestCase):
    """One subTest block of a running test: reported like a test of its
    own, named by the test followed by the block's "[message]" and
    "(name=value, ...)" parameters.  It has no test method and is never
    run."""

    def __init__(self, parent, message, params):
        super().__init__()
        self.parent = parent
        self.params = params
        parts = []
        if message is not None:
            parts.append('[%s]' % (message,))
        if params:
            parts.append('(%s)' % ', '.join('%s=%r' % (name, value)
                                            for name, value in params.items()))
        self._suffix = ' '.join(parts) if parts else '(<subtest>)'

    @property
    def failureException(self):
        return self.parent.failureException

    def id(self):
        return '%s %s' % (self.parent.id(), self._suffix)

    def shortDescription(self):
        return self.parent.shortDescription()

    def __str__(self):
        return '%s %s' % (self.parent, self._suffix)


# ------------------------------------------------------- FunctionTestCase

_FunctionParts = namedtuple('_FunctionParts',
                            'test set_up tear_down description')


class FunctionTestCase(TestCase):
    """A test made of plain functions: testFunc, with optional setUp and
    tearDown functions and a description."""

    def __init__(self, testFunc, setUp=None, tearDown=None, description=None):
        super().__init__()
        self._made_of = _FunctionParts(testFunc, setUp, tearDown, description)

    # -- how it is named and shown: after the function it runs

    def id(self):
        return self._made_of.test.__name__

    def __repr__(self):
        return "<%s tec=%s>" % (class_path(self.__class__), self._made_of.test)

    def __str__(self):
        return "%s (%s)" % (class_path(self.__class__),
                            self._made_of.test.__name__)

    def shortDescription(self):
        given = self._made_of.description
        if given is None:
            head, _, _ = (self._made_of.test.__doc__ or '').partition('\n')
            given = head.strip() or None
        return given

    # Two such tests are equal when made of the same four parts.

    def __hash__(self):
        return hash((type(self), self._made_of))

    def __eq__(self, other):
        if type(self) is not type(other):
            return NotImplemented
        return self._made_of == other._made_of

    # -- running: each part, when given

    def runTest(self):
        self._made_of.test()

    def setUp(self):
        _call_if_given(self._made_of.set_up)

    def tearDown(self):
        _call_if_given(self._made_of.tear_down)


def _call_if_given(function):
    if function is not None:
        function()
