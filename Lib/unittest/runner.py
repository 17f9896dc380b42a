"""TextTestRunner and TextTestResult: run tests and report on a text
stream; also the Control-C handling that main's -c option installs."""

# Layout: TextTestResult adds progress output to TestResult in one of two
# styles chosen by verbosity: a mark per outcome ('.', 'F', 'E', 's', 'x',
# 'u'), or a "description ... outcome" line per test; showAll and dots
# read and set the style as flags.  At the end it writes each problem as
# a block framed by its separator lines.  TextTestRunner makes such a
# result, runs the test with it under the run's warnings action and
# writes the summary; the stream both write to is a _TextOut, which adds
# writeln.  Last, the Control-C handling: results registered here are
# asked to stop at the first Control-C; a second one interrupts.

import contextlib
import functools
import inspect
import signal
import sys
import time
import warnings
import weakref

from . import result

__all__ = ['TextTestResult', 'TextTestRunner', 'installHandler',
           'removeHandler', 'registerResult', 'removeResult']


class _TextOut(object):
    """A text stream with writeln added; every other attribute is the
    wrapped stream's own."""

    def __init__(self, target):
        vars(self)['_target'] = target

    def __getattr__(self, name):
        # Reached only for names this object lacks.  A copy made without
        # __init__ has no target yet: it has none of these names either.
        target = vars(self).get('_target')
        if target is None:
            raise AttributeError(name)
        return getattr(target, name)

    def writeln(self, text=None):
        self.write('%s\n' % ('' if text is None else text))


# Progress styles of a TextTestResult.
_LINES = 'lines'
_MARKS = 'marks'


class TextTestResult(result.TestResult):
    """A TestResult that reports progress and problems on stream."""

    separator1 = '=' * 70
    separator2 = '-' * 70

    def __init__(self, stream, descriptions, verbosity, *, durations=None):
        super().__init__(stream, descriptions, verbosity)
        self.stream = stream
        self.descriptions = descriptions
        self.durations = durations
        # How progress is shown: a line per test (verbosity 2 and up), a
        # mark per test (verbosity 1), or not at all.
        self._progress = (_LINES if verbosity > 1 else
                          _MARKS if verbosity == 1 else None)
        self._line_open = False     # a test's line awaits its outcome

    # The progress style as two flags, for code that reads or sets them.

    @property
    def showAll(self):
        return getattr(self, '_progress', None) is _LINES

    @showAll.setter
    def showAll(self, on):
        self._switch_progress(_LINES, on)

    @property
    def dots(self):
        return getattr(self, '_progress', None) is _MARKS

    @dots.setter
    def dots(self, on):
        self._switch_progress(_MARKS, on)

    def _switch_progress(self, style, on):
        if on:
            self._progress = style
        elif getattr(self, '_progress', None) is style:
            self._progress = None

    def getDescription(self, test):
        """str(test), followed on a new line by its short description when
        descriptions are wanted and it has one."""
        text = str(test)
        if self.descriptions:
            summary = test.shortDescription()
            if summary:
                text = '%s\n%s' % (text, summary)
        return text

    def _outcome(self, test, word, mark, nested=False):
        # One outcome: its mark, or its word at the end of the test's
        # line.  A subtest (nested), or a test whose line another outcome
        # has already ended, first gets a line of its own.
        out = self.stream
        if self._progress is _MARKS:
            out.write(mark)
        elif self._progress is _LINES:
            if nested or not self._line_open:
                out.write('%s%s%s ... ' % ('\n' if self._line_open else '',
                                           '  ' if nested else '',
                                           self.getDescription(test)))
            out.writeln(word)
            self._line_open = False
        out.flush()

    def startTest(self, test):
        super().startTest(test)
        if self._progress is _LINES:
            self.stream.write('%s ... ' % self.getDescription(test))
            self.stream.flush()
            self._line_open = True

    def addSuccess(self, test):
        super().addSuccess(test)
        self._outcome(test, "ok", '.')

    def addError(self, test, err):
        super().addError(test, err)
        self._outcome(test, "ERROR", 'E')

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._outcome(test, "FAIL", 'F')

    def addSubTest(self, test, subtest, err):
        if err is not None:
            failed = issubclass(err[0], subtest.failureException)
            self._outcome(subtest, "FAIL" if failed else "ERROR",
                          'F' if failed else 'E', nested=True)
        super().addSubTest(test, subtest, err)

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self._outcome(test, "skipped {0!r}".format(reason), 's')

    def addExpectedFailure(self, test, err):
        super().addExpectedFailure(test, err)
        self._outcome(test, "expected failure", 'x')

    def addUnexpectedSuccess(self, test):
        super().addUnexpectedSuccess(test)
        self._outcome(test, "unexpected success", 'u')

    # -- the report at the end

    def printErrors(self):
        if self._progress is not None:
            # End the line of marks, or leave a gap after the last line.
            self.stream.writeln()
            self.stream.flush()
        for flavour, collected in (('ERROR', self.errors),
                                   ('FAIL', self.failures)):
            self.printErrorList(flavour, collected)
        if self.unexpectedSuccesses:
            self._put_block([self.separator1] + [
                "UNEXPECTED SUCCESS: %s" % self.getDescription(test)
                for test in self.unexpectedSuccesses])

    def printErrorList(self, flavour, errors):
        for test, text in errors:
            self._put_block([self.separator1,
                             "%s: %s" % (flavour, self.getDescription(test)),
                             self.separator2, text])

    def _put_block(self, lines):
        # Written at once, each line ended.
        self.stream.write(''.join('%s\n' % line for line in lines))
        self.stream.flush()


