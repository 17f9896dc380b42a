"""TestCase and what surrounds it: skipping, expected failures, cleanups,
subtests and the assertion methods."""

# Layout, in reading order:
#   * marking tests: SkipTest and the skip/expectedFailure decorators,
#     which only set __unittest_skip__, __unittest_skip_why__ and
#     __unittest_expecting_failure__ on the test or its class;
#   * module-level cleanups (a plain list run last-in, first-out);
#   * running one test: a _PartRunner follows a single TestCase.run; each
#     piece of work (setUp, the test method, tearDown, each cleanup, each
#     subtest) runs inside a _Part, which turns an exception into the
#     matching report on the result and clears the runner's ok flag;
#   * TestCase itself, its fixtures and runner methods first, then the
#     assertions, grouped by kind;
#   * the context managers behind assertRaises*, assertWarns* and
#     assertLogs/assertNoLogs, the subtest case and FunctionTestCase.

import contextlib
import difflib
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
_LONGEST_DIFFED_TEXT = 2 ** 16
_DIFF_TOO_LONG = ('\nDiff is %s characters long. '
                  'Set self.maxDiff to None to see it.')


# ---------------------------------------------------------------- marking

class SkipTest(Exception):
    """Raise this (or call TestCase.skipTest) to skip the current test; the
    first argument is the reason."""


def skip(reason):
    """Skip the decorated test or test class unconditionally.  Used bare
    (@skip without a reason) the reason is empty."""
    if isinstance(reason, types.FunctionType):
        return _mark_skipped(reason, '')
    return lambda item: _mark_skipped(item, reason)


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

def _enter_via(cm, register):
    # Enter cm as a with statement would (methods looked up on its type)
    # and register its __exit__ as a cleanup.
    kind = type(cm)
    try:
        enter = kind.__enter__
        leave = kind.__exit__
    except AttributeError:
        raise TypeError("'%s.%s' object does not support the context "
                        "manager protocol" % (kind.__module__, kind.__qualname__)
                        ) from None
    value = enter(cm)
    register(leave, cm, None, None, None)
    return value


# --------------------------------------------------------- module cleanups

_module_cleanups = []


def addModuleCleanup(function, /, *args, **kwargs):
    """Run function(*args, **kwargs) after the module's tests, the last
    added first."""
    _module_cleanups.append((function, args, kwargs))


def enterModuleContext(cm):
    """Enter cm now and exit it as a module cleanup; return what it gave."""
    return _enter_via(cm, addModuleCleanup)


def doModuleCleanups():
    """Run the module cleanups; the first exception any raised is raised
    again once all have run."""
    raised = []
    while _module_cleanups:
        function, args, kwargs = _module_cleanups.pop()
        try:
            function(*args, **kwargs)
        except Exception as exc:
            raised.append(exc)
    if raised:
        raise raised[0]


# ------------------------------------------------------- running one test

class _EndTest(Exception):
    """Ends the current test quietly (failfast after a subtest failure, or
    an expected failure inside a subtest)."""


class _PassedDespiteMarking(Exception):
    """Reported as a failure to results that cannot record unexpected
    successes."""


def _report_skip(result, test, reason):
    if result is None:
        return
    add_skip = getattr(result, 'addSkip', None)
    if add_skip is not None:
        add_skip(test, reason)
    else:
        warnings.warn("TestResult has no addSkip method, skips not reported",
                      RuntimeWarning, 2)
        result.addSuccess(test)


def _report_error(result, test, info):
    if result is None or info is None:
        return
    if issubclass(info[0], test.failureException):
        result.addFailure(test, info)
    else:
        result.addError(test, info)


class _PartRunner(object):
    """State of one TestCase.run: the result, whether every part so far
    went well, and the failure kept for an expectedFailure test."""

    def __init__(self, result):
        self.result = result
        self.ok = True
        self.expecting_failure = False
        self.expected_failure_info = None
        self.subtests_supported = hasattr(result, 'addSubTest')


class _Part(object):
    """Runs a block for a _PartRunner and reports what it raised."""

    def __init__(self, runner, test, is_subtest=False):
        self.runner = runner
        self.test = test
        self.is_subtest = is_subtest

    def __enter__(self):
        self.was_ok = self.runner.ok
        self.runner.ok = True

    def __exit__(self, exc_type, exc, tb):
        runner = self.runner
        try:
            if exc_type is None:
                if self.is_subtest and runner.ok:
                    runner.result.addSubTest(self.test.test_case, self.test, None)
                return False
            if issubclass(exc_type, KeyboardInterrupt):
                return False
            if issubclass(exc_type, SkipTest):
                runner.ok = False
                _report_skip(runner.result, self.test, str(exc))
            elif issubclass(exc_type, _EndTest):
                pass
            elif runner.expecting_failure:
                runner.expected_failure_info = (exc_type, exc, tb)
            else:
                runner.ok = False
                if self.is_subtest:
                    runner.result.addSubTest(self.test.test_case, self.test,
                                             (exc_type, exc, tb))
                else:
                    _report_error(runner.result, self.test, (exc_type, exc, tb))
            return True
        finally:
            runner.ok = runner.ok and self.was_ok


