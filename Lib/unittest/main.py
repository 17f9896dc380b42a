"""unittest.main (TestProgram): the command line that loads tests from a
module, from names or by discovery, runs them and exits with the outcome."""

# Layout: TestProgram does everything from its constructor: read the
# options (argparse; the options that the caller fixed in the call are
# not offered), build the test (createTests), run it (runTests) and,
# unless exit=False, end the program.  The option table _COMMON_OPTIONS is
# used by the plain command line and by "discover", whose parser adds the
# start directory, pattern and top-level directory.  Every option has no
# default: parsing gives only the options present, which then replace the
# TestProgram attributes of the same name.  -h of the plain command line
# is a _ProgramHelp action, which adds the examples.

import argparse
import functools
import inspect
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


def _as_module_name(name):
    # A test name that is the path of a .py file in or below the current
    # directory stands for the module of that file.
    if not name.lower().endswith('.py') or not os.path.isfile(name):
        return name
    relative = os.path.relpath(os.path.abspath(name))
    pieces = os.path.splitext(relative)[0].split(os.sep)
    if pieces[0] == os.pardir:
        return name
    return '.'.join(pieces)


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


def _keywords_taken(factory):
    # The keyword names factory accepts, or None when it takes any (or
    # its signature cannot be read).
    try:
        parameters = inspect.signature(factory).parameters.values()
    except (TypeError, ValueError):
        return None
    names = set()
    for parameter in parameters:
        if parameter.kind is inspect.Parameter.VAR_KEYWORD:
            return None
        if parameter.kind is not inspect.Parameter.POSITIONAL_ONLY:
            names.add(parameter.name)
    return names


class _ProgramHelp(argparse.Action):
    """-h/--help of the test command line: the usage and options, then
    examples (and, when discovery is possible, the discover usage)."""

    def __init__(self, option_strings, dest, program, **kwargs):
        super().__init__(option_strings, argparse.SUPPRESS, nargs=0,
                         default=argparse.SUPPRESS,
                         help='show this help message and exit', **kwargs)
        self.program = program

    def __call__(self, parser, namespace, values, option_string=None):
        program = self.program
        print(parser.format_help())
        if program.module is None:
            print(_EXAMPLES_FOR_NAMES % {'prog': program.progName})
            program._discovery_parser().print_help()
        else:
            print(_EXAMPLES_FOR_MODULE % {'prog': program.progName})
        parser.exit()


