"""unittest.main (TestProgram): the command line that loads tests from a
module, from names or by discovery, runs them and exits with the outcome."""

# Layout: TestProgram does everything from its constructor: read the
# options (argparse; the options that the caller fixed in the call are
# not offered), build the test (createTests), run it (runTests) and,
# unless exit=False, end the program.  The option table _COMMON_OPTIONS is
# shared by the plain command line and by "discover", whose parser adds
# the start directory, pattern and top-level directory.  Options land
# directly as attributes of the TestProgram.

import argparse
import os
import sys

from . import loader, runner

__all__ = ['TestProgram', 'main']

# Exit status when no test ran and none was skipped.
_NOTHING_RAN_STATUS = 5

_EXAMPLES_FOR_MODULE = """\
Examples:
  %(prog)s                           - run default set of tests
  %(prog)s MyTestSuite               - run suite 'MyTestSuite'
  %(prog)s MyTestCase.testSomething  - run MyTestCase.testSomething
  %(prog)s MyTestCase                - run all 'test*' test methods
                                       in MyTestCase
"""

_EXAMPLES_FOR_NAMES = """\
Examples:
  %(prog)s test_module               - run tests from test_module
  %(prog)s module.TestClass          - run tests from module.TestClass
  %(prog)s module.Class.test_method  - run specified test method
  %(prog)s path/to/test_file.py      - run tests from test_file.py
"""


def _name_pattern(text):
    # -k TEXT without a '*' matches TEXT anywhere in the test's name.
    return text if '*' in text else '*%s*' % text


def _module_name_of(name):
    # A test name given as the path of a .py file below the current
    # directory becomes the dotted module name.
    if not (os.path.isfile(name) and name.lower().endswith('.py')):
        return name
    if os.path.isabs(name):
        relative = os.path.relpath(name, os.getcwd())
        if os.path.isabs(relative) or relative.startswith(os.pardir):
            return name
        name = relative
    return os.path.normpath(name)[:-3].replace('\\', '.').replace('/', '.')


# (flags, keyword arguments, attribute that must be None for the option
# to be offered); an option fixed by the caller is left out.
_COMMON_OPTIONS = [
    (('-v', '--verbose'), dict(dest='verbosity', action='store_const',
                               const=2, help='Verbose output'), None),
    (('-q', '--quiet'), dict(dest='verbosity', action='store_const',
                             const=0, help='Quiet output'), None),
    (('--locals',), dict(dest='tb_locals', action='store_true',
                         help='Show local variables in tracebacks'), None),
    (('--durations',), dict(dest='durations', type=int, default=None,
                            metavar='N',
                            help='Show the N slowest test cases (N=0 for all)'),
     None),
    (('-f', '--failfast'), dict(dest='failfast', action='store_true',
                                help='Stop on first fail or error'), 'failfast'),
    (('-c', '--catch'), dict(dest='catchbreak', action='store_true',
                             help='Catch Ctrl-C and display results so far'),
     'catchbreak'),
    (('-b', '--buffer'), dict(dest='buffer', action='store_true',
                              help='Buffer stdout and stderr during tests'),
     'buffer'),
    (('-k',), dict(dest='testNamePatterns', action='append', type=_name_pattern,
                   help='Only run tests which match the given substring'),
     'testNamePatterns'),
]