class TextTestRunner(object):
    """Runs a test with a TextTestResult (or resultclass) writing to
    stream (sys.stderr by default), then writes the summary: the error
    report, 'Ran N tests in X.XXXs' and OK, FAILED or NO TESTS RAN."""

    resultclass = TextTestResult

    def __init__(self, stream=None, descriptions=True, verbosity=1,
                 failfast=False, buffer=False, resultclass=None, warnings=None,
                 *, tb_locals=False, durations=None):
        self.stream = _TextOut(sys.stderr if stream is None else stream)
        self.descriptions = descriptions
        self.verbosity = verbosity
        self.failfast = failfast
        self.buffer = buffer
        self.tb_locals = tb_locals
        self.durations = durations
        self.warnings = _warning_action(warnings)
        if resultclass is not None:
            self.resultclass = resultclass

    def _makeResult(self):
        extra = {}
        if _takes_keyword(self.resultclass, 'durations'):
            extra['durations'] = self.durations
        return self.resultclass(self.stream, self.descriptions,
                                self.verbosity, **extra)

    def run(self, test):
        """Run test and report; return the result."""
        outcome = self._makeResult()
        registerResult(outcome)
        outcome.failfast = self.failfast
        outcome.buffer = self.buffer
        outcome.tb_locals = self.tb_locals
        with _warnings_during_run(self.warnings):
            started = time.perf_counter()
            outcome.startTestRun()
            try:
                test(outcome)
            finally:
                outcome.stopTestRun()
            elapsed = time.perf_counter() - started
        outcome.printErrors()
        if self.durations is not None:
            self._write_durations(outcome)
        write = self.stream.writeln
        separator = getattr(outcome, 'separator2', None)
        if separator is not None:
            write(separator)
        count = outcome.testsRun
        write("Ran %d test%s in %.3fs" % (count, "s" * (count != 1), elapsed))
        write()
        write(_verdict(outcome))
        self.stream.flush()
        return outcome

    def _write_durations(self, outcome):
        timings = getattr(outcome, 'collectedDurations', None)
        if not timings:
            return
        ranked = sorted(timings, key=lambda timing: -timing[1])
        if self.durations > 0:
            del ranked[self.durations:]
        shown = [(name, seconds) for name, seconds in ranked
                 if self.verbosity >= 2 or seconds >= 0.001]
        lines = ["Slowest test durations"]
        separator = getattr(outcome, 'separator2', None)
        if separator is not None:
            lines.append(separator)
        lines.extend(("%.3fs" % seconds).ljust(10) + " " + name
                     for name, seconds in shown)
        if len(shown) < len(ranked):
            lines.append("\n(durations < 0.001s were hidden; "
                         "use -v to show these durations)")
        else:
            lines.append("")
        for line in lines:
            self.stream.writeln(line)


def _warning_action(requested):
    # The warnings action a test run applies (TestProgram uses this too).
    # Tests should see the warnings that Python hides outside of them,
    # DeprecationWarning first of all, so without a request the run uses
    # 'default' (each warning once per place).  Warning options given to
    # the interpreter (-W) count as a request: then None is kept, and the
    # run leaves the filters as the options made them.
    if requested is None and not sys.warnoptions:
        return 'default'
    return requested


