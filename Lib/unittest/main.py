"""unittest.main (TestProgram): the command line that loads tests from a
module, from names or by discovery, runs them and exits with the outcome."""

# Layout: the constructor records the caller's settings, then goes
# through three separate steps: parseArgs reads the command line into
# attributes and notes whether discovery was asked for, createTests builds
# the test from what was noted, and runTests runs it and, unless
# exit=False, ends the program.  The option table _COMMON_OPTIONS serves
# both the plain command line and "discover": each row names the
# attribute the option sets and how argparse reads it.  An option whose
# setting the caller may fix, and did (anything but None), is not
# offered; the other such settings start out off.  Parsing yields only
# the options present, which replace the attributes of the same name.
# "discover" adds _DISCOVERY_OPTIONS, whose settings may instead be given
# as up to three plain words in the order start, pattern, top: one hidden
# argument takes all such words and its action (_Locations) places them.
# -h of the plain command line is a _ProgramHelp action; the text it
# writes comes from _help_text, which adds the examples and, when there
# is no module, the help of "discover" (built by _discover_command).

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


# The options of both command lines, as (flags, attribute set, help, how
# argparse reads it, whether the caller may fix the setting instead).
# An option fixed by the caller (anything but None) is not offered.
_SWITCH = {'action': 'store_true'}
_COMMON_OPTIONS = [
    (('-v', '--verbose'), 'verbosity', 'Verbose output',
     {'action': 'store_const', 'const': 2}, False),
    (('-q', '--quiet'), 'verbosity', 'Quiet output',
     {'action': 'store_const', 'const': 0}, False),
    (('--locals',), 'tb_locals', 'Show local variables in tracebacks',
     _SWITCH, False),
    (('--durations',), 'durations',
     'Show the N slowest test cases (N=0 for all)',
     {'type': int, 'metavar': 'N'}, False),
    (('-f', '--failfast'), 'failfast', 'Stop on first fail or error',
     _SWITCH, True),
    (('-c', '--catch'), 'catchbreak',
     'Catch Ctrl-C and display results so far', _SWITCH, True),
    (('-b', '--buffer'), 'buffer', 'Buffer stdout and stderr during tests',
     _SWITCH, True),
    (('-k',), 'testNamePatterns',
     'Only run tests which match the given substring',
     {'action': 'append', 'type': _name_pattern}, True),
]

_DISCOVERY_NOTE = ('For test discovery all test modules must be importable '
                   'from the top level directory of the project.')

