"""unittest.main: load the tests of a module, run them, exit with the outcome."""

import sys

from . import loader, runner

__unittest = True

_NO_TESTS_EXITCODE = 5

USAGE = """\
usage: %(prog)s [-h] [-v] [-q] [-f] [-b] [-k TESTNAMEPATTERNS] [tests ...]

positional arguments:
  tests                 a list of any number of test modules, classes and test
                        methods.

options:
  -h, --help            show this help message and exit
  -v, --verbose         Verbose output
  -q, --quiet           Quiet output
  -f, --failfast        Stop on first fail or error
  -b, --buffer          Buffer stdout and stderr during tests
  -k TESTNAMEPATTERNS   Only run tests which match the given substring
"""

DISCOVER_USAGE = """\
usage: %(prog)s discover [-h] [-v] [-q] [-f] [-b] [-k TESTNAMEPATTERNS]
                         [-s START] [-p PATTERN] [-t TOP]

options:
  -h, --help            show this help message and exit
  -v, --verbose         Verbose output
  -q, --quiet           Quiet output
  -f, --failfast        Stop on first fail or error
  -b, --buffer          Buffer stdout and stderr during tests
  -k TESTNAMEPATTERNS   Only run tests which match the given substring
  -s, --start-directory START
                        Directory to start discovery ('.' default)
  -p, --pattern PATTERN
                        Pattern to match tests ('test*.py' default)
  -t, --top-level-directory TOP
                        Top level directory of project (defaults to start
                        directory)
"""


def _convert_select_pattern(pattern):
    # -k PATTERN: a pattern without "*" matches as a substring.
    if "*" not in pattern:
        pattern = "*%s*" % pattern
    return pattern


