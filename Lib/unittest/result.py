"""TestResult: what a test run records (failures, errors, skips and the
rest) and how an exception becomes the text that is kept for it."""

# Layout: TestResult keeps plain lists that callers read directly.  Two
# private services live here as well, because both the test case and the
# suite use them on the result they are given:
#   _begin_capture / _end_capture  swap sys.stdout and sys.stderr for
#       buffers while buffer is set; the captured text is replayed on the
#       real streams only when something went wrong (_replay_capture).
#   _describe_error                formats an exception with the frames of
#       this package taken out (_user_traceback), plus the captured output.
# A frame belongs to the framework when its code file lies in this
# package's directory, or when its module sets a true __unittest global
# (so that helper modules can hide their own frames too).

import io
import os
import sys
import traceback
import types

from . import util

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
_CAPTURED_OUT = '\nStdout:\n%s'
_CAPTURED_ERR = '\nStderr:\n%s'


def _is_framework_frame(frame):
    filename = frame.f_code.co_filename
    if filename and os.path.dirname(os.path.abspath(filename)) == _PACKAGE_DIR:
        return True
    return bool(frame.f_globals.get('__unittest'))


def _user_traceback(tb, stop_at_framework):
    """tb without the framework frames it starts with; with
    stop_at_framework, also cut where the framework appears again (the
    assertion method that raised).  The original chain is left intact."""
    entries = []
    while tb is not None:
        entries.append(tb)
        tb = tb.tb_next
    start = 0
    while start < len(entries) and _is_framework_frame(entries[start].tb_frame):
        start += 1
    end = len(entries)
    if stop_at_framework:
        for index in range(start, len(entries)):
            if _is_framework_frame(entries[index].tb_frame):
                end = index
                break
    if start == 0 and end == len(entries):
        return entries[0] if entries else None
    rebuilt = None
    for entry in reversed(entries[start:end]):
        rebuilt = types.TracebackType(rebuilt, entry.tb_frame,
                                      entry.tb_lasti, entry.tb_lineno)
    return rebuilt


def _stops_run_on_failfast(method):
    # addError, addFailure and addUnexpectedSuccess end the run early when
    # failfast is set.
    def checked(self, *args, **kwargs):
        if getattr(self, 'failfast', False):
            self.stop()
        return method(self, *args, **kwargs)
    checked.__name__ = method.__name__
    checked.__qualname__ = method.__qualname__
    checked.__doc__ = method.__doc__
    return checked