_NO_MESSAGE = object()


def _add_duration(result, test, elapsed):
    add_duration = getattr(result, 'addDuration', None)
    if add_duration is not None:
        add_duration(test, elapsed)
    else:
        warnings.warn("TestResult has no addDuration method", RuntimeWarning)


# ---------------------------------------------------------------- TestCase

class TestCase(object):
    """A test: each instance runs one test method (methodName), with setUp
    before it and tearDown and the cleanups after it.

    Assertion methods raise failureException; longMessage puts a msg
    argument after the standard message, and maxDiff bounds the diffs
    shown (None: no bound)."""

    failureException = AssertionError
    longMessage = True
    maxDiff = 80 * 8

    _pending_class_cleanups = []

    def __init_subclass__(cls, *args, **kwargs):
        cls._pending_class_cleanups = []
        super().__init_subclass__(*args, **kwargs)

    def __init__(self, methodName='runTest'):
        self._testMethodName = methodName
        self._part_runner = None
        self._current_subtest = None
        self._pending_cleanups = []
        self._method_doc = 'No test'
        try:
            method = getattr(self, methodName)
        except AttributeError:
            if methodName != 'runTest':
                raise ValueError("no such test method in %s: %s"
                                 % (self.__class__, methodName))
        else:
            self._method_doc = method.__doc__
        self._equality_checks = {dict: 'assertDictEqual',
                                 list: 'assertListEqual',
                                 tuple: 'assertTupleEqual',
                                 set: 'assertSetEqual',
                                 frozenset: 'assertSetEqual',
                                 str: 'assertMultiLineEqual'}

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
        self._pending_cleanups.append((function, args, kwargs))

    def enterContext(self, cm):
        """Enter cm and exit it as a cleanup; return what it gave."""
        return _enter_via(cm, self.addCleanup)

    def doCleanups(self):
        """Run the pending cleanups; True when none of them failed."""
        runner = self._part_runner or _PartRunner(None)
        while self._pending_cleanups:
            function, args, kwargs = self._pending_cleanups.pop()
            with _Part(runner, self):
                self._run_cleanup(function, *args, **kwargs)
        return runner.ok

    @classmethod
    def addClassCleanup(cls, function, /, *args, **kwargs):
        """Call function(*args, **kwargs) after tearDownClass (or after a
        failed setUpClass)."""
        cls._pending_class_cleanups.append((function, args, kwargs))

    @classmethod
    def enterClassContext(cls, cm):
        """Enter cm and exit it as a class cleanup; return what it gave."""
        return _enter_via(cm, cls.addClassCleanup)

    @classmethod
    def doClassCleanups(cls):
        """Run the pending class cleanups, keeping what they raised."""
        cls._class_cleanup_errors = []
        while cls._pending_class_cleanups:
            function, args, kwargs = cls._pending_class_cleanups.pop()
            try:
                function(*args, **kwargs)
            except Exception:
                cls._class_cleanup_errors.append(sys.exc_info())

    # -- running

    def __call__(self, *args, **kwds):
        return self.run(*args, **kwds)

    def _run_set_up(self):
        self.setUp()

    def _run_test_method(self, method):
        if method() is not None:
            warnings.warn('It is deprecated to return a value that is not '
                          'None from a test case (%s)' % (method,),
                          DeprecationWarning, stacklevel=3)

    def _run_tear_down(self):
        self.tearDown()

    def _run_cleanup(self, function, /, *args, **kwargs):
        function(*args, **kwargs)

    def run(self, result=None):
        """Run the test, recording its outcome in result (a new
        defaultTestResult() when None); return the result."""
        end_run = None
        if result is None:
            result = self.defaultTestResult()
            begin_run = getattr(result, 'startTestRun', None)
            end_run = getattr(result, 'stopTestRun', None)
            if begin_run is not None:
                begin_run()
        result.startTest(self)
        try:
            method = getattr(self, self._testMethodName)
            reason = _skip_reason(self.__class__, method)
            if reason is not None:
                _report_skip(result, self, reason)
                return result
            expecting = bool(
                getattr(self, '__unittest_expecting_failure__', False) or
                getattr(method, '__unittest_expecting_failure__', False))
            runner = self._part_runner = _PartRunner(result)
            try:
                began = time.perf_counter()
                with _Part(runner, self):
                    self._run_set_up()
                if runner.ok:
                    runner.expecting_failure = expecting
                    with _Part(runner, self):
                        self._run_test_method(method)
                    runner.expecting_failure = False
                    with _Part(runner, self):
                        self._run_tear_down()
                self.doCleanups()
                _add_duration(result, self, time.perf_counter() - began)
                if runner.ok:
                    if not expecting:
                        result.addSuccess(self)
                    elif runner.expected_failure_info is not None:
                        self._report_expected_failure(
                            result, runner.expected_failure_info)
                    else:
                        self._report_unexpected_success(result)
                return result
            finally:
                runner.expected_failure_info = None
                self._part_runner = None
        finally:
            result.stopTest(self)
            if end_run is not None:
                end_run()

    def _report_expected_failure(self, result, info):
        add = getattr(result, 'addExpectedFailure', None)
        if add is not None:
            add(self, info)
        else:
            warnings.warn("TestResult has no addExpectedFailure method, "
                          "reporting as passes", RuntimeWarning)
            result.addSuccess(self)

    def _report_unexpected_success(self, result):
        add = getattr(result, 'addUnexpectedSuccess', None)
        if add is not None:
            add(self)
            return
        warnings.warn("TestResult has no addUnexpectedSuccess method, "
                      "reporting as failure", RuntimeWarning)
        try:
            raise _PassedDespiteMarking from None
        except _PassedDespiteMarking:
            result.addFailure(self, sys.exc_info())

    def debug(self):
        """Run the test without a result, letting exceptions through."""
        method = getattr(self, self._testMethodName)
        reason = _skip_reason(self.__class__, method)
        if reason is not None:
            raise SkipTest(reason)
        self._run_set_up()
        self._run_test_method(method)
        self._run_tear_down()
        while self._pending_cleanups:
            function, args, kwargs = self._pending_cleanups.pop()
            self._run_cleanup(function, *args, **kwargs)

    def skipTest(self, reason):
        """Skip this test."""
        raise SkipTest(reason)

    @contextlib.contextmanager
    def subTest(self, msg=_NO_MESSAGE, **params):
        """A context in which a failure is reported for the subtest
        described by msg and params, and the test goes on after it."""
        runner = self._part_runner
        if runner is None or not runner.subtests_supported:
            yield
            return
        outer = self._current_subtest
        merged = dict(outer.params) if outer is not None else {}
        merged.update(params)
        self._current_subtest = _SubCase(self, msg, merged)
        try:
            with _Part(runner, self._current_subtest, is_subtest=True):
                yield
            if not runner.ok:
                if getattr(runner.result, 'failfast', False):
                    raise _EndTest
            elif runner.expected_failure_info is not None:
                raise _EndTest
        finally:
            self._current_subtest = outer

    # -- building failure messages

    def fail(self, msg=None):
        """Fail the test with msg."""
        raise self.failureException(msg)

    def _with_user_message(self, msg, standard):
        # The message an assertion fails with: the standard text followed
        # by the caller's msg (longMessage), or msg alone.
        if not self.longMessage:
            return msg or standard
        if msg is None:
            return standard
        try:
            return '%s : %s' % (standard, msg)
        except UnicodeDecodeError:
            return '%s : %s' % (safe_repr(standard), safe_repr(msg))

    def _fail_with(self, msg, standard):
        raise self.failureException(self._with_user_message(msg, standard))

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
        self._equality_checks[typeobj] = function

    def _equality_check_for(self, first, second):
        if type(first) is type(second):
            check = self._equality_checks.get(type(first))
            if check is not None:
                if isinstance(check, str):
                    check = getattr(self, check)
                return check
        return self._plain_equal

    def _plain_equal(self, first, second, msg=None):
        if not first == second:
            self._fail_with(msg, '%s != %s' % _shortened_reprs(first, second))

    def assertEqual(self, first, second, msg=None):
        """Check first == second; values of the same registered type (dict,
        list, tuple, set, frozenset, str) get a detailed message."""
        self._equality_check_for(first, second)(first, second, msg=msg)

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
            self._plain_equal(first, second, msg)
        lines1, lines2 = _lines_for_diff(first, second)
        diff = '\n' + ''.join(difflib.ndiff(lines1, lines2))
        standard = '%s != %s' % _shortened_reprs(first, second)
        self._fail_with(msg, self._with_diff(standard, diff))

    def assertCountEqual(self, first, second, msg=None):
        """Check that first and second hold the same elements the same
        number of times, in any order."""
        differences = _element_count_differences(list(first), list(second))
        if differences:
            standard = 'Element counts were not equal:\n' + '\n'.join(
                'First has %d, Second has %d:  %r' % entry
                for entry in differences)
            self._fail_with(msg, standard)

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
        return _ExpectRaise(expected_exception, self).apply(
            'assertRaises', args, kwargs)

    def assertRaisesRegex(self, expected_exception, expected_regex,
                          *args, **kwargs):
        """assertRaises, also checking that expected_regex is found in the
        exception's text."""
        return _ExpectRaise(expected_exception, self, expected_regex).apply(
            'assertRaisesRegex', args, kwargs)

    def assertWarns(self, expected_warning, *args, **kwargs):
        """Check that a warning of expected_warning is issued, like
        assertRaises; the context manager keeps warning, filename, lineno
        and warnings."""
        return _ExpectWarn(expected_warning, self).apply(
            'assertWarns', args, kwargs)

    def assertWarnsRegex(self, expected_warning, expected_regex,
                         *args, **kwargs):
        """assertWarns, also checking the warning's text."""
        return _ExpectWarn(expected_warning, self, expected_regex).apply(
            'assertWarnsRegex', args, kwargs)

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
    # Split two strings for ndiff so that a missing final newline shows:
    # when both hold text and either lacks one, both get one more; a lone
    # text lacking one gets it.  An empty string stays empty.
    if first and second:
        if not (first.endswith('\n') and second.endswith('\n')):
            first += '\n'
            second += '\n'
    elif first and not first.endswith('\n'):
        first += '\n'
    elif second and not second.endswith('\n'):
        second += '\n'
    return first.splitlines(keepends=True), second.splitlines(keepends=True)


