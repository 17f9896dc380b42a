"""TextTestRunner and TextTestResult: run tests and report on a text
stream; also the Control-C handling that main's -c option installs."""

# Layout: TextTestResult adds progress output to TestResult: one mark per
# test ('.', 'F', 'E', 's', 'x', 'u'), or one "description ... status"
# line per test when verbose, and the error report at the end.
# TextTestRunner makes such a result, runs the test with it and writes the
# summary.  The stream it is given is wrapped in a _LineWriter, which adds
# writeln.  At the end, the Control-C handling: results registered here
# are asked to stop at the first Control-C; a second one interrupts.

import signal
import sys
import time
import warnings
import weakref

from . import case, result

__all__ = ['TextTestResult', 'TextTestRunner', 'installHandler',
           'removeHandler', 'registerResult', 'removeResult']


class _LineWriter(object):
    """A text stream with writeln(text='') added."""

    def __init__(self, stream):
        self.stream = stream

    def __getattr__(self, name):
        if name in ('stream', '__getstate__'):
            raise AttributeError(name)
        return getattr(self.stream, name)

    def writeln(self, text=None):
        if text:
            self.write(text)
        self.write('\n')


class TextTestResult(result.TestResult):
    """A TestResult that reports progress and problems on stream."""

    separator1 = '=' * 70
    separator2 = '-' * 70

    def __init__(self, stream, descriptions, verbosity, *, durations=None):
        super().__init__(stream, descriptions, verbosity)
        self.stream = stream
        self.showAll = verbosity > 1
        self.dots = verbosity == 1
        self.descriptions = descriptions
        self.durations = durations
        self._line_open = False

    def getDescription(self, test):
        """str(test), followed on a new line by its short description when
        descriptions are wanted and it has one."""
        doc_line = test.shortDescription()
        if self.descriptions and doc_line:
            return '\n'.join((str(test), doc_line))
        return str(test)

    def _status(self, test, word, mark):
        # Verbose: end the test's line with word (a subtest, or a status
        # after the line was ended, gets a line of its own).  Otherwise
        # write mark.
        if self.showAll:
            is_subtest = isinstance(test, case._SubCase)
            if is_subtest or not self._line_open:
                if self._line_open:
                    self.stream.writeln()
                if is_subtest:
                    self.stream.write("  ")
                self.stream.write(self.getDescription(test))
                self.stream.write(" ... ")
            self.stream.writeln(word)
            self._line_open = False
        elif self.dots:
            self.stream.write(mark)
        self.stream.flush()

    def startTest(self, test):
        super().startTest(test)
        if self.showAll:
            self.stream.write(self.getDescription(test))
            self.stream.write(" ... ")
            self.stream.flush()
            self._line_open = True

    def addSuccess(self, test):
        super().addSuccess(test)
        self._status(test, "ok", '.')

    def addError(self, test, err):
        super().addError(test, err)
        self._status(test, "ERROR", 'E')

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._status(test, "FAIL", 'F')

    def addSubTest(self, test, subtest, err):
        if err is not None:
            if issubclass(err[0], subtest.failureException):
                self._status(subtest, "FAIL", 'F')
            else:
                self._status(subtest, "ERROR", 'E')
        super().addSubTest(test, subtest, err)

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self._status(test, "skipped {0!r}".format(reason), 's')

    def addExpectedFailure(self, test, err):
        super().addExpectedFailure(test, err)
        self._status(test, "expected failure", 'x')

    def addUnexpectedSuccess(self, test):
        super().addUnexpectedSuccess(test)
        self._status(test, "unexpected success", 'u')

    def printErrors(self):
        if self.dots or self.showAll:
            self.stream.writeln()
            self.stream.flush()
        self.printErrorList('ERROR', self.errors)
        self.printErrorList('FAIL', self.failures)
        unexpected = getattr(self, 'unexpectedSuccesses', ())
        if unexpected:
            self.stream.writeln(self.separator1)
            for test in unexpected:
                self.stream.writeln("UNEXPECTED SUCCESS: %s"
                                    % self.getDescription(test))
            self.stream.flush()

    def printErrorList(self, flavour, errors):
        for test, text in errors:
            self.stream.writeln(self.separator1)
            self.stream.writeln("%s: %s" % (flavour, self.getDescription(test)))
            self.stream.writeln(self.separator2)
            self.stream.writeln("%s" % text)
            self.stream.flush()


