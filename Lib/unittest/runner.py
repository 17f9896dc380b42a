"""TextTestRunner and TextTestResult: run tests and report on a text
stream; also the Control-C handling that main's -c option installs."""

# Layout: TextTestResult adds progress output to TestResult: one mark per
# test ('.', 'F', 'E', 's', 'x', 'u'), or one "description ... status"
# line per test when verbose, and the error report at the end.
# TextTestRunner makes such a result, runs the test with it and writes the
# summary; the stream both write to is a _TextOut, which adds writeln.
# At the end, the Control-C handling: results registered here are asked
# to stop at the first Control-C; a second one interrupts.

import functools
import inspect
import signal
import sys
import time
import warnings
import weakref

from . import case, result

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
        # Dots: the mark.  Verbose: word ends the test's open line; a
        # subtest, or a test whose line was already ended, first gets a
        # line of its own (a subtest's indented).
        if self.dots:
            self.stream.write(mark)
        elif self.showAll:
            is_subtest = isinstance(test, case._SubCase)
            if is_subtest or not self._line_open:
                self.stream.write('%s%s%s ... ' % (
                    '\n' if self._line_open else '',
                    '  ' if is_subtest else '',
                    self.getDescription(test)))
            self.stream.writeln(word)
            self._line_open = False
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
        if self.unexpectedSuccesses:
            self.stream.writeln(self.separator1)
            for test in self.unexpectedSuccesses:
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
        self.stream = _TextOut(sys.stderr if stream is None else stream)
        self.descriptions = descriptions
        self.verbosity = verbosity
        self.failfast = failfast
        self.buffer = buffer
        self.tb_locals = tb_locals
        self.durations = durations
        # With no choice made here or by -W, the run shows every warning
        # once per place, DeprecationWarning included.
        if warnings is None and not sys.warnoptions:
            warnings = 'default'
        self.warnings = warnings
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
        with warnings.catch_warnings():
            if self.warnings:
                warnings.simplefilter(self.warnings)
            clock = time.perf_counter()
            outcome.startTestRun()
            try:
                test(outcome)
            finally:
                outcome.stopTestRun()
            clock = time.perf_counter() - clock
        outcome.printErrors()
        if self.durations is not None:
            self._write_durations(outcome)
        write = self.stream.writeln
        separator = getattr(outcome, 'separator2', None)
        if separator is not None:
            write(separator)
        count = outcome.testsRun
        write("Ran %d test%s in %.3fs" % (count, "s" * (count != 1), clock))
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
