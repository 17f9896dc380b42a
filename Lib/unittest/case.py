"""TestCase and what surrounds it: skipping, expected failures, cleanups,
subtests and the assertion methods."""

# Layout, in reading order:
#   * marking tests: SkipTest and the skip/expectedFailure decorators,
#     which only set __unittest_skip__, __unittest_skip_why__ and
#     __unittest_expecting_failure__ on the test or its class;
#   * module-level and class-level cleanup stacks;
#   * running one test: every piece of work (setUp, the test method,
#     tearDown, each cleanup, each subtest body) ends in an outcome word.
#     A _Trial, one per TestCase.run, reports each outcome to the result
#     as it arrives and counts the setbacks; once everything has run the
#     count and the kept expected failure decide the final report;
#   * TestCase itself, its fixtures and runner methods first, then the
#     assertions, grouped by kind;
#   * the context managers behind assertRaises*, assertWarns* and
#     assertLogs/assertNoLogs, the subtest case and FunctionTestCase.

import contextlib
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
from .util import (safe_repr, strclass, _shortened_reprs,
                   _element_count_differences)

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


# ------------------------------------------------------ cleanup stacks

def _unwind(stack):
    """Pop and call every (function, args, kwargs) of stack, the newest
    first; give back the exceptions they raised, oldest first."""
    raised = []
    while stack:
        function, args, kwargs = stack.pop()
        try:
            function(*args, **kwargs)
        except Exception as exc:
            raised.append(exc)
    return raised


_module_cleanups = []
# Class cleanups wait here, one stack per class, until doClassCleanups.
_class_cleanups = {}


def addModuleCleanup(function, /, *args, **kwargs):
    """Run function(*args, **kwargs) after the module's tests, the last
    added first."""
    _module_cleanups.append((function, args, kwargs))


def enterModuleContext(cm):
    """Enter cm now and exit it as a module cleanup; return what it gave."""
    value, undo = _entered(cm)
    addModuleCleanup(undo)
    return value


def doModuleCleanups():
    """Run the module cleanups; the first exception any raised is raised
    again once all have run."""
    raised = _unwind(_module_cleanups)
    if raised:
        raise raised[0]


# ------------------------------------------------------- running one test

class _StopTest(Exception):
    """Leaves the test method from inside a subtest when nothing after it
    should run (failfast after a failed subtest, or an expected failure
    already seen)."""


# Outcome words of one piece of work.
_PASSED = 'passed'
_SKIPPED = 'skipped'
_BROKE = 'broke'          # failed or raised; already reported
_EXPECTED = 'expected'    # raised while a failure was expected; kept
_HALTED = 'halted'        # left through _StopTest


def _ask_result(result, hook, *args, fallback, complaint):
    # Call an optional result hook; when the result lacks it, warn and
    # call fallback instead.
    method = getattr(result, hook, None)
    if method is None:
        warnings.warn(complaint, RuntimeWarning, 3)
        method = fallback
    method(*args)


def _announce_skip(result, test, reason):
    _ask_result(result, 'addSkip', test, reason,
                fallback=lambda test, reason: result.addSuccess(test),
                complaint="TestResult has no addSkip method, skips not reported")


class _Trial(object):
    """One TestCase.run in progress: hands each outcome to the result and
    counts setbacks (skips, failures, errors)."""

    def __init__(self, result, case):
        self.result = result
        self.case = case
        self.setbacks = 0
        self.expecting = False
        self.kept_failure = None
        self.open_subtests = []
        self.subtests_reported = hasattr(result, 'addSubTest')

    def settle(self, exc_info, subject):
        """Decide the outcome of a piece that raised exc_info (None: it
        returned), on behalf of subject, the test or a subtest."""
        if exc_info is None:
            return _PASSED
        exc = exc_info[1]
        if isinstance(exc, _StopTest):
            return _HALTED
        if isinstance(exc, SkipTest):
            outcome = _SKIPPED
        elif self.expecting:
            self.kept_failure = exc_info
            return _EXPECTED
        else:
            outcome = _BROKE
        self.setbacks += 1
        if self.result is None:
            return outcome
        if outcome is _SKIPPED:
            _announce_skip(self.result, subject, str(exc))
        elif subject is not self.case:
            self.result.addSubTest(self.case, subject, exc_info)
        elif issubclass(exc_info[0], self.case.failureException):
            self.result.addFailure(subject, exc_info)
        else:
            self.result.addError(subject, exc_info)
        return outcome

    def attempt(self, function, *args, **kwargs):
        """Call one piece of the test and settle its outcome."""
        try:
            function(*args, **kwargs)
        except KeyboardInterrupt:
            raise
        except BaseException:
            return self.settle(sys.exc_info(), self.case)
        return _PASSED

    def conclude(self):
        """The final report once every piece has run."""
        if self.setbacks:
            return
        if not self.expecting:
            self.result.addSuccess(self.case)
        elif self.kept_failure is not None:
            _ask_result(self.result, 'addExpectedFailure', self.case,
                        self.kept_failure,
                        fallback=lambda test, info: self.result.addSuccess(test),
                        complaint="TestResult has no addExpectedFailure "
                                  "method, reporting as passes")
        elif hasattr(self.result, 'addUnexpectedSuccess'):
            self.result.addUnexpectedSuccess(self.case)
        else:
            warnings.warn("TestResult has no addUnexpectedSuccess method, "
                          "reporting as failure", RuntimeWarning)
            self.result.addFailure(self.case, (_UnexpectedPass,
                                               _UnexpectedPass(), None))