# The settings of "discover" as options; they may also be given as words.
_DISCOVERY_OPTIONS = [
    (('-s', '--start-directory'), 'start',
     "Directory to start discovery ('.' default)"),
    (('-p', '--pattern'), 'pattern',
     "Pattern to match tests ('test*.py' default)"),
    (('-t', '--top-level-directory'), 'top',
     'Top level directory of project (defaults to start directory)'),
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
    """-h/--help of the test command line: writes out what the program's
    _help_text makes of the parser, then ends the program."""

    def __init__(self, option_strings, dest, program, **kwargs):
        super().__init__(option_strings, argparse.SUPPRESS, nargs=0,
                         default=argparse.SUPPRESS,
                         help='show this help message and exit', **kwargs)
        self.program = program

    def __call__(self, parser, namespace, values, option_string=None):
        sys.stdout.write(self.program._help_text(parser))
        parser.exit()


class _Locations(argparse.Action):
    """The words after "discover" that are not options: the start
    directory, the pattern and the top-level directory, in that order.
    A word sets its setting as -s, -p or -t would.  Words argparse leaves
    over (those after an option, past the first run of words) are placed
    the same way once parsing ends; a word beyond the third is an error."""

    def __call__(self, parser, namespace, values, option_string=None):
        if values is not argparse.SUPPRESS:     # else: no words at all
            _place_words(namespace, values)


_WORD_SETTINGS = ('start', 'pattern', 'top')
# Namespace attributes: how many words were read so far, and those beyond
# the third.
_WORDS_SEEN = '_words_seen'
_WORDS_OVER = '_words_over'


def _place_words(namespace, words):
    seen = getattr(namespace, _WORDS_SEEN, 0)
    unplaced = getattr(namespace, _WORDS_OVER, [])
    for word in words:
        if seen < len(_WORD_SETTINGS):
            setattr(namespace, _WORD_SETTINGS[seen], word)
        else:
            unplaced.append(word)
        seen += 1
    setattr(namespace, _WORDS_SEEN, seen)
    setattr(namespace, _WORDS_OVER, unplaced)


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
        # Where the tests come from.
        if isinstance(module, str):
            module = functools.reduce(getattr, module.split('.')[1:],
                                      __import__(module))
        self.module = module
        self.defaultTest = defaultTest
        self.testLoader = testLoader
        # How they run.
        self.testRunner = testRunner
        self.verbosity = verbosity
        self.tb_locals = tb_locals
        self.durations = durations
        self.warnings = runner._warning_action(warnings)
        self.failfast = failfast
        self.catchbreak = catchbreak
        self.buffer = buffer
        self.testNamePatterns = None
        self._offered = self._settle_options()
        # What happens afterwards.
        self.exit = exit

        if argv is None:
            argv = sys.argv
        self.progName = os.path.basename(argv[0])
        self._discovering = False
        self.parseArgs(argv)
        self.createTests()
        self.runTests()

    def _settle_options(self):
        # The options of the table the command line offers: all but those
        # whose setting the caller fixed (anything but None).  The offered
        # settings start out off.
        offered = []
        for flags, attr, text, reading, fixable in _COMMON_OPTIONS:
            if fixable:
                if getattr(self, attr) is not None:
                    continue
                setattr(self, attr,
                        [] if reading.get('action') == 'append' else False)
            offered.append((flags, attr, text, reading))
        return offered

    # -- the command line

    def _parser(self, prog, with_own_help, epilog=None):
        parser = argparse.ArgumentParser(prog=prog, epilog=epilog,
                                         add_help=not with_own_help)
        if with_own_help:
            parser.add_argument('-h', '--help', action=_ProgramHelp,
                                program=self)
        for flags, attr, text, reading in self._offered:
            # Options not given leave the attribute as it is.
            parser.add_argument(*flags, dest=attr, help=text,
                                default=argparse.SUPPRESS, **reading)
        return parser

    def _discover_command(self):
        # The parser of "prog discover": the common options, then the
        # discovery settings as options or as plain words.
        parser = self._parser('%s discover' % self.progName, False,
                              epilog=_DISCOVERY_NOTE)
        for flags, dest, text in _DISCOVERY_OPTIONS:
            parser.add_argument(*flags, dest=dest, help=text,
                                default=argparse.SUPPRESS)
        parser.add_argument('locations', nargs='*', action=_Locations,
                            default=argparse.SUPPRESS, help=argparse.SUPPRESS)
        return parser

    def _help_text(self, parser):
        # The usage and options, a blank line, the examples; where
        # discovery is possible (no module), a blank line and the help of
        # "discover" follow.
        if self.module is None:
            examples, more = _EXAMPLES_FOR_NAMES, self._discover_command()
        else:
            examples, more = _EXAMPLES_FOR_MODULE, None
        text = '%s\n%s\n' % (parser.format_help(),
                             examples % {'prog': self.progName})
        if more is not None:
            text += more.format_help()
        return text

    def parseArgs(self, argv):
        """Read the command line argv (argv[0] is the program name): set
        the options given, and either the test names (testNames, None for
        the whole module) or the discovery settings (start, pattern,
        top)."""
        words = argv[1:]
        if (self.module is None and words
                and words[0].lower() == 'discover'):
            self._read_discovery(words[1:])
            return
        command = self._parser(self.progName, True)
        command.add_argument(
            'tests', nargs='*',
            help='a list of any number of test modules, classes and test '
                 'methods.')
        given = vars(command.parse_args(words))
        names = given.pop('tests', [])
        vars(self).update(given)
        self.tests = names
        if names:
            self.testNames = [_as_module_name(name) for name in names]
        elif self.module is None:
            # Options alone: discover from the current directory.
            self._read_discovery([])
        elif self.defaultTest is None:
            self.testNames = None
        elif isinstance(self.defaultTest, str):
            self.testNames = (self.defaultTest,)
        else:
            self.testNames = list(self.defaultTest)

    def _read_discovery(self, words):
        parser = self._discover_command()
        given, left = parser.parse_known_args(words)
        _place_words(given, [word for word in left if word[:1] != '-'])
        wrong = (getattr(given, _WORDS_OVER, []) +
                 [word for word in left if word[:1] == '-'])
        if wrong:
            parser.error('unrecognized arguments: %s' % ' '.join(wrong))
        given = vars(given)
        given.pop(_WORDS_SEEN, None)
        given.pop(_WORDS_OVER, None)
        self.start, self.pattern, self.top = '.', 'test*.py', None
        vars(self).update(given)
        self._discovering = True

    # -- building and running the test

    def createTests(self, from_discovery=None):
        """Set self.test: by discovery (when the command line asked for
        it, or from_discovery is true), else from the test names, or from
        the whole module."""
        if from_discovery is None:
            from_discovery = self._discovering
        found_by = self.testLoader
        if self.testNamePatterns:
            found_by.testNamePatterns = self.testNamePatterns
        if from_discovery:
            self.test = found_by.discover(self.start, self.pattern, self.top)
        elif self.testNames is None:
            self.test = found_by.loadTestsFromModule(self.module)
        else:
            self.test = found_by.loadTestsFromNames(self.testNames,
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