class TestResult(object):
    """Collects the outcome of tests: failures and errors as (test, text)
    pairs, skips as (test, reason), expected failures, unexpected
    successes, and (name, seconds) durations."""

    def __init__(self, stream=None, descriptions=None, verbosity=None):
        self.failfast = False
        self.failures = []
        self.errors = []
        self.testsRun = 0
        self.skipped = []
        self.expectedFailures = []
        self.unexpectedSuccesses = []
        self.collectedDurations = []
        self.shouldStop = False
        self.buffer = False
        self.tb_locals = False
        self._real_streams = (sys.stdout, sys.stderr)
        self._buffers = None
        self._replay_capture = False

    def __repr__(self):
        return "<%s run=%i errors=%i failures=%i>" % (
            util.strclass(self.__class__), self.testsRun,
            len(self.errors), len(self.failures))

    # -- the run and each test

    def startTestRun(self):
        """Called once before any test of a run."""

    def stopTestRun(self):
        """Called once after all tests of a run."""

    def startTest(self, test):
        """Called when test is about to run."""
        self.testsRun += 1
        self._replay_capture = False
        self._begin_capture()

    def stopTest(self, test):
        """Called when test has finished, whatever its outcome."""
        self._end_capture()
        self._replay_capture = False

    def stop(self):
        """Ask the running suite to stop after the current test."""
        self.shouldStop = True

    def wasSuccessful(self):
        """True when nothing failed, errored or unexpectedly succeeded."""
        if self.failures or self.errors:
            return False
        return not getattr(self, 'unexpectedSuccesses', ())

    def printErrors(self):
        """Report the collected problems; a plain result prints nothing."""

    # -- outcomes

    @_stops_run_on_failfast
    def addError(self, test, err):
        """test raised an unexpected exception; err is an exc_info tuple."""
        self.errors.append((test, self._describe_error(err, test)))
        self._replay_capture = True

    @_stops_run_on_failfast
    def addFailure(self, test, err):
        """test failed an assertion; err is an exc_info tuple."""
        self.failures.append((test, self._describe_error(err, test)))
        self._replay_capture = True

    def addSubTest(self, test, subtest, err):
        """A subtest of test ended; err is None when it passed."""
        if err is None:
            return
        if getattr(self, 'failfast', False):
            self.stop()
        kept = (self.failures if issubclass(err[0], test.failureException)
                else self.errors)
        kept.append((subtest, self._describe_error(err, test)))
        self._replay_capture = True

    def addSuccess(self, test):
        """test passed."""

    def addSkip(self, test, reason):
        """test was skipped for reason."""
        self.skipped.append((test, reason))

    def addExpectedFailure(self, test, err):
        """test, marked expectedFailure, failed as expected."""
        self.expectedFailures.append((test, self._describe_error(err, test)))

    @_stops_run_on_failfast
    def addUnexpectedSuccess(self, test):
        """test, marked expectedFailure, passed."""
        self.unexpectedSuccesses.append(test)

    def addDuration(self, test, elapsed):
        """test took elapsed seconds, its fixtures and cleanups included."""
        if hasattr(self, 'collectedDurations'):
            self.collectedDurations.append((str(test), elapsed))

    # -- output capture while buffer is set

    def _begin_capture(self):
        if not self.buffer:
            return
        if self._buffers is None:
            self._buffers = (io.StringIO(), io.StringIO())
        self._real_streams = (sys.stdout, sys.stderr)
        sys.stdout, sys.stderr = self._buffers

    def _end_capture(self):
        if not self.buffer:
            return
        real_out, real_err = self._real_streams
        if self._replay_capture and self._buffers is not None:
            for text, line, stream in zip(self._captured_texts(),
                                          (_CAPTURED_OUT, _CAPTURED_ERR),
                                          (real_out, real_err)):
                if text:
                    stream.write(line % text)
        sys.stdout, sys.stderr = real_out, real_err
        if self._buffers is not None:
            for buffer in self._buffers:
                buffer.seek(0)
                buffer.truncate()

    def _captured_texts(self):
        # The buffered stdout and stderr, each ending with a newline.
        texts = []
        for buffer in self._buffers or ():
            text = buffer.getvalue()
            if text and not text.endswith('\n'):
                text += '\n'
            texts.append(text)
        return texts

    # -- formatting an exception

    def _describe_error(self, err, test):
        exc_type, value, tb = err
        failure_type = getattr(test, 'failureException', None)
        is_failure = (isinstance(failure_type, type) and
                      issubclass(exc_type, failure_type))
        tb = _user_traceback(tb, is_failure)
        self._clean_chained(value)
        described = traceback.TracebackException(
            exc_type, value, tb, capture_locals=self.tb_locals, compact=True)
        parts = list(described.format())
        if self.buffer and self._buffers is not None:
            for text, line in zip(self._captured_texts(),
                                  (_CAPTURED_OUT, _CAPTURED_ERR)):
                if text:
                    parts.append(line % text)
        return ''.join(parts)

    @staticmethod
    def _clean_chained(value):
        # The causes and contexts of value lose their leading framework
        # frames as well.
        seen = {id(value)}
        pending = [value]
        while pending:
            current = pending.pop()
            for linked in (current.__cause__, current.__context__):
                if linked is not None and id(linked) not in seen:
                    seen.add(id(linked))
                    linked.__traceback__ = _user_traceback(
                        linked.__traceback__, False)
                    pending.append(linked)