class TestProgram(object):
    """Load the tests of module (or those named on the command line, or
    found by discovery when module is None), run them with testRunner and
    exit with status 0 (success), 1 (failure) or 5 (no tests ran) unless
    exit is false; self.result then holds the result."""

    def __init__(self, module='__main__', defaultTest=None, argv=None,
                 testRunner=None, testLoader=loader.defaultTestLoader,
                 exit=True, verbosity=1, failfast=None, catchbreak=None,
                 buffer=None, warnings=None, *, tb_locals=False,
                 durations=None):
        if isinstance(module, str):
            module = functools.reduce(getattr, module.split('.')[1:],
                                      __import__(module))
        self.module = module
        if argv is None:
            argv = sys.argv
        self.exit = exit
        self.verbosity = verbosity
        self.failfast = failfast
        self.catchbreak = catchbreak
        self.buffer = buffer
        self.tb_locals = tb_locals
        self.durations = durations
        self.testNamePatterns = None
        # Unless told otherwise (here or by -W) a test run shows each
        # warning once per place.
        if warnings is None and not sys.warnoptions:
            warnings = 'default'
        self.warnings = warnings
        self.defaultTest = defaultTest
        self.testRunner = testRunner
        self.testLoader = testLoader
        self.progName = os.path.basename(argv[0])
        self.parseArgs(argv)
        self.runTests()

    # -- the command line

    def _offered_options(self):
        # The option table without the options the caller fixed; those
        # offered start out off.  What the caller fixed is noted the first
        # time, before any option is switched off here.
        fixed = vars(self).setdefault('_fixed_by_caller', {
            attr for _, _, attr in _COMMON_OPTIONS
            if attr is not None and getattr(self, attr, None) is not None})
        for flags, settings, fixed_by in _COMMON_OPTIONS:
            if fixed_by in fixed:
                continue
            if fixed_by is not None and getattr(self, fixed_by, None) is None:
                setattr(self, fixed_by,
                        [] if settings.get('action') == 'append' else False)
            yield flags, settings

    def _parser(self, prog, with_own_help):
        parser = argparse.ArgumentParser(prog=prog,
                                         add_help=not with_own_help)
        if with_own_help:
            parser.add_argument('-h', '--help', action=_ProgramHelp,
                                program=self)
        for flags, settings in self._offered_options():
            # Options not given leave the attribute as it is.
            parser.add_argument(*flags, **dict(settings,
                                               default=argparse.SUPPRESS))
        return parser

    def _discovery_parser(self):
        parser = self._parser('%s discover' % self.progName, False)
        parser.epilog = ('For test discovery all test modules must be '
                         'importable from the top level directory of the '
                         'project.')
        for flags, dest, text in (
                (('-s', '--start-directory'), 'start',
                 "Directory to start discovery ('.' default)"),
                (('-p', '--pattern'), 'pattern',
                 "Pattern to match tests ('test*.py' default)"),
                (('-t', '--top-level-directory'), 'top',
                 'Top level directory of project (defaults to start '
                 'directory)')):
            parser.add_argument(*flags, dest=dest, help=text,
                                default=argparse.SUPPRESS)
        # The same three may also be given in order, without their flags.
        for dest in ('start', 'pattern', 'top'):
            parser.add_argument(dest, nargs='?', default=argparse.SUPPRESS,
                                help=argparse.SUPPRESS)
        return parser

    def _read(self, parser, arguments):
        vars(self).update(vars(parser.parse_args(arguments)))

    def parseArgs(self, argv):
        """Read the command line argv (argv[0] is the program name)."""
        arguments = argv[1:]
        if self.module is None and arguments and \
                arguments[0].lower() == 'discover':
            self._read_discovery(arguments[1:])
            return
        command = self._parser(self.progName, True)
        command.add_argument(
            'tests', nargs='*',
            help='a list of any number of test modules, classes and test '
                 'methods.')
        self._read(command, arguments)
        if self.module is None and not self.tests:
            # Options alone: discover from the current directory.
            self._read_discovery([])
            return
        if self.tests:
            self.testNames = [_as_module_name(name) for name in self.tests]
        elif self.defaultTest is None:
            self.testNames = None
        elif isinstance(self.defaultTest, str):
            self.testNames = (self.defaultTest,)
        else:
            self.testNames = list(self.defaultTest)
        self.createTests()

    def _read_discovery(self, arguments):
        self.start, self.pattern, self.top = '.', 'test*.py', None
        self._read(self._discovery_parser(), arguments)
        self.createTests(from_discovery=True)

    # -- building and running the test

    def createTests(self, from_discovery=False):
        """Set self.test from discovery, the test names, or the module."""
        if self.testNamePatterns:
            self.testLoader.testNamePatterns = self.testNamePatterns
        if from_discovery:
            self.test = self.testLoader.discover(self.start, self.pattern,
                                                 self.top)
        elif self.testNames is None:
            self.test = self.testLoader.loadTestsFromModule(self.module)
        else:
            self.test = self.testLoader.loadTestsFromNames(self.testNames,
                                                           self.module)

    def _runner(self):
        # testRunner may be a ready runner; a class gets those of the
        # settings it accepts.
        made_by = self.testRunner or runner.TextTestRunner
        if not isinstance(made_by, type):
            return made_by
        settings = {'verbosity': self.verbosity, 'failfast': self.failfast,
                    'buffer': self.buffer, 'warnings': self.warnings,
                    'tb_locals': self.tb_locals, 'durations': self.durations}
        taken = _keywords_taken(made_by)
        if taken is not None:
            settings = {key: value for key, value in settings.items()
                        if key in taken}
        return made_by(**settings)

    def runTests(self):
        """Run self.test; exit with the outcome when self.exit is set."""
        if self.catchbreak:
            runner.installHandler()
        self.result = self._runner().run(self.test)
        if not self.exit:
            return
        if self.result.testsRun == 0 and not self.result.skipped:
            sys.exit(_NOTHING_RAN_STATUS)
        sys.exit(0 if self.result.wasSuccessful() else 1)


main = TestProgram
