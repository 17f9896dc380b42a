"""TestResult: what a test run records (failures, errors, skips and the
rest) and how an exception becomes the text that is kept for it."""

# Layout: TestResult keeps plain lists that callers read directly.  Two
# private services live here as well, because both the test case and the
# suite use them on the result they are given:
#   _Capture, _capture_output      while buffer is set, point sys.stdout
#       and sys.stderr at fresh buffers for one test or fixture; the text
#       is echoed on the real streams only when an error or failure was
#       recorded meanwhile.
#   _describe_error                formats an exception with the frames of
#       this package taken out (_user_traceback), plus the captured output.
# A frame belongs to the framework when its code file lies in this
# package's directory, or when its module sets a true __unittest global
# (so that helper modules can hide their own frames too).

import contextlib
import io
import os
import sys
import traceback
import types

from . import util

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))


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


class _Capture(object):
    """The output of one test (or one fixture) while the result buffers:
    sys.stdout and sys.stderr point at fresh buffers until finish."""

    def __init__(self, problems_so_far):
        self.problems_before = problems_so_far
        self.real = (sys.stdout, sys.stderr)
        self.buffers = (io.StringIO(), io.StringIO())
        sys.stdout, sys.stderr = self.buffers

    def sections(self):
        """Each non-empty buffer as an ("Stdout:" or "Stderr:") section,
        in the order stdout, stderr."""
        found = []
        for title, buffer in zip(('Stdout', 'Stderr'), self.buffers):
            text = buffer.getvalue()
            if text:
                found.append('\n%s:\n%s%s' % (title, text,
                                             '' if text.endswith('\n') else '\n'))
            else:
                found.append('')
        return found

    def finish(self, echo):
        """Give the real streams back; with echo, write each section on
        the stream it was taken from."""
        sys.stdout, sys.stderr = self.real
        if echo:
            for stream, section in zip(self.real, self.sections()):
                if section:
                    stream.write(section)


class TestResult(object):
    """Collects the outcome of tests: failures and errors as (test, text)
    pairs, skips as (test, reason), expected failures, unexpected
    successes, and (name, seconds) durations."""

    def __init__(self, stream=None, descriptions=None, verbosity=None):
        self.errors = []
        self.failures = []
        self.skipped = []
        self.expectedFailures = []
        self.unexpectedSuccesses = []
        self.collectedDurations = []
        self.shouldStop = False
        self.testsRun = 0
        self.buffer = False
        self.failfast = False
        self.tb_locals = False
        self._capture = None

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
        if self.buffer:
            self._capture = _Capture(self._problem_count())

    def stopTest(self, test):
        """Called when test has finished, whatever its outcome."""
        self._release_capture()

    def stop(self):
        """Ask the running suite to stop after the current test."""
        self.shouldStop = True

    def wasSuccessful(self):
        """True when nothing failed, errored or unexpectedly succeeded."""
        return not (self.failures or self.errors or self.unexpectedSuccesses)

    def printErrors(self):
        """Report the collected problems; a plain result prints nothing."""

    # -- outcomes

    def _on_problem(self):
        # A failure, error or unexpected success ends a failfast run.
        if self.failfast:
            self.stop()

    def addError(self, test, err):
        """test raised an unexpected exception; err is an exc_info tuple."""
        self._on_problem()
        self.errors.append((test, self._describe_error(err, test)))

    def addFailure(self, test, err):
        """test failed an assertion; err is an exc_info tuple."""
        self._on_problem()
        self.failures.append((test, self._describe_error(err, test)))

    def addSubTest(self, test, subtest, err):
        """A subtest of test ended; err is None when it passed."""
        if err is None:
            return
        self._on_problem()
        kept = (self.failures if issubclass(err[0], test.failureException)
                else self.errors)
        kept.append((subtest, self._describe_error(err, test)))

    def addSuccess(self, test):
        """test passed."""

    def addSkip(self, test, reason):
        """test was skipped for reason."""
        self.skipped.append((test, reason))

    def addExpectedFailure(self, test, err):
        """test, marked expectedFailure, failed as expected."""
        self.expectedFailures.append((test, self._describe_error(err, test)))

    def addUnexpectedSuccess(self, test):
        """test, marked expectedFailure, passed."""
        self._on_problem()
        self.unexpectedSuccesses.append(test)

    def addDuration(self, test, elapsed):
        """test took elapsed seconds, its fixtures and cleanups included."""
        self.collectedDurations.append((str(test), elapsed))

    # -- output capture while buffer is set

    def _problem_count(self):
        return len(self.errors) + len(self.failures)

    def _release_capture(self):
        # Output is shown only when an error or failure was recorded while
        # it was captured; either way the real streams come back.
        capture, self._capture = self._capture, None
        if capture is not None:
            capture.finish(self._problem_count() > capture.problems_before)

    @contextlib.contextmanager
    def _capture_output(self):
        """Buffer the output of a class or module fixture as a test's
        would be (the suite runs fixtures inside this)."""
        if not self.buffer:
            yield
            return
        self._capture = _Capture(self._problem_count())
        try:
            yield
        finally:
            self._release_capture()

    # -- formatting an exception

    def _describe_error(self, err, test):
        exc_type, value, tb = err
        failure_type = getattr(test, 'failureException', None)
        is_failure = (isinstance(failure_type, type) and
                      issubclass(exc_type, failure_type))
        tb = _user_traceback(tb, is_failure)
        for linked in _linked_exceptions(value):
            linked.__traceback__ = _user_traceback(linked.__traceback__, False)
        described = traceback.TracebackException(
            exc_type, value, tb, capture_locals=self.tb_locals, compact=True)
        text = ''.join(described.format())
        if self.buffer and self._capture is not None:
            text += ''.join(self._capture.sections())
        return text


def _linked_exceptions(value):
    """The exceptions reachable from value through __cause__ and
    __context__, each once (value itself left out)."""
    found = [value]
    position = 0
    while position < len(found):
        current = found[position]
        for linked in (current.__cause__, current.__context__):
            if linked is not None and not any(linked is known
                                              for known in found):
                found.append(linked)
        position += 1
    return found[1:]
