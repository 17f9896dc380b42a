"""TestResult: what a test run records (failures, errors, skips and the
rest) and how an exception becomes the text that is kept for it."""

# Layout: TestResult keeps plain lists that callers read directly.  The
# rest of the module serves it:
#   _Capture       while buffer is set, sys.stdout and sys.stderr point at
#       fresh buffers for one test (from startTest to stopTest) or, via
#       _hold_fixture_output, which the suite wraps around class and
#       module fixtures, for one fixture.  What was written is echoed on
#       the real streams only when an error or failure was recorded
#       meanwhile, and is added to the text of that problem.
#   _failure_text  an exception as the text kept for it: the traceback
#       module builds the chain, _hide_framework cuts unittest's own
#       frames out of each traceback in it (recursively, cause and
#       context), and the rendering is printed into a string.
# A frame belongs to the framework when its code file lies in this
# package's directory, or when its module sets a true __unittest global
# (so that helper modules can hide their own frames too).  Only the
# rendering is shortened: exceptions and their tracebacks are left as
# they are.

import contextlib
import io
import os
import sys
import traceback

from .util import class_path

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))


def _is_framework_frame(frame):
    filename = frame.f_code.co_filename
    if filename and os.path.dirname(os.path.abspath(filename)) == _PACKAGE_DIR:
        return True
    return bool(frame.f_globals.get('__unittest'))


def _user_part(tb, up_to_framework):
    """(first, stop): the entries of tb a report shows, as a slice.  The
    framework entries it starts with are left out; with up_to_framework,
    so is everything from the next framework entry on (the assertion
    method that raised, and what it called)."""
    framework = [_is_framework_frame(frame)
                 for frame, _ in traceback.walk_tb(tb)]
    first = 0
    while first < len(framework) and framework[first]:
        first += 1
    stop = len(framework)
    if up_to_framework and True in framework[first:]:
        stop = framework.index(True, first)
    return first, stop


def _hide_framework(node, exc, tb, up_to_framework):
    # node is the TracebackException made from exc, whose traceback is
    # tb: its stack keeps the part _user_part picks.  The exceptions exc
    # is chained to have nodes of their own; each of those is only cut
    # at its first user frame.  TracebackException never makes a node
    # twice for one exception, so the recursion ends.
    first, stop = _user_part(tb, up_to_framework)
    if (first, stop) != (0, len(node.stack)):
        node.stack = traceback.StackSummary.from_list(node.stack[first:stop])
    if node.__cause__ is not None and exc.__cause__ is not None:
        _hide_framework(node.__cause__, exc.__cause__,
                        exc.__cause__.__traceback__, False)
    if node.__context__ is not None and exc.__context__ is not None:
        _hide_framework(node.__context__, exc.__context__,
                        exc.__context__.__traceback__, False)


def _failure_text(err, failure_type, show_locals, held):
    """The text kept for the exception err (an exc_info triple): its
    traceback without unittest's frames, then the output held meanwhile
    (held: a _Capture, or None)."""
    exc_type, exc, tb = err
    node = traceback.TracebackException(exc_type, exc, tb, compact=True,
                                        capture_locals=show_locals)
    _hide_framework(node, exc, tb,
                    isinstance(failure_type, type) and
                    issubclass(exc_type, failure_type))
    text = io.StringIO()
    node.print(file=text)
    if held is not None:
        for _, section in held.sections():
            text.write(section)
    return text.getvalue()


def _output_section(title, text):
    # How captured output appears after a report, and when echoed.
    if not text.endswith('\n'):
        text += '\n'
    return '\n%s:\n%s' % (title, text)


class _Capture(object):
    """The output of one test (or one fixture) while the result buffers:
    sys.stdout and sys.stderr point at fresh buffers until finish."""

    def __init__(self, problems_so_far):
        self.problems_before = problems_so_far
        self.streams = [('Stdout', sys.stdout, io.StringIO()),
                        ('Stderr', sys.stderr, io.StringIO())]
        sys.stdout, sys.stderr = (buffer for _, _, buffer in self.streams)

    def sections(self):
        """(real stream, section text) for each buffer written to."""
        return [(real, _output_section(title, buffer.getvalue()))
                for title, real, buffer in self.streams
                if buffer.getvalue()]

    def finish(self, echo):
        """Give the real streams back; with echo, write each section on
        the stream it was taken from."""
        sys.stdout, sys.stderr = (real for _, real, _ in self.streams)
        if echo:
            for real, text in self.sections():
                real.write(text)

class TestResult(object):
    """Collects the outcome of tests: failures and errors as (test, text)
    pairs, skips as (test, reason), expected failures, unexpected
    successes, and (name, seconds) durations."""

    def __init__(self, stream=None, descriptions=None, verbosity=None):
        # What the run records.
        self.testsRun = 0
        self.failures = []
        self.errors = []
        self.unexpectedSuccesses = []
        self.expectedFailures = []
        self.skipped = []
        self.collectedDurations = []
        # Settings a runner changes, and the stop request.
        self.failfast = self.buffer = self.tb_locals = False
        self.shouldStop = False
        self._capture = None        # the _Capture of the output held now

    def __repr__(self):
        return "<%s run=%i errors=%i failures=%i>" % (
            class_path(self.__class__), self.testsRun,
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

    # -- outcomes.  Each is filed in the list named after it; failures,
    # errors and unexpected successes count as problems, and the first
    # problem of a failfast run stops it.

    def _record_outcome(self, kept, entry, problem=False):
        if problem and self.failfast:
            self.stop()
        kept.append(entry)

    def addSuccess(self, test):
        """test passed; a plain result keeps nothing for it."""

    def addSkip(self, test, reason):
        """test was skipped for reason."""
        self._record_outcome(self.skipped, (test, reason))

    def addExpectedFailure(self, test, err):
        """test, marked expectedFailure, failed as expected."""
        self._record_outcome(self.expectedFailures,
                             (test, self._text_of(err, test)))

    def addFailure(self, test, err):
        """test failed an assertion; err is an exc_info tuple."""
        self._record_outcome(self.failures, (test, self._text_of(err, test)),
                             True)

    def addError(self, test, err):
        """test raised an unexpected exception; err is an exc_info tuple."""
        self._record_outcome(self.errors, (test, self._text_of(err, test)),
                             True)

    def addUnexpectedSuccess(self, test):
        """test, marked expectedFailure, passed."""
        self._record_outcome(self.unexpectedSuccesses, test, True)

    def addSubTest(self, test, subtest, err):
        """A subtest of test ended; err is None when it passed.  A failed
        one is filed under the subtest, as a failure when it raised
        test.failureException and as an error otherwise."""
        if err is not None:
            failed = issubclass(err[0], test.failureException)
            self._record_outcome(self.failures if failed else self.errors,
                                 (subtest, self._text_of(err, test)), True)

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

    # -- formatting an exception

    def _text_of(self, err, test):
        return _failure_text(err, getattr(test, 'failureException', None),
                             self.tb_locals,
                             self._capture if self.buffer else None)


@contextlib.contextmanager
def _hold_fixture_output(result):
    """While a class or module fixture runs under result, with
    result.buffer set, its output is held and shown as a test's would
    be.  Only a TestResult can hold output; for others nothing changes."""
    if not (isinstance(result, TestResult) and result.buffer):
        yield
        return
    result._capture = _Capture(result._problem_count())
    try:
        yield
    finally:
        result._release_capture()