@contextlib.contextmanager
def _warnings_during_run(action):
    # The run's action is put in front of the filters, and the filters the
    # caller had come back afterwards.
    with warnings.catch_warnings():
        if action:
            warnings.simplefilter(action)
        yield


def _takes_keyword(factory, name):
    # Whether factory(..., name=...) is accepted: result classes written
    # before durations existed take only the three positional arguments.
    try:
        parameters = inspect.signature(factory).parameters.values()
    except (TypeError, ValueError):
        return True
    return any(parameter.name == name or
               parameter.kind is inspect.Parameter.VAR_KEYWORD
               for parameter in parameters)


_VERDICT_COUNTS = (('failures', 'failures'), ('errors', 'errors'),
                   ('skipped', 'skipped'),
                   ('expected failures', 'expectedFailures'),
                   ('unexpected successes', 'unexpectedSuccesses'))


def _verdict(outcome):
    """The last line of the summary: FAILED, OK or NO TESTS RAN, with the
    counts that are not zero in brackets (failures and errors are given
    only with FAILED)."""
    counts = [(label, len(getattr(outcome, attr, ())))
              for label, attr in _VERDICT_COUNTS]
    if not outcome.wasSuccessful():
        word = "FAILED"
    else:
        counts = counts[2:]
        skipped = counts[0][1]
        word = "NO TESTS RAN" if outcome.testsRun == 0 and not skipped else "OK"
    listed = ", ".join("%s=%d" % (label, number)
                       for label, number in counts if number)
    return "%s (%s)" % (word, listed) if listed else word


# -- Control-C

class _Interrupts(object):
    """The Control-C state: the results to stop, and while the handler
    is installed the handler itself and the one it replaced, as
    signal.getsignal gave it (SIG_DFL and SIG_IGN included)."""

    def __init__(self):
        self.results = weakref.WeakSet()
        self.handler = None
        self.replaced = None


_interrupts = _Interrupts()


class _StopOnInterrupt(object):
    """SIGINT handler: the first signal asks every registered result to
    stop; a later one (or one arriving after this handler was replaced)
    is handled as the replaced handler would."""

    def __init__(self, replaced):
        if replaced == signal.SIG_DFL:
            self.fallback = signal.default_int_handler
        elif replaced == signal.SIG_IGN:
            self.fallback = None
        elif callable(replaced):
            self.fallback = replaced
        else:
            raise TypeError("expected SIGINT signal handler to be "
                            "signal.SIG_IGN, signal.SIG_DFL, or a "
                            "callable object")
        self.seen = False

    def __call__(self, signum, frame):
        if self.seen or signal.getsignal(signal.SIGINT) is not self:
            if self.fallback is not None:
                self.fallback(signum, frame)
            return
        self.seen = True
        for registered in list(_interrupts.results):
            registered.stop()


def registerResult(result):
    """Stop result at the first Control-C while the handler is installed."""
    _interrupts.results.add(result)


def removeResult(result):
    """Forget result; True when it was registered."""
    known = result in _interrupts.results
    _interrupts.results.discard(result)
    return known


def installHandler():
    """Install the Control-C handler that stops registered results."""
    if _interrupts.handler is None:
        replaced = signal.getsignal(signal.SIGINT)
        _interrupts.handler = _StopOnInterrupt(replaced)
        _interrupts.replaced = replaced
        signal.signal(signal.SIGINT, _interrupts.handler)


def removeHandler(method=None):
    """Put back the SIGINT handler that was there before installHandler.
    Given a function, return it wrapped so that the handler is removed
    only while it runs."""
    if method is None:
        if _interrupts.handler is not None:
            signal.signal(signal.SIGINT, _interrupts.replaced)
            _interrupts.handler = _interrupts.replaced = None
        return None

    @functools.wraps(method)
    def handler_removed(*args, **kwargs):
        state = (_interrupts.handler, _interrupts.replaced,
                 signal.getsignal(signal.SIGINT))
        removeHandler()
        try:
            return method(*args, **kwargs)
        finally:
            _interrupts.handler, _interrupts.replaced, current = state
            signal.signal(signal.SIGINT, current)
    return handler_removed