class _UnexpectedPass(Exception):
    """What a result without addUnexpectedSuccess records as the failure
    of a test marked expectedFailure that passed."""


def _note_duration(result, test, elapsed):
    recorder = getattr(result, 'addDuration', None)
    if recorder is None:
        warnings.warn("TestResult has no addDuration method", RuntimeWarning)
    else:
        recorder(test, elapsed)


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
        self._trial = None
        self._cleanup_stack = []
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
        return "%s.%s" % (strclass(self.__class__), self._testMethodName)

    def __str__(self):
        return "%s (%s.%s)" % (self._testMethodName, strclass(self.__class__),
                               self._testMethodName)

    def __repr__(self):
        return "<%s testMethod=%s>" % (strclass(self.__class__),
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
        self._cleanup_stack.append((function, args, kwargs))

    def enterContext(self, cm):
        """Enter cm and exit it as a cleanup; return what it gave."""
        value, undo = _entered(cm)
        self.addCleanup(undo)
        return value

    def doCleanups(self):
        """Run the pending cleanups; True when none of them failed."""
        trial = self._trial or _Trial(None, self)
        before = trial.setbacks
        while self._cleanup_stack:
            function, args, kwargs = self._cleanup_stack.pop()
            trial.attempt(self._invoke, function, *args, **kwargs)
        return trial.setbacks == before

    @classmethod
    def addClassCleanup(cls, function, /, *args, **kwargs):
        """Call function(*args, **kwargs) after tearDownClass (or after a
        failed setUpClass)."""
        _class_cleanups.setdefault(cls, []).append((function, args, kwargs))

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
        return _unwind(_class_cleanups.pop(cls, []))

    # -- running

    def __call__(self, *args, **kwds):
        return self.run(*args, **kwds)

    def _invoke(self, function, /, *args, **kwargs):
        """Every piece of a test (setUp, the test method, tearDown, each
        cleanup) is called through here; a test case that runs its pieces
        some other way (an event loop, say) overrides this."""
        return function(*args, **kwargs)

    def _invoke_test_method(self, method):
        if self._invoke(method) is not None:
            warnings.warn('It is deprecated to return a value that is not '
                          'None from a test case (%s)' % (method,),
                          DeprecationWarning, stacklevel=4)

    def run(self, result=None):
        """Run the test, recording its outcome in result (a new
        defaultTestResult() when None); return the result."""
        if result is None:
            own = self.defaultTestResult()
            own.startTestRun()
            try:
                return self._run_into(own)
            finally:
                own.stopTestRun()
        return self._run_into(result)

    def _run_into(self, result):
        result.startTest(self)
        try:
            method = getattr(self, self._testMethodName)
            reason = _skip_reason(self.__class__, method)
            if reason is not None:
                _announce_skip(result, self, reason)
            else:
                self._run_pieces(result, method)
        finally:
            result.stopTest(self)
        return result

    def _run_pieces(self, result, method):
        trial = self._trial = _Trial(result, self)
        began = time.perf_counter()
        try:
            if trial.attempt(self._invoke, self.setUp) is _PASSED:
                trial.expecting = bool(
                    getattr(self, '__unittest_expecting_failure__', False) or
                    getattr(method, '__unittest_expecting_failure__', False))
                trial.attempt(self._invoke_test_method, method)
                expecting, trial.expecting = trial.expecting, False
                trial.attempt(self._invoke, self.tearDown)
            else:
                expecting = False
            self.doCleanups()
            _note_duration(result, self, time.perf_counter() - began)
            trial.expecting = expecting
            trial.conclude()
        finally:
            # The trial holds the exception info (and so the frames) of
            # an expected failure: let it go with the run.
            self._trial = None

    def debug(self):
        """Run the test without a result, letting exceptions through."""
        method = getattr(self, self._testMethodName)
        reason = _skip_reason(self.__class__, method)
        if reason is not None:
            raise SkipTest(reason)
        self._invoke(self.setUp)
        self._invoke_test_method(method)
        self._invoke(self.tearDown)
        while self._cleanup_stack:
            function, args, kwargs = self._cleanup_stack.pop()
            self._invoke(function, *args, **kwargs)

    def skipTest(self, reason):
        """Skip this test."""
        raise SkipTest(reason)

    @contextlib.contextmanager
    def subTest(self, msg=None, **params):
        """A context in which a failure is reported for the subtest
        described by msg and params, and the test goes on after it."""
        trial = self._trial
        if trial is None or not trial.subtests_reported:
            # Nowhere to report a subtest: the block is part of the test.
            yield
            return
        stack = trial.open_subtests
        inherited = stack[-1].params if stack else {}
        subtest = _SubCase(self, msg, {**inherited, **params})
        stack.append(subtest)
        before = trial.setbacks
        try:
            try:
                yield
            except (KeyboardInterrupt, _StopTest):
                raise
            except BaseException:
                outcome = trial.settle(sys.exc_info(), subtest)
            else:
                outcome = _PASSED
                if trial.setbacks == before:
                    trial.result.addSubTest(self, subtest, None)
        finally:
            stack.pop()
        if outcome is _EXPECTED:
            raise _StopTest
        if trial.setbacks != before and getattr(trial.result, 'failfast',
                                                False):
            raise _StopTest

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
            self._fail_with(msg, "%s is not true" % safe_repr(expr))

    def assertFalse(self, expr, msg=None):
        """Check that expr is false."""
        if expr:
            self._fail_with(msg, "%s is not false" % safe_repr(expr))

    def assertIs(self, expr1, expr2, msg=None):
        if expr1 is not expr2:
            self._fail_with(msg, '%s is not %s' % (safe_repr(expr1),
                                                   safe_repr(expr2)))

    def assertIsNot(self, expr1, expr2, msg=None):
        if expr1 is expr2:
            self._fail_with(msg, 'unexpectedly identical: %s' % safe_repr(expr1))

    def assertIsNone(self, obj, msg=None):
        if obj is not None:
            self._fail_with(msg, '%s is not None' % safe_repr(obj))

    def assertIsNotNone(self, obj, msg=None):
        if obj is None:
            self._fail_with(msg, 'unexpectedly None')

    def assertIn(self, member, container, msg=None):
        if member not in container:
            self._fail_with(msg, '%s not found in %s' % (safe_repr(member),
                                                         safe_repr(container)))

    def assertNotIn(self, member, container, msg=None):
        if member in container:
            self._fail_with(msg, '%s unexpectedly found in %s'
                            % (safe_repr(member), safe_repr(container)))

    def assertIsInstance(self, obj, cls, msg=None):
        if not isinstance(obj, cls):
            self._fail_with(msg, '%s is not an instance of %r'
                            % (safe_repr(obj), cls))

    def assertNotIsInstance(self, obj, cls, msg=None):
        if isinstance(obj, cls):
            self._fail_with(msg, '%s is an instance of %r' % (safe_repr(obj), cls))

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
            self._fail_with(msg, '%s == %s' % (safe_repr(first),
                                               safe_repr(second)))

    def assertAlmostEqual(self, first, second, places=None, msg=None,
                          delta=None):
        """Check that first and second differ by at most delta, or that
        their difference rounds to zero at places (7) decimal places."""
        if first == second:
            return
        if delta is not None and places is not None:
            raise TypeError("specify delta or places not both")
        diff = abs(first - second)
        if delta is not None:
            if diff <= delta:
                return
            standard = '%s != %s within %s delta (%s difference)' % (
                safe_repr(first), safe_repr(second), safe_repr(delta),
                safe_repr(diff))
        else:
            if places is None:
                places = 7
            if round(diff, places) == 0:
                return
            standard = '%s != %s within %r places (%s difference)' % (
                safe_repr(first), safe_repr(second), places, safe_repr(diff))
        self._fail_with(msg, standard)

    def assertNotAlmostEqual(self, first, second, places=None, msg=None,
                             delta=None):
        """The negation of assertAlmostEqual."""
        if delta is not None and places is not None:
            raise TypeError("specify delta or places not both")
        if delta is not None:
            diff = abs(first - second)
            if not (first == second) and diff > delta:
                return
            standard = '%s == %s within %s delta (%s difference)' % (
                safe_repr(first), safe_repr(second), safe_repr(delta),
                safe_repr(diff))
        else:
            if places is None:
                places = 7
            if not (first == second) and round(abs(first - second), places) != 0:
                return
            standard = '%s == %s within %r places' % (safe_repr(first),
                                                      safe_repr(second), places)
        self._fail_with(msg, standard)

    def assertSequenceEqual(self, seq1, seq2, msg=None, seq_type=None):
        """Check two sequences for equality (optionally both of seq_type);
        the message names the first difference and shows a diff."""
        if seq_type is not None:
            kind = seq_type.__name__
            for ordinal, seq in (('First', seq1), ('Second', seq2)):
                if not isinstance(seq, seq_type):
                    raise self.failureException('%s sequence is not a %s: %s'
                                                % (ordinal, kind, safe_repr(seq)))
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
                         % (shorter_len, safe_repr(longer[shorter_len])))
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
        """Check that first and second hold the same elements the same
        number of times, in any order."""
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
            self._fail_with(msg, '%s not less than %s' % (safe_repr(a),
                                                          safe_repr(b)))

    def assertLessEqual(self, a, b, msg=None):
        if not a <= b:
            self._fail_with(msg, '%s not less than or equal to %s'
                            % (safe_repr(a), safe_repr(b)))

    def assertGreater(self, a, b, msg=None):
        if not a > b:
            self._fail_with(msg, '%s not greater than %s' % (safe_repr(a),
                                                             safe_repr(b)))

    def assertGreaterEqual(self, a, b, msg=None):
        if not a >= b:
            self._fail_with(msg, '%s not greater than or equal to %s'
                            % (safe_repr(a), safe_repr(b)))

    # -- text

    def assertRegex(self, text, expected_regex, msg=None):
        """Check that expected_regex is found in text (re.search)."""
        if isinstance(expected_regex, (str, bytes)):
            assert expected_regex, "expected_regex must not be empty."
            expected_regex = re.compile(expected_regex)
        if not expected_regex.search(text):
            self._fail_with(msg, "Regex didn't match: %r not found in %r"
                            % (expected_regex.pattern, text))

    def assertNotRegex(self, text, unexpected_regex, msg=None):
        """Check that unexpected_regex is not found in text."""
        if isinstance(unexpected_regex, (str, bytes)):
            unexpected_regex = re.compile(unexpected_regex)
        found = unexpected_regex.search(text)
        if found:
            self._fail_with(msg, 'Regex matched: %r matches %r in %r'
                            % (text[found.start():found.end()],
                               unexpected_regex.pattern, text))

    def assertStartsWith(self, s, prefix, msg=None):
        if not s.startswith(prefix):
            self._fail_with(msg, "%s doesn't start with %s"
                            % (safe_repr(s, short=True), safe_repr(prefix)))

    def assertNotStartsWith(self, s, prefix, msg=None):
        if s.startswith(prefix):
            if isinstance(prefix, tuple):
                prefix = next(p for p in prefix if s.startswith(p))
            self._fail_with(msg, "%s starts with %s"
                            % (safe_repr(s, short=True), safe_repr(prefix)))

    def assertEndsWith(self, s, suffix, msg=None):
        if not s.endswith(suffix):
            self._fail_with(msg, "%s doesn't end with %s"
                            % (safe_repr(s, short=True), safe_repr(suffix)))

    def assertNotEndsWith(self, s, suffix, msg=None):
        if s.endswith(suffix):
            if isinstance(suffix, tuple):
                suffix = next(p for p in suffix if s.endswith(p))
            self._fail_with(msg, "%s ends with %s"
                            % (safe_repr(s, short=True), safe_repr(suffix)))

    # -- exceptions, warnings and logs

    def assertRaises(self, expected_exception, *args, **kwargs):
        """Check that calling args[0](*args[1:], **kwargs) raises
        expected_exception; with no callable, return a context manager
        whose exception attribute holds what was raised."""
        return _call_or_context(_RaiseWatch(self, expected_exception, None),
                                'assertRaises', expected_exception, args, kwargs)

    def assertRaisesRegex(self, expected_exception, expected_regex,
                          *args, **kwargs):
        """assertRaises, also checking that expected_regex is found in the
        exception's text."""
        return _call_or_context(
            _RaiseWatch(self, expected_exception, expected_regex),
            'assertRaisesRegex', expected_exception, args, kwargs)

    def assertWarns(self, expected_warning, *args, **kwargs):
        """Check that a warning of expected_warning is issued, like
        assertRaises; the context manager keeps warning, filename, lineno
        and warnings."""
        return _call_or_context(_WarnWatch(self, expected_warning, None),
                                'assertWarns', expected_warning, args, kwargs)

    def assertWarnsRegex(self, expected_warning, expected_regex,
                         *args, **kwargs):
        """assertWarns, also checking the warning's text."""
        return _call_or_context(
            _WarnWatch(self, expected_warning, expected_regex),
            'assertWarnsRegex', expected_warning, args, kwargs)

    def assertLogs(self, logger=None, level=None):
        """A context manager checking that logger (the root by default)
        logs at least one message at level (INFO) or above.  It gives an
        object whose records and output ("LEVEL:name:message") hold what
        was logged."""
        return _LogCapture(self, logger, level, expect_none=False)

    def assertNoLogs(self, logger=None, level=None):
        """A context manager checking that logger logs nothing at level
        (INFO) or above."""
        return _LogCapture(self, logger, level, expect_none=True)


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