class TestProgram:
    """Runs the tests of a module (by default __main__) from the command line.

    After the run, result holds the TestResult; with exit true the program
    ends through sys.exit: 0 on success, 1 on failure, 5 when no test ran.

    With argv[1] "discover" (or module=None and no test names) the tests
    are found by TestLoader.discover from the arguments that follow.
    """

    module = None
    verbosity = 1
    failfast = catchbreak = buffer = progName = warnings = testNamePatterns = None

    def __init__(self, module='__main__', defaultTest=None, argv=None,
                 testRunner=None, testLoader=loader.defaultTestLoader,
                 exit=True, verbosity=1, failfast=None, catchbreak=None,
                 buffer=None, warnings=None, *, tb_locals=False, durations=None):
        if isinstance(module, str):
            self.module = __import__(module)
            for part in module.split('.')[1:]:
                self.module = getattr(self.module, part)
        else:
            self.module = module
        if argv is None:
            argv = sys.argv

        self.exit = exit
        self.failfast = failfast
        self.catchbreak = catchbreak
        self.verbosity = verbosity
        self.buffer = buffer
        self.tb_locals = tb_locals
        self.durations = durations
        self.warnings = warnings
        self.defaultTest = defaultTest
        self.testRunner = testRunner
        self.testLoader = testLoader
        self.progName = 'python -m unittest' if not argv else argv[0]
        self.parseArgs(argv)
        self.runTests()

    def usageExit(self, msg=None, usage=None):
        if msg:
            print(msg)
        print((USAGE if usage is None else usage) % {'prog': self.progName})
        sys.exit(2)

    def _common_option(self, arg, args):
        """Apply one of the options shared by both command forms; false
        when arg is not one of them."""
        if arg in ('-v', '--verbose'):
            self.verbosity = 2
        elif arg in ('-q', '--quiet'):
            self.verbosity = 0
        elif arg in ('-f', '--failfast'):
            self.failfast = True
        elif arg in ('-b', '--buffer'):
            self.buffer = True
        elif arg in ('-c', '--catch'):
            self.catchbreak = True
        elif arg == '--locals':
            self.tb_locals = True
        elif arg.startswith('-k'):
            pattern = arg[2:] or (args.pop(0) if args else None)
            if pattern is None:
                self.usageExit("argument -k: expected one argument")
            if self.testNamePatterns is None:
                self.testNamePatterns = []
            self.testNamePatterns.append(_convert_select_pattern(pattern))
        else:
            return False
        return True

    def parseArgs(self, argv):
        if len(argv) > 1 and argv[1].lower() == 'discover':
            self._do_discovery(argv[2:])
            return
        names = []
        args = list(argv[1:])
        while args:
            arg = args.pop(0)
            if arg in ('-h', '--help'):
                self.usageExit()
            elif self._common_option(arg, args):
                pass
            elif arg.startswith('-'):
                self.usageExit("unrecognized arguments: %s" % arg)
            else:
                names.append(arg)
        if not names and self.module is None and self.defaultTest is None:
            # no module to take tests from: discover them from here
            self._do_discovery([])
            return
        if names:
            self.testNames = names
        elif self.defaultTest is None:
            self.testNames = None
        elif isinstance(self.defaultTest, str):
            self.testNames = (self.defaultTest,)
        else:
            self.testNames = list(self.defaultTest)
        self.createTests()

    def _do_discovery(self, argv):
        """Parse the arguments of the discover command and find the tests:
        [-s START] [-p PATTERN] [-t TOP], or up to three positional values
        in that order, besides the common options."""
        self.start = '.'
        self.pattern = 'test*.py'
        self.top = None
        positional = []
        args = list(argv)
        while args:
            arg = args.pop(0)
            if arg in ('-h', '--help'):
                self.usageExit(usage=DISCOVER_USAGE)
            elif arg in ('-s', '--start-directory', '-p', '--pattern',
                         '-t', '--top-level-directory'):
                if not args:
                    self.usageExit('argument %s: expected one argument' % arg,
                                   usage=DISCOVER_USAGE)
                value = args.pop(0)
                if arg in ('-s', '--start-directory'):
                    self.start = value
                elif arg in ('-p', '--pattern'):
                    self.pattern = value
                else:
                    self.top = value
            elif not self._common_option(arg, args):
                if arg.startswith('-'):
                    self.usageExit('unrecognized arguments: %s' % arg,
                                   usage=DISCOVER_USAGE)
                positional.append(arg)
        if len(positional) > 3:
            self.usageExit('unrecognized arguments: %s' % positional[3],
                           usage=DISCOVER_USAGE)
        for attr, value in zip(('start', 'pattern', 'top'), positional):
            setattr(self, attr, value)
        self.createTests(from_discovery=True)

    def createTests(self, from_discovery=False, Loader=None):
        if from_discovery:
            loader = self.testLoader if Loader is None else Loader()
            if self.testNamePatterns:
                loader.testNamePatterns = self.testNamePatterns
            self.test = loader.discover(self.start, self.pattern, self.top)
            return
        if self.testNamePatterns:
            self.testLoader.testNamePatterns = self.testNamePatterns
        if self.testNames is None:
            self.test = self.testLoader.loadTestsFromModule(self.module)
        else:
            self.test = self.testLoader.loadTestsFromNames(self.testNames, self.module)

    def runTests(self):
        if self.testRunner is None:
            self.testRunner = runner.TextTestRunner
        if isinstance(self.testRunner, type):
            try:
                testRunner = self.testRunner(verbosity=self.verbosity,
                                             failfast=self.failfast,
                                             buffer=self.buffer,
                                             warnings=self.warnings,
                                             tb_locals=self.tb_locals,
                                             durations=self.durations)
            except TypeError:
                testRunner = self.testRunner(verbosity=self.verbosity,
                                             failfast=self.failfast,
                                             buffer=self.buffer,
                                             warnings=self.warnings)
        else:
            testRunner = self.testRunner
        self.result = testRunner.run(self.test)
        if self.exit:
            if self.result.testsRun == 0 and len(self.result.skipped) == 0:
                sys.exit(_NO_TESTS_EXITCODE)
            elif self.result.wasSuccessful():
                sys.exit(0)
            else:
                sys.exit(1)


main = TestProgram