# ------------------------------------------- assertRaises and assertWarns

def _is_type_or_types(value, base):
    if isinstance(value, tuple):
        return bool(value) and all(_is_type_or_types(v, base) for v in value)
    return isinstance(value, type) and issubclass(value, base)


class _Expectation(object):
    """What assertRaises and assertWarns share: argument checks, the
    call-or-context choice and the failure message."""

    base = BaseException
    base_text = ''

    def __init__(self, expected, test_case, expected_regex=None):
        self.expected = expected
        self.test_case = test_case
        if expected_regex is not None:
            expected_regex = re.compile(expected_regex)
        self.expected_regex = expected_regex
        self.callable_name = None
        self.msg = None

    def apply(self, method, args, kwargs):
        if not _is_type_or_types(self.expected, self.base):
            raise TypeError('%s() arg 1 must be %s' % (method, self.base_text))
        if not args:
            self.msg = kwargs.pop('msg', None)
            if kwargs:
                raise TypeError('%r is an invalid keyword argument for this '
                                'function' % (next(iter(kwargs)),))
            return self
        function, *args = args
        try:
            self.callable_name = function.__name__
        except AttributeError:
            self.callable_name = str(function)
        with self:
            function(*args, **kwargs)
        return None

    def _expected_name(self):
        try:
            return self.expected.__name__
        except AttributeError:
            return str(self.expected)

    def _fail(self, standard):
        raise self.test_case.failureException(
            self.test_case._with_user_message(self.msg, standard))

    def _fail_missing(self, verb):
        if self.callable_name:
            self._fail('%s %s by %s' % (self._expected_name(), verb, self.callable_name))
        self._fail('%s %s' % (self._expected_name(), verb))

    def _fail_mismatch(self, text):
        self._fail('"%s" does not match "%s"' % (self.expected_regex.pattern, text))