def _flat_kinds(expected):
    # The classes named by expected: a class or a (nested) tuple of them.
    if isinstance(expected, tuple):
        for item in expected:
            yield from _flat_kinds(item)
    else:
        yield expected


def _call_or_context(watch, method, expected, args, kwargs):
    """The two ways to use assertRaises and friends: with a callable in
    args, call it under watch and return None; without one, return watch
    as a context manager (only msg may be given then)."""
    kinds = list(_flat_kinds(expected))
    if not kinds or not all(isinstance(kind, type) and
                            issubclass(kind, watch.root) for kind in kinds):
        raise TypeError('%s() arg 1 must be %s' % (method, watch.wanted))
    if not args:
        extra = [key for key in kwargs if key != 'msg']
        if extra:
            raise TypeError('%r is an invalid keyword argument for this '
                            'function' % (extra[0],))
        watch.msg = kwargs.get('msg')
        return watch
    target = args[0]
    watch.culprit = getattr(target, '__name__', None) or str(target)
    with watch:
        target(*args[1:], **kwargs)
    return None


class _Watch(object):
    """State shared by the assertRaises and assertWarns context managers:
    what is expected, the optional pattern and how to fail."""

    def __init__(self, case, expected, pattern):
        self.case = case
        self.expected = expected
        self.expected_regex = None if pattern is None else re.compile(pattern)
        self.msg = None
        self.culprit = None

    def _matches(self, text):
        return self.expected_regex is None or \
            self.expected_regex.search(text) is not None

    def _give_up(self, standard):
        self.case._fail_with(self.msg, standard)

    def _absent(self, verb):
        name = getattr(self.expected, '__name__', None) or str(self.expected)
        by = ' by %s' % self.culprit if self.culprit else ''
        self._give_up('%s %s%s' % (name, verb, by))

    def _mismatch(self, text):
        self._give_up('"%s" does not match "%s"'
                      % (self.expected_regex.pattern, text))