class TestProgram(object):
    """Load the tests of module (or those named on the command line, or
    found by discovery when module is None), run them with testRunner and
    exit with status 0 (success), 1 (failure) or 5 (no tests ran) unless
    exit is false; self.result then holds the result."""

    module = None
    verbosity = 1
    failfast = catchbreak = buffer = progName = warnings = None
    testNamePatterns = None
    _discover_parser = None

    def __init__(self, module='__main__', defaultTest=None, argv=None,
                 testRunner=None, testLoader=loader.defaultTestLoader,
                 exit=True, verbosity=1, failfast=None, catchbreak=None,
                 buffer=None, warnings=None, *, tb_locals=False,
                 durations=None):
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
        if warnings is None and not sys.warnoptions:
            # Show warnings once per place by default, as a test run should.
            self.warnings = 'default'
        else:
            self.warnings = warnings
        self.defaultTest = defaultTest
        self.testRunner = testRunner
        self.testLoader = testLoader
        self.progName = os.path.basename(argv[0])
        self.parseArgs(argv)
        self.runTests()

    # -- the command line

    def _build_parsers(self):
        options = argparse.ArgumentParser(add_help=False)
        for flags, settings, fixed_by in _COMMON_OPTIONS:
            if fixed_by is not None:
                if getattr(self, fixed_by) is not None:
                    continue
                setattr(self, fixed_by,
                        [] if fixed_by == 'testNamePatterns' else False)
            options.add_argument(*flags, **settings)

        self._command_parser = argparse.ArgumentParser(parents=[options])
        self._command_parser.prog = self.progName
        self._command_parser.print_help = self._show_help
        self._command_parser.add_argument(
            'tests', nargs='*',
            help='a list of any number of test modules, classes and test '
                 'methods.')

        found = argparse.ArgumentParser(parents=[options])
        found.prog = '%s discover' % self.progName
        found.epilog = ('For test discovery all test modules must be '
                        'importable from the top level directory of the '
                        'project.')
        found.add_argument('-s', '--start-directory', dest='start',
                           help="Directory to start discovery ('.' default)")
        found.add_argument('-p', '--pattern', dest='pattern',
                           help="Pattern to match tests ('test*.py' default)")
        found.add_argument('-t', '--top-level-directory', dest='top',
                           help='Top level directory of project (defaults to '
                                'start directory)')
        # The same three may also be given in order, without their flags.
        for name in ('start', 'pattern', 'top'):
            found.add_argument(name, nargs='?', default=argparse.SUPPRESS,
                               help=argparse.SUPPRESS)
        self._discover_parser = found

    def _show_help(self, *args, **kwargs):
        print(self._command_parser.format_help())
        if self.module is None:
            print(_EXAMPLES_FOR_NAMES % {'prog': self.progName})
            self._discover_parser.print_help()
        else:
            print(_EXAMPLES_FOR_MODULE % {'prog': self.progName})

    def parseArgs(self, argv):
        """Read the command line argv (argv[0] is the program name)."""
        self._build_parsers()
        if self.module is None:
            if len(argv) > 1 and argv[1].lower() == 'discover':
                self._discover(argv[2:])
                return
            self._command_parser.parse_args(argv[1:], self)
            if not self.tests:
                # Options alone: discover from the current directory.
                self._discover([])
                return
        else:
            self._command_parser.parse_args(argv[1:], self)
        if self.tests:
            self.testNames = [_module_name_of(name) for name in self.tests]
        elif self.defaultTest is None:
            self.testNames = None
        elif isinstance(self.defaultTest, str):
            self.testNames = (self.defaultTest,)
        else:
            self.testNames = list(self.defaultTest)
        self.createTests()

    def _discover(self, argv, Loader=None):
        self.start = '.'
        self.pattern = 'test*.py'
        self.top = None
        if argv is not None:
            if self._discover_parser is None:
                self._build_parsers()
            self._discover_parser.parse_args(argv, self)
        self.createTests(from_discovery=True, Loader=Loader)

    # -- building and running the test

    def createTests(self, from_discovery=False, Loader=None):
        """Set self.test from discovery, the test names, or the module."""
        if self.testNamePatterns:
            self.testLoader.testNamePatterns = self.testNamePatterns
        if from_discovery:
            use = self.testLoader if Loader is None else Loader()
            self.test = use.discover(self.start, self.pattern, self.top)
        elif self.testNames is None:
            self.test = self.testLoader.loadTestsFromModule(self.module)
        else:
            self.test = self.testLoader.loadTestsFromNames(self.testNames,
                                                           self.module)

    def _make_runner(self):
        if self.testRunner is None:
            self.testRunner = runner.TextTestRunner
        if not isinstance(self.testRunner, type):
            return self.testRunner
        settings = dict(verbosity=self.verbosity, failfast=self.failfast,
                        buffer=self.buffer, warnings=self.warnings)
        try:
            return self.testRunner(tb_locals=self.tb_locals,
                                   durations=self.durations, **settings)
        except TypeError:
            pass
        try:
            # A runner class without tb_locals or durations.
            return self.testRunner(**settings)
        except TypeError:
            # One that takes none of these.
            return self.testRunner()

    def runTests(self):
        """Run self.test; exit with the outcome when self.exit is set."""
        if self.catchbreak:
            runner.installHandler()
        self.result = self._make_runner().run(self.test)
        if not self.exit:
            return
        if self.result.testsRun == 0 and not self.result.skipped:
            sys.exit(_NOTHING_RAN_STATUS)
        sys.exit(0 if self.result.wasSuccessful() else 1)


main = TestProgram