class _ExpectRaise(_Expectation):
    base = BaseException
    base_text = 'an exception type or tuple of exception types'

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is None:
            self._fail_missing('not raised')
        if not issubclass(exc_type, self.expected):
            return False
        self.exception = exc.with_traceback(None)
        if self.expected_regex is not None and \
                not self.expected_regex.search(str(exc)):
            self._fail_mismatch(str(exc))
        return True


class _ExpectWarn(_Expectation):
    base = Warning
    base_text = 'a warning type or tuple of warning types'

    def __enter__(self):
        # Warnings already shown once from a module would be swallowed by
        # its registry; forget them so they show again.
        for module in list(sys.modules.values()):
            if getattr(module, '__warningregistry__', None):
                module.__warningregistry__ = {}
        self._catcher = warnings.catch_warnings(record=True)
        self.warnings = self._catcher.__enter__()
        warnings.simplefilter("always", self.expected)
        return self

    def __exit__(self, exc_type, exc, tb):
        self._catcher.__exit__(exc_type, exc, tb)
        if exc_type is not None:
            return False
        first_of_kind = None
        for caught in self.warnings:
            message = caught.message
            if not isinstance(message, self.expected):
                continue
            if first_of_kind is None:
                first_of_kind = message
            if self.expected_regex is not None and \
                    not self.expected_regex.search(str(message)):
                continue
            self.warning = message
            self.filename = caught.filename
            self.lineno = caught.lineno
            return False
        if first_of_kind is not None:
            self._fail_mismatch(str(first_of_kind))
        self._fail_missing('not triggered')