class _RaiseWatch(_Watch):
    root = BaseException
    wanted = 'an exception type or tuple of exception types'

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is None:
            self._absent('not raised')
        if not issubclass(exc_type, self.expected):
            return False
        # The exception is kept without its traceback: the frames it holds
        # would otherwise live as long as this context manager.
        exc.__traceback__ = None
        self.exception = exc
        if not self._matches(str(exc)):
            self._mismatch(str(exc))
        return True


class _WarnWatch(_Watch):
    root = Warning
    wanted = 'a warning type or tuple of warning types'

    def __enter__(self):
        # Changing the filters also makes every module forget which
        # warnings it has already shown, so repeated ones are seen too.
        self._recorder = warnings.catch_warnings(record=True)
        self.warnings = self._recorder.__enter__()
        warnings.simplefilter("always", self.expected)
        return self

    def __exit__(self, exc_type, exc, tb):
        self._recorder.__exit__(exc_type, exc, tb)
        if exc_type is not None:
            return False
        of_kind = [caught for caught in self.warnings
                   if isinstance(caught.message, self.expected)]
        for caught in of_kind:
            if self._matches(str(caught.message)):
                self.warning = caught.message
                self.filename = caught.filename
                self.lineno = caught.lineno
                return False
        if of_kind:
            self._mismatch(str(of_kind[0].message))
        self._absent('not triggered')


