"""TextTestRunner and TextTestResult: run tests and report on a text
stream; also the Control-C handling that main's -c option installs."""

# Layout: TextTestResult adds progress output to TestResult through one
# of two small writers chosen by verbosity: _MarkProgress (a mark per
# outcome: '.', 'F', 'E', 's', 'x', 'u') or _LineProgress (a
# "description ... outcome" line per test); showAll and dots read and set
# the writer as flags.  At the end it writes each problem as a block
# framed by its separator lines.  TextTestRunner makes such a result,
# hands it the run settings, runs the test under the run's warnings
# action and writes the summary; the stream both write to is a _TextOut,
# which adds writeln.  Last, the Control-C handling: one _Interrupts
# object holds the registered results and, while installed, is itself
# the SIGINT handler; it stops them at the first Control-C and treats a
# later one as the handler it replaced would.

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

    __slots__ = ('_target',)

    def __init__(self, target):
        self._target = target

    def __getattr__(self, name):
        # The target is read through its slot directly: on an instance
        # whose slot was never filled that raises AttributeError here,
        # instead of coming back to __getattr__.
        return getattr(_TextOut._target.__get__(self), name)

    def writeln(self, text=None):
        self.write('%s\n' % ('' if text is None else text))


class _MarkProgress(object):
    """Progress as one mark per outcome, all on one line."""

    def test_started(self, result, test):
        pass

    def outcome(self, result, test, word, mark, nested):
        result.stream.write(mark)


class _LineProgress(object):
    """Progress as "description ... outcome" lines.  A test's line is
    begun when it starts and ended by its first outcome; a subtest's
    outcome, or any later one, gets an indented line of its own."""

    def __init__(self):
        self.line_open = False

    def test_started(self, result, test):
        result.stream.write('%s ... ' % result.getDescription(test))
        result.stream.flush()
        self.line_open = True

    def outcome(self, result, test, word, mark, nested):
        out = result.stream
        if nested or not self.line_open:
            if self.line_open:
                out.write('\n')
            out.write('%s%s ... ' % ('  ' if nested else '',
                                     result.getDescription(test)))
        out.write('%s\n' % word)
        self.line_open = False


class TextTestResult(result.TestResult):
    """A TestResult that reports progress and problems on stream."""

    separator1 = '=' * 70
    separator2 = '-' * 70

    def __init__(self, stream, descriptions, verbosity, *, durations=None):
        super().__init__(stream, descriptions, verbosity)
        self.stream = stream
        self.descriptions = descriptions
        self.durations = durations
        # A line per test from verbosity 2, a mark per test at 1, else
        # no progress at all.
        self._progress = None
        if verbosity > 1:
            self._progress = _LineProgress()
        elif verbosity == 1:
            self._progress = _MarkProgress()

    def getDescription(self, test):
        """str(test), followed on a new line by its short description when
        descriptions are wanted and it has one."""
        shown = str(test)
        summary = test.shortDescription() if self.descriptions else None
        return '%s\n%s' % (shown, summary) if summary else shown

    # -- the report at the end

    def printErrors(self):
        if self._progress is not None:
            # End the line of marks, or leave a gap after the last line.
            self.stream.writeln()
            self.stream.flush()
        self.printErrorList('ERROR', self.errors)
        self.printErrorList('FAIL', self.failures)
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

    # -- progress: the outcomes, each shown as it is recorded

    def _show(self, test, word, mark, nested=False):
        progress = getattr(self, '_progress', None)
        if progress is not None:
            progress.outcome(self, test, word, mark, nested)
        self.stream.flush()

    def addUnexpectedSuccess(self, test):
        super().addUnexpectedSuccess(test)
        self._show(test, "unexpected success", 'u')

    def addExpectedFailure(self, test, err):
        super().addExpectedFailure(test, err)
        self._show(test, "expected failure", 'x')

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self._show(test, "skipped %r" % (reason,), 's')

    def addSubTest(self, test, subtest, err):
        if err is not None:
            if issubclass(err[0], subtest.failureException):
                self._show(subtest, "FAIL", 'F', nested=True)
            else:
                self._show(subtest, "ERROR", 'E', nested=True)
        super().addSubTest(test, subtest, err)

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._show(test, "FAIL", 'F')

    def addError(self, test, err):
        super().addError(test, err)
        self._show(test, "ERROR", 'E')

    def addSuccess(self, test):
        super().addSuccess(test)
        self._show(test, "ok", '.')

    def startTest(self, test):
        super().startTest(test)
        progress = getattr(self, '_progress', None)
        if progress is not None:
            progress.test_started(self, test)

    # -- the progress style as two flags, for code that reads or sets them

    @property
    def showAll(self):
        return isinstance(getattr(self, '_progress', None), _LineProgress)

    @showAll.setter
    def showAll(self, on):
        self._set_style(_LineProgress, on)

    @property
    def dots(self):
        return isinstance(getattr(self, '_progress', None), _MarkProgress)

    @dots.setter
    def dots(self, on):
        self._set_style(_MarkProgress, on)

    def _set_style(self, style, on):
        current = getattr(self, '_progress', None)
        if on and not isinstance(current, style):
            self._progress = style()
        elif not on and isinstance(current, style):
            self._progress = None