# ---------------------------------------------------- assertLogs machinery

_LogRecords = namedtuple('_LogRecords', ['records', 'output'])


class _RecordingHandler(logging.Handler):
    """Keeps each record it is given and its formatted text."""

    def __init__(self, into):
        super().__init__()
        self.into = into

    def emit(self, record):
        self.into.records.append(record)
        self.into.output.append(self.format(record))

    def flush(self):
        pass


class _LogCapture(object):
    """assertLogs / assertNoLogs: while active, the logger's records at or
    above the level go only to a recording handler."""

    def __init__(self, test_case, logger, level, expect_none):
        self.test_case = test_case
        self.logger_name = logger
        if level:
            level = logging.getLevelNamesMapping().get(level, level)
        else:
            level = logging.INFO
        self.level = level
        self.expect_none = expect_none
        self.msg = None

    def __enter__(self):
        if isinstance(self.logger_name, logging.Logger):
            logger = self.logger_name
        else:
            logger = logging.getLogger(self.logger_name)
        self.logger = logger
        self.captured = _LogRecords([], [])
        handler = _RecordingHandler(self.captured)
        handler.setLevel(self.level)
        handler.setFormatter(logging.Formatter('%(levelname)s:%(name)s:%(message)s'))
        self._saved = (logger.handlers[:], logger.level, logger.propagate)
        logger.handlers = [handler]
        logger.setLevel(self.level)
        logger.propagate = False
        if self.expect_none:
            return None
        return self.captured

    def __exit__(self, exc_type, exc, tb):
        handlers, level, propagate = self._saved
        self.logger.handlers = handlers
        self.logger.setLevel(level)
        self.logger.propagate = propagate
        if exc_type is not None:
            return False
        if self.expect_none:
            if self.captured.records:
                self._fail('Unexpected logs found: %r' % (self.captured.output,))
        elif not self.captured.records:
            self._fail('no logs of level %s or higher triggered on %s'
                       % (logging.getLevelName(self.level), self.logger.name))
        return False

    def _fail(self, standard):
        raise self.test_case.failureException(
            self.test_case._with_user_message(self.msg, standard))


# ----------------------------------------------------------------- subtests

class _SubCase(TestCase):
    """One subTest block of a running test: reported like a test of its
    own, named by the test and the block's message and parameters."""

    def __init__(self, test_case, message, params):
        super().__init__()
        self.test_case = test_case
        self.params = params
        self._label_text = message
        self.failureException = test_case.failureException

    def runTest(self):
        raise NotImplementedError("subtests cannot be run directly")

    def _label(self):
        words = []
        if self._label_text is not _NO_MESSAGE:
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

class FunctionTestCase(TestCase):
    """A test made of plain functions: testFunc, with optional setUp and
    tearDown functions and a description."""

    def __init__(self, testFunc, setUp=None, tearDown=None, description=None):
        super().__init__()
        self._set_up_fn = setUp
        self._tear_down_fn = tearDown
        self._test_fn = testFunc
        self._text = description

    def setUp(self):
        if self._set_up_fn is not None:
            self._set_up_fn()

    def tearDown(self):
        if self._tear_down_fn is not None:
            self._tear_down_fn()

    def runTest(self):
        self._test_fn()

    def id(self):
        return self._test_fn.__name__

    def _parts(self):
        return (self._set_up_fn, self._tear_down_fn, self._test_fn,
                self._text)

    def __eq__(self, other):
        if type(self) is not type(other):
            return NotImplemented
        return self._parts() == other._parts()

    def __hash__(self):
        return hash((type(self),) + self._parts())

    def __str__(self):
        return "%s (%s)" % (strclass(self.__class__), self._test_fn.__name__)

    def __repr__(self):
        return "<%s tec=%s>" % (strclass(self.__class__), self._test_fn)

    def shortDescription(self):
        if self._text is not None:
            return self._text
        doc = self._test_fn.__doc__
        return doc and doc.split("\n")[0].strip() or None