# ---------------------------------------------------- assertLogs machinery

_LogRecords = namedtuple('_LogRecords', ['records', 'output'])


class _KeepingHandler(logging.Handler):
    """Adds each record and its formatted line to a _LogRecords."""

    def __init__(self, level, kept):
        super().__init__(level)
        self.setFormatter(
            logging.Formatter('%(levelname)s:%(name)s:%(message)s'))
        self.kept = kept

    def emit(self, record):
        self.kept.records.append(record)
        self.kept.output.append(self.format(record))


class _LogCapture(object):
    """assertLogs / assertNoLogs: while active, the logger's records at or
    above the level go only to a keeping handler."""

    def __init__(self, test_case, logger, level, expect_none):
        self.case = test_case
        self.target = logger
        if not level:
            level = logging.INFO
        elif isinstance(level, str):
            level = logging.getLevelNamesMapping().get(level, level)
        self.level = level
        self.expect_none = expect_none
        self.msg = None

    def __enter__(self):
        logger = self.target
        if not isinstance(logger, logging.Logger):
            logger = logging.getLogger(logger)
        self.logger = logger
        self.kept = _LogRecords([], [])
        self._before = {'handlers': logger.handlers,
                        'propagate': logger.propagate,
                        'level': logger.level}
        logger.handlers = [_KeepingHandler(self.level, self.kept)]
        logger.propagate = False
        logger.setLevel(self.level)
        return None if self.expect_none else self.kept

    def __exit__(self, exc_type, exc, tb):
        logger = self.logger
        logger.handlers = self._before['handlers']
        logger.propagate = self._before['propagate']
        logger.setLevel(self._before['level'])
        if exc_type is not None:
            return False
        if self.expect_none and self.kept.records:
            self.case._fail_with(self.msg, 'Unexpected logs found: %r'
                                 % (self.kept.output,))
        if not self.expect_none and not self.kept.records:
            self.case._fail_with(
                self.msg, 'no logs of level %s or higher triggered on %s'
                % (logging.getLevelName(self.level), logger.name))
        return False