class TextTestRunner(object):
    """Runs a test with a TextTestResult (or resultclass) writing to
    stream (sys.stderr by default), then writes the summary: the error
    report, 'Ran N tests in X.XXXs' and OK, FAILED or NO TESTS RAN."""

    resultclass = TextTestResult

    def __init__(self, stream=None, descriptions=True, verbosity=1,
                 failfast=False, buffer=False, resultclass=None, warnings=None,
                 *, tb_locals=False, durations=None):
        if resultclass is not None:
            self.resultclass = resultclass
        # What the report looks like.
        self.stream = _TextOut(sys.stderr if stream is None else stream)
        self.verbosity = verbosity
        self.descriptions = descriptions
        self.durations = durations
        # How the tests run: settings handed to each result it makes, and
        # the warnings action of the run.
        self.tb_locals = tb_locals
        self.buffer = buffer
        self.failfast = failfast
        self.warnings = _warning_action(warnings)

    def _makeResult(self):
        extra = {}
        if _takes_keyword(self.resultclass, 'durations'):
            extra['durations'] = self.durations
        return self.resultclass(self.stream, self.descriptions,
                                self.verbosity, **extra)

    def run(self, test):
        """Run test and report; return the result."""
        outcome = self._makeResult()
        for setting in _HANDED_TO_RESULT:
            setattr(outcome, setting, getattr(self, setting))
        registerResult(outcome)
        with _warnings_during_run(self.warnings):
            elapsed = _timed(test, outcome)
        outcome.printErrors()
        if self.durations is not None:
            self._write_durations(outcome)
        self._write_summary(outcome, elapsed)
        return outcome

    def _write_summary(self, outcome, elapsed):
        count = outcome.testsRun
        lines = ["Ran %d test%s in %.3fs" % (count, "s" * (count != 1), elapsed),
                 "", _verdict(outcome)]
        separator = getattr(outcome, 'separator2', None)
        if separator is not None:
            lines.insert(0, separator)
        for line in lines:
            self.stream.writeln(line)
        self.stream.flush()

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


# The runner settings each result of a run takes on.
_HANDED_TO_RESULT = ('tb_locals', 'buffer', 'failfast')


def _timed(test, outcome):
    # Seconds taken by the whole run of test, from startTestRun to
    # stopTestRun.
    started = time.perf_counter()
    outcome.startTestRun()
    try:
        test(outcome)
    finally:
        outcome.stopTestRun()
    return time.perf_counter() - started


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
    """The Control-C state.  While installed, on_signal is the SIGINT
    handler: the first signal asks every registered result to stop, and
    each later one (and one reaching it through a handler that replaced
    it) gets what the handler it replaced would have done."""

    def __init__(self):
        self.results = weakref.WeakSet()
        self.installed = None       # on_signal, as given to signal.signal
        self.previous = None        # what signal.getsignal gave before
        self.stops_asked = False

    def install(self):
        self.previous = signal.getsignal(signal.SIGINT)
        self.stops_asked = False
        self.installed = self.on_signal
        signal.signal(signal.SIGINT, self.installed)

    def uninstall(self):
        signal.signal(signal.SIGINT, self.previous)
        self.installed = self.previous = None

    def on_signal(self, signum, frame):
        # Code under test may put its own handler in and have it call
        # this one: then the signal is not for the tests to stop on.
        delegated = signal.getsignal(signal.SIGINT) != self.installed
        if not (self.stops_asked or delegated):
            self.stops_asked = True
            for registered in list(self.results):
                registered.stop()
            return
        previous = self.previous
        if previous is signal.SIG_IGN:
            return
        if callable(previous):
            previous(signum, frame)
        else:
            # SIG_DFL, or a handler not set from Python (getsignal gives
            # None): Control-C interrupts, as it does by default.
            signal.default_int_handler(signum, frame)


_interrupts = _Interrupts()


def installHandler():
    """Install the Control-C handler that stops registered results."""
    if _interrupts.installed is None:
        _interrupts.install()


def removeHandler(method=None):
    """Put back the SIGINT handler that was there before installHandler.
    Given a function, return it wrapped so that the handler is removed
    only while it runs."""
    if method is None:
        if _interrupts.installed is not None:
            _interrupts.uninstall()
        return None

    @functools.wraps(method)
    def handler_removed(*args, **kwargs):
        saved = (_interrupts.installed, _interrupts.previous,
                 _interrupts.stops_asked)
        current = signal.getsignal(signal.SIGINT)
        removeHandler()
        try:
            return method(*args, **kwargs)
        finally:
            (_interrupts.installed, _interrupts.previous,
             _interrupts.stops_asked) = saved
            signal.signal(signal.SIGINT, current)
    return handler_removed


def registerResult(result):
    """Stop result at the first Control-C while the handler is installed."""
    _interrupts.results.add(result)


def removeResult(result):
    """Forget result; True when it was registered."""
    known = result in _interrupts.results
    _interrupts.results.discard(result)
    return known