class TextTestRunner(object):
    """Runs a test with a TextTestResult (or resultclass) writing to
    stream (sys.stderr by default), then writes the summary: the error
    report, 'Ran N tests in X.XXXs' and OK, FAILED or NO TESTS RAN."""

    resultclass = TextTestResult

    def __init__(self, stream=None, descriptions=True, verbosity=1,
                 failfast=False, buffer=False, resultclass=None, warnings=None,
                 *, tb_locals=False, durations=None):
        if stream is None:
            stream = sys.stderr
        self.stream = _LineWriter(stream)
        self.descriptions = descriptions
        self.verbosity = verbosity
        self.failfast = failfast
        self.buffer = buffer
        self.tb_locals = tb_locals
        self.durations = durations
        if warnings is None and not sys.warnoptions:
            # Show each warning once per place during the run, even those
            # (like DeprecationWarning) hidden by default, unless -W said
            # otherwise.
            warnings = 'default'
        self.warnings = warnings
        if resultclass is not None:
            self.resultclass = resultclass

    def _makeResult(self):
        try:
            return self.resultclass(self.stream, self.descriptions,
                                    self.verbosity, durations=self.durations)
        except TypeError:
            # A result class from before durations existed.
            return self.resultclass(self.stream, self.descriptions,
                                    self.verbosity)

    def run(self, test):
        """Run test and report; return the result."""
        outcome = self._makeResult()
        registerResult(outcome)
        outcome.failfast = self.failfast
        outcome.buffer = self.buffer
        outcome.tb_locals = self.tb_locals
        with warnings.catch_warnings():
            if self.warnings:
                warnings.simplefilter(self.warnings)
            began = time.perf_counter()
            start_run = getattr(outcome, 'startTestRun', None)
            if start_run is not None:
                start_run()
            try:
                test(outcome)
            finally:
                stop_run = getattr(outcome, 'stopTestRun', None)
                if stop_run is not None:
                    stop_run()
            elapsed = time.perf_counter() - began
        outcome.printErrors()
        if self.durations is not None:
            self._write_durations(outcome)
        if hasattr(outcome, 'separator2'):
            self.stream.writeln(outcome.separator2)
        self._write_summary(outcome, elapsed)
        return outcome

    def _write_summary(self, outcome, elapsed):
        count = outcome.testsRun
        self.stream.writeln("Ran %d test%s in %.3fs"
                            % (count, "" if count == 1 else "s", elapsed))
        self.stream.writeln()
        try:
            expected, unexpected, skipped = (
                len(outcome.expectedFailures), len(outcome.unexpectedSuccesses),
                len(outcome.skipped))
        except AttributeError:
            expected = unexpected = skipped = 0
        details = []
        if not outcome.wasSuccessful():
            self.stream.write("FAILED")
            if outcome.failures:
                details.append("failures=%d" % len(outcome.failures))
            if outcome.errors:
                details.append("errors=%d" % len(outcome.errors))
        elif count == 0 and not skipped:
            self.stream.write("NO TESTS RAN")
        else:
            self.stream.write("OK")
        for label, number in (("skipped", skipped),
                              ("expected failures", expected),
                              ("unexpected successes", unexpected)):
            if number:
                details.append("%s=%d" % (label, number))
        if details:
            self.stream.writeln(" (%s)" % (", ".join(details),))
        else:
            self.stream.write("\n")
        self.stream.flush()

    def _write_durations(self, outcome):
        timings = getattr(outcome, 'collectedDurations', None)
        if not timings:
            return
        slowest = sorted(timings, key=lambda entry: entry[1], reverse=True)
        if self.durations > 0:
            slowest = slowest[:self.durations]
        self.stream.writeln("Slowest test durations")
        if hasattr(outcome, 'separator2'):
            self.stream.writeln(outcome.separator2)
        hid_some = False
        for name, seconds in slowest:
            if self.verbosity < 2 and seconds < 0.001:
                hid_some = True
                continue
            self.stream.writeln("%-10s %s" % ("%.3fs" % seconds, name))
        if hid_some:
            self.stream.writeln("\n(durations < 0.001s were hidden; "
                                "use -v to show these durations)")
        else:
            self.stream.writeln("")


# -- Control-C

_stoppable = weakref.WeakKeyDictionary()
_installed = None


class _StopOnInterrupt(object):
    """SIGINT handler: the first signal asks every registered result to
    stop; a later one (or one after the handler was replaced) goes to
    the handler that was there before."""

    def __init__(self, previous):
        if previous == signal.SIG_DFL:
            previous = signal.default_int_handler
        elif previous == signal.SIG_IGN:
            previous = _ignore_signal
        elif not callable(previous):
            raise TypeError("expected SIGINT signal handler to be "
                            "signal.SIG_IGN, signal.SIG_DFL, or a "
                            "callable object")
        self.previous = previous
        self.interrupted = False

    def __call__(self, signum, frame):
        if signal.getsignal(signal.SIGINT) is not self or self.interrupted:
            self.previous(signum, frame)
            return
        self.interrupted = True
        for outcome in list(_stoppable.keys()):
            outcome.stop()


def _ignore_signal(signum, frame):
    pass


def registerResult(result):
    """Stop result at the first Control-C while the handler is installed."""
    _stoppable[result] = 1


def removeResult(result):
    """Forget result; True when it was registered."""
    return _stoppable.pop(result, None) is not None


def installHandler():
    """Install the Control-C handler that stops registered results."""
    global _installed
    if _installed is None:
        _installed = _StopOnInterrupt(signal.getsignal(signal.SIGINT))
        signal.signal(signal.SIGINT, _installed)


def removeHandler(method=None):
    """Put back the SIGINT handler that was there before installHandler.
    Given a function, return it wrapped so that the handler is removed
    only while it runs."""
    if method is not None:
        def without_handler(*args, **kwargs):
            current = signal.getsignal(signal.SIGINT)
            removeHandler()
            try:
                return method(*args, **kwargs)
            finally:
                signal.signal(signal.SIGINT, current)
        for attr in ('__module__', '__name__', '__qualname__', '__doc__'):
            setattr(without_handler, attr, getattr(method, attr, None))
        without_handler.__wrapped__ = method
        return without_handler
    if _installed is not None:
        signal.signal(signal.SIGINT, _installed.previous)
    return None