# ----------------------------------------------------------------- subtests

class _SubCase(TestCase):
    """One subTest block of a running test: reported like a test of its
    own, named by the test and the block's message and parameters.  It
    has no test method of its own and is never run."""

    def __init__(self, test_case, message, params):
        super().__init__()
        self.test_case = test_case
        self.params = params
        self._label_text = message

    @property
    def failureException(self):
        return self.test_case.failureException

    def _label(self):
        words = []
        if self._label_text is not None:
            words.append("[%s]" % (self._label_text,))
        if self.params:
            words.append("(%s)" % ', '.join('%s=%r' % item
                                             for item in self.params.items()))
        return " ".join(words) or '(<subtest>)'

    def id(self):
        return "%s %s" % (self.test_case.id(), self._label())

    def shortDescription(self):
        return self.test_case.shortDescription()

    def __str__(self):
        return "%s %s" % (self.test_case, self._label())


# ------------------------------------------------------- FunctionTestCase

_FunctionParts = namedtuple('_FunctionParts',
                            'test set_up tear_down description')


class FunctionTestCase(TestCase):
    """A test made of plain functions: testFunc, with optional setUp and
    tearDown functions and a description."""

    def __init__(self, testFunc, setUp=None, tearDown=None, description=None):
        super().__init__()
        self._made_of = _FunctionParts(testFunc, setUp, tearDown, description)

    def setUp(self):
        if self._made_of.set_up is not None:
            self._made_of.set_up()

    def tearDown(self):
        if self._made_of.tear_down is not None:
            self._made_of.tear_down()

    def runTest(self):
        self._made_of.test()

    def id(self):
        return self._made_of.test.__name__

    def __eq__(self, other):
        if type(self) is not type(other):
            return NotImplemented
        return self._made_of == other._made_of

    def __hash__(self):
        return hash((type(self), self._made_of))

    def __str__(self):
        return "%s (%s)" % (strclass(self.__class__),
                            self._made_of.test.__name__)

    def __repr__(self):
        return "<%s tec=%s>" % (strclass(self.__class__), self._made_of.test)

    def shortDescription(self):
        if self._made_of.description is not None:
            return self._made_of.description
        doc = self._made_of.test.__doc__ or ''
        return doc.split("\n", 1)[0].strip() or None
