"""Run the interactive examples found in docstrings and check their output.

    def square(x):
        '''
        >>> square(3)
        9
        '''
        return x * x

    if __name__ == "__main__":
        import doctest
        doctest.testmod()

Examples are parsed line by line (no regular expressions are needed).
DocTestSuite makes unittest test cases of the docstrings of a module.
"""

__all__ = [
    'register_optionflag', 'DONT_ACCEPT_TRUE_FOR_1', 'DONT_ACCEPT_BLANKLINE',
    'NORMALIZE_WHITESPACE', 'ELLIPSIS', 'SKIP', 'IGNORE_EXCEPTION_DETAIL',
    'COMPARISON_FLAGS', 'REPORT_UDIFF', 'REPORT_CDIFF', 'REPORT_NDIFF',
    'REPORT_ONLY_FIRST_FAILURE', 'REPORTING_FLAGS', 'FAIL_FAST',
    'Example', 'DocTest', 'DocTestParser', 'DocTestFinder', 'DocTestRunner',
    'OutputChecker', 'DocTestFailure', 'UnexpectedException', 'DebugRunner',
    'testmod', 'testfile', 'run_docstring_examples', 'TestResults', 'script_from_examples',
    'DocTestSuite', 'DocTestCase', 'set_unittest_reportflags',
]

import io
import sys
import traceback
import unittest
from builtins import compile as _compile, exec as _exec


class TestResults(tuple):
    """(failed, attempted); the number of skipped examples is .skipped."""

    def __new__(cls, failed, attempted, *, skipped=0):
        results = tuple.__new__(cls, (failed, attempted))
        results.skipped = skipped
        return results

    failed = property(lambda self: self[0], doc="number of failed examples")
    attempted = property(lambda self: self[1], doc="number of examples tried")

    def __repr__(self):
        return 'TestResults(failed=%r, attempted=%r)' % (self[0], self[1])

    def __getnewargs__(self):
        return (self[0], self[1])


def _make_results(failed, attempted, skipped):
    return TestResults(failed, attempted, skipped=skipped)


OPTIONFLAGS_BY_NAME = {}


def register_optionflag(name):
    """Return the flag bit for name, creating a new one the first time."""
    return OPTIONFLAGS_BY_NAME.setdefault(name, 1 << len(OPTIONFLAGS_BY_NAME))


DONT_ACCEPT_TRUE_FOR_1 = register_optionflag('DONT_ACCEPT_TRUE_FOR_1')
DONT_ACCEPT_BLANKLINE = register_optionflag('DONT_ACCEPT_BLANKLINE')
NORMALIZE_WHITESPACE = register_optionflag('NORMALIZE_WHITESPACE')
ELLIPSIS = register_optionflag('ELLIPSIS')
SKIP = register_optionflag('SKIP')
IGNORE_EXCEPTION_DETAIL = register_optionflag('IGNORE_EXCEPTION_DETAIL')

COMPARISON_FLAGS = (DONT_ACCEPT_TRUE_FOR_1 | DONT_ACCEPT_BLANKLINE |
                    NORMALIZE_WHITESPACE | ELLIPSIS | SKIP | IGNORE_EXCEPTION_DETAIL)

REPORT_UDIFF = register_optionflag('REPORT_UDIFF')
REPORT_CDIFF = register_optionflag('REPORT_CDIFF')
REPORT_NDIFF = register_optionflag('REPORT_NDIFF')
REPORT_ONLY_FIRST_FAILURE = register_optionflag('REPORT_ONLY_FIRST_FAILURE')
FAIL_FAST = register_optionflag('FAIL_FAST')

REPORTING_FLAGS = (REPORT_UDIFF | REPORT_CDIFF | REPORT_NDIFF |
                   REPORT_ONLY_FIRST_FAILURE | FAIL_FAST)

BLANKLINE_MARKER = '<BLANKLINE>'
ELLIPSIS_MARKER = '...'


# -- small text helpers --

def _indent(s, indent=4):
    """Put indent spaces before every line of s that is not empty."""
    pad = ' ' * indent
    return ''.join(pad + line if line not in ('', '\n') else line
                   for line in s.splitlines(True))


def _exception_traceback(exc_info):
    buf = io.StringIO()
    exc_type, exc_val, exc_tb = exc_info
    traceback.print_exception(exc_type, exc_val, exc_tb, file=buf)
    return buf.getvalue()


def _leading_spaces(line):
    return len(line) - len(line.lstrip(' '))


def _is_blank(line):
    return line.strip(' ') == ''


def _is_blank_or_comment(source):
    for line in source.split('\n'):
        stripped = line.lstrip(' ')
        if stripped and not stripped.startswith('#'):
            return False
    return True


def _is_word_char(ch):
    return ch.isalnum() or ch == '_'


def _ellipsis_match(want, got):
    """True when got matches want, where '...' in want stands for any text."""
    if ELLIPSIS_MARKER not in want:
        return want == got
    pieces = want.split(ELLIPSIS_MARKER)
    start, end = 0, len(got)
    first = pieces[0]
    if first:
        if not got.startswith(first):
            return False
        start = len(first)
        del pieces[0]
    last = pieces[-1]
    if last:
        if not got.endswith(last):
            return False
        end -= len(last)
        del pieces[-1]
    if start > end:
        # the fixed head and tail overlap in got
        return False
    for piece in pieces:
        start = got.find(piece, start, end)
        if start < 0:
            return False
        start += len(piece)
    return True


def _strip_exception_details(msg):
    """Keep only the bare exception name: 'a.b.Error: text' gives 'Error'."""
    end = len(msg)
    nl = msg.find('\n')
    if nl >= 0:
        end = nl
    colon = msg.find(':', 0, end)
    if colon >= 0:
        end = colon
    start = msg.rfind('.', 0, end) + 1
    return msg[start:end]

def _extract_future_flags(globs):
    """Compiler flags of the __future__ features imported into globs."""
    import __future__
    flags = 0
    for fname in __future__.all_feature_names:
        feature = globs.get(fname, None)
        if feature is getattr(__future__, fname):
            flags |= feature.compiler_flag
    return flags


def _comment_line(line):
    return '# ' + line if line.strip() else '#'


# -- examples and tests --

class Example:
    """One interactive example: its source, expected output (want), the
    expected exception message (exc_msg, or None), its line in the
    docstring, its indent and its option directives."""

    def __init__(self, source, want, exc_msg=None, lineno=0, indent=0, options=None):
        if not source.endswith('\n'):
            source += '\n'
        if want and not want.endswith('\n'):
            want += '\n'
        if exc_msg is not None and not exc_msg.endswith('\n'):
            exc_msg += '\n'
        self.source = source
        self.want = want
        self.lineno = lineno
        self.indent = indent
        if options is None:
            options = {}
        self.options = options
        self.exc_msg = exc_msg

    def __eq__(self, other):
        if type(self) is not type(other):
            return NotImplemented
        return (self.source == other.source and self.want == other.want and
                self.lineno == other.lineno and self.indent == other.indent and
                self.options == other.options and self.exc_msg == other.exc_msg)

    def __hash__(self):
        return hash((self.source, self.want, self.lineno, self.indent, self.exc_msg))


class DocTest:
    """The examples of one docstring, with the globals they run in."""

    def __init__(self, examples, globs, name, filename, lineno, docstring):
        assert not isinstance(examples, str), "DocTest no longer accepts str; use DocTestParser instead"
        self.examples = examples
        self.docstring = docstring
        self.globs = globs.copy()
        self.name = name
        self.filename = filename
        self.lineno = lineno

    def __repr__(self):
        if len(self.examples) == 0:
            examples = 'no examples'
        elif len(self.examples) == 1:
            examples = '1 example'
        else:
            examples = '%d examples' % len(self.examples)
        return ('<%s %s from %s:%s (%s)>' %
                (self.__class__.__name__, self.name, self.filename, self.lineno, examples))

    def __eq__(self, other):
        if type(self) is not type(other):
            return NotImplemented
        return (self.examples == other.examples and self.docstring == other.docstring and
                self.globs == other.globs and self.name == other.name and
                self.filename == other.filename and self.lineno == other.lineno)

    def __hash__(self):
        return hash((self.docstring, self.name, self.filename, self.lineno))

    def _key(self):
        return (self.name, self.filename or '', -1 if self.lineno is None else self.lineno,
                id(self))

    def __lt__(self, other):
        if not isinstance(other, DocTest):
            return NotImplemented
        return self._key() < other._key()


class DocTestParser:
    """Splits a docstring into text and Examples.

    An example starts at a line whose first non-blank text is '>>>',
    continues over lines starting with '...' at the same indent, and its
    expected output runs to the next blank line or '>>>' line.
    """

    def parse(self, string, name='<string>'):
        """A list alternating text (str) and Example objects."""
        string = string.expandtabs()
        lines = string.split('\n')
        min_indent = self._min_indent(lines)
        if min_indent > 0:
            lines = [line[min_indent:] for line in lines]

        output = []
        text = []
        i = 0
        n = len(lines)
        while i < n:
            line = lines[i]
            indent = _leading_spaces(line)
            if not line[indent:].startswith('>>>'):
                text.append(line)
                i += 1
                continue
            lineno = i
            source_lines = [line]
            i += 1
            while i < n:
                cont = lines[i]
                if cont.lstrip(' ').startswith('...'):
                    source_lines.append(cont)
                    i += 1
                else:
                    break
            want_lines = []
            while i < n:
                w = lines[i]
                if _is_blank(w) or w.lstrip(' ').startswith('>>>'):
                    break
                want_lines.append(w)
                i += 1

            self._check_prompt_blank(source_lines, indent, name, lineno)
            self._check_prefix(source_lines[1:], ' ' * indent + '.', name, lineno + 1)
            source = '\n'.join(sl[indent + 4:] for sl in source_lines)
            self._check_prefix(want_lines, ' ' * indent, name,
                               lineno + len(source_lines))
            want = '\n'.join(wl[indent:] for wl in want_lines)
            if want_lines:
                want += '\n'

            output.append('\n'.join(text) + '\n' if text else '')
            text = []
            exc_msg = self._exception_message(want)
            options = self._find_options(source, name, lineno)
            if not _is_blank_or_comment(source):
                output.append(Example(source, want, exc_msg, lineno=lineno,
                                      indent=min_indent + indent, options=options))
        output.append('\n'.join(text))
        return output

    def get_doctest(self, string, globs, name, filename, lineno):
        return DocTest(self.get_examples(string, name), globs, name, filename,
                       lineno, string)

    def get_examples(self, string, name='<string>'):
        return [x for x in self.parse(string, name) if isinstance(x, Example)]

    def _min_indent(self, lines):
        indents = [_leading_spaces(line) for line in lines if line.strip(' ')]
        return min(indents) if indents else 0

    def _check_prompt_blank(self, lines, indent, name, lineno):
        for i, line in enumerate(lines):
            if len(line) >= indent + 4 and line[indent + 3] != ' ':
                raise ValueError('line %r of the docstring for %s '
                                 'lacks blank after %s: %r' %
                                 (lineno + i + 1, name, line[indent:indent + 3], line))

    def _check_prefix(self, lines, prefix, name, lineno):
        for i, line in enumerate(lines):
            if line and not line.startswith(prefix):
                raise ValueError('line %r of the docstring for %s has '
                                 'inconsistent leading whitespace: %r' %
                                 (lineno + i + 1, name, line))

    def _exception_message(self, want):
        """The exception text of an expected traceback, or None.

        After the 'Traceback (most recent call last):' header the stack lines
        are skipped; the message starts at the first line that begins with a
        letter, digit or underscore and runs to the end.
        """
        lines = want.split('\n')
        header = lines[0].rstrip()
        if header not in ('Traceback (most recent call last):',
                          'Traceback (innermost last):'):
            return None
        for k in range(1, len(lines)):
            line = lines[k]
            if line and _is_word_char(line[0]):
                return '\n'.join(lines[k:])
        return None

    def _find_options(self, source, name, lineno):
        """The {flag: bool} of the '# doctest: +FLAG, -FLAG' directives."""
        options = {}
        for line in source.split('\n'):
            spec = self._directive_text(line)
            if spec is None:
                continue
            for option in spec.replace(',', ' ').split():
                if (option[0] not in '+-' or
                        option[1:] not in OPTIONFLAGS_BY_NAME):
                    raise ValueError('line %r of the doctest for %s '
                                     'has an invalid option: %r' %
                                     (lineno + 1, name, option))
                flag = OPTIONFLAGS_BY_NAME[option[1:]]
                options[flag] = (option[0] == '+')
        if options and _is_blank_or_comment(source):
            raise ValueError('line %r of the doctest for %s has an option '
                             'directive on a line with no example: %r' %
                             (lineno, name, source))
        return options

    def _directive_text(self, line):
        pos = line.find('#')
        while pos >= 0:
            rest = line[pos + 1:].lstrip()
            if rest.startswith('doctest:'):
                spec = rest[len('doctest:'):]
                if '"' not in spec and "'" not in spec:
                    return spec
            pos = line.find('#', pos + 1)
        return None


class DocTestFinder:
    """Collects the DocTests of an object: a module, class or function and,
    with recurse, the functions and classes defined in it and its __test__."""

    def __init__(self, verbose=False, parser=DocTestParser(), recurse=True,
                 exclude_empty=True):
        self._parser = parser
        self._verbose = verbose
        self._recurse = recurse
        self._exclude_empty = exclude_empty

    def find(self, obj, name=None, module=None, globs=None, extraglobs=None):
        if name is None:
            name = getattr(obj, '__name__', None)
            if name is None:
                raise ValueError("DocTestFinder.find: name must be given "
                                 "when obj.__name__ doesn't exist: %r" % (type(obj),))
        if module is False:
            module = None
        elif module is None:
            module = _module_of(obj)

        source_lines = None
        if module is not None:
            source_lines = _read_source_lines(getattr(module, '__file__', None))

        if globs is None:
            if module is None:
                globs = {}
            else:
                globs = module.__dict__.copy()
        else:
            globs = globs.copy()
        if extraglobs is not None:
            globs.update(extraglobs)
        if '__name__' not in globs:
            globs['__name__'] = '__main__'

        tests = []
        self._find(tests, obj, name, module, source_lines, globs, {})
        tests.sort()
        return tests

    def _from_module(self, module, obj):
        if module is None:
            return True
        if _is_module(obj):
            return module is obj
        if _is_function(obj):
            return module.__dict__ is obj.__globals__
        if isinstance(obj, (staticmethod, classmethod)):
            obj = obj.__func__
        obj_mod = getattr(obj, '__module__', None)
        if obj_mod is not None:
            return module.__name__ == obj_mod
        if isinstance(obj, property):
            return True
        if _is_routine(obj):
            # A builtin function or bound method that names no module (such
            # as a method of a module-level instance imported from elsewhere)
            # cannot be shown to belong here: it is skipped.
            return False
        raise ValueError("object must be a class or function")

    def _is_routine(self, obj):
        while isinstance(obj, (staticmethod, classmethod)):
            obj = obj.__func__
        return _is_routine(obj)

    def _find(self, tests, obj, name, module, source_lines, globs, seen):
        if self._verbose:
            print('Finding tests in %s' % name)
        if id(obj) in seen:
            return
        seen[id(obj)] = 1

        test = self._get_test(obj, name, module, globs, source_lines)
        if test is not None:
            tests.append(test)

        if _is_module(obj) and self._recurse:
            for valname, val in list(obj.__dict__.items()):
                valname = '%s.%s' % (name, valname)
                if ((self._is_routine(val) or isinstance(val, type)) and
                        self._from_module(module, val)):
                    self._find(tests, val, valname, module, source_lines, globs, seen)

            for valname, val in getattr(obj, '__test__', {}).items():
                if not isinstance(valname, str):
                    raise ValueError("DocTestFinder.find: __test__ keys "
                                     "must be strings: %r" % (type(valname),))
                if not (_is_routine(val) or isinstance(val, type) or
                        _is_module(val) or isinstance(val, str)):
                    raise ValueError("DocTestFinder.find: __test__ values "
                                     "must be strings, functions, methods, "
                                     "classes, or modules: %r" % (type(val),))
                valname = '%s.__test__.%s' % (name, valname)
                self._find(tests, val, valname, module, source_lines, globs, seen)

        if isinstance(obj, type) and self._recurse:
            for valname, val in list(obj.__dict__.items()):
                if isinstance(val, (staticmethod, classmethod)):
                    val = val.__func__
                if ((_is_routine(val) or isinstance(val, type) or
                        isinstance(val, property)) and self._from_module(module, val)):
                    valname = '%s.%s' % (name, valname)
                    self._find(tests, val, valname, module, source_lines, globs, seen)

    def _get_test(self, obj, name, module, globs, source_lines):
        if isinstance(obj, str):
            docstring = obj
        else:
            try:
                docstring = obj.__doc__
                if docstring is None:
                    docstring = ''
                elif not isinstance(docstring, str):
                    docstring = str(docstring)
            except (TypeError, AttributeError):
                docstring = ''

        lineno = self._find_lineno(obj, source_lines)

        if self._exclude_empty and not docstring:
            return None

        if module is None:
            filename = None
        else:
            filename = getattr(module, '__file__', None) or module.__name__
            if filename[-4:] == ".pyc":
                filename = filename[:-1]
        return self._parser.get_doctest(docstring, globs, name, filename, lineno)

    def _find_lineno(self, obj, source_lines):
        """0-based line of the docstring in the source, or None.

        Without the source the line after the definition is assumed.
        """
        lineno = None
        docstring = getattr(obj, '__doc__', None)

        if _is_module(obj) and docstring is not None:
            lineno = 0

        if isinstance(obj, type) and docstring is not None:
            first = getattr(obj, '__firstlineno__', None)
            if first is None:
                return None
            lineno = first - 1

        if type(obj).__name__ == 'method':
            obj = obj.__func__
        if isinstance(obj, property):
            obj = obj.fget
        if _is_function(obj) and getattr(obj, '__doc__', None):
            while hasattr(obj, '__wrapped__'):
                obj = obj.__wrapped__
            code = getattr(obj, '__code__', None)
            if code is None:
                return None
            lineno = code.co_firstlineno - 1

        if lineno is not None:
            if source_lines is None:
                return lineno + 1
            for k in range(lineno, len(source_lines)):
                if _starts_docstring(source_lines[k]):
                    return k
        return None


def _starts_docstring(line):
    """True for a line that opens a string: quote after optional 'name:'
    text, spaces and a prefix of letters."""
    candidates = [line]
    pos = line.find(':')
    while pos >= 0:
        candidates.append(line[pos + 1:])
        pos = line.find(':', pos + 1)
    for text in candidates:
        text = text.lstrip()
        k = 0
        while k < len(text) and _is_word_char(text[k]):
            k += 1
        if k < len(text) and text[k] in '"\'':
            return True
    return False


def _is_module(obj):
    return type(obj).__name__ == 'module' and hasattr(obj, '__dict__')


def _is_function(obj):
    return type(obj).__name__ == 'function'


def _is_routine(obj):
    return type(obj).__name__ in ('function', 'builtin_function_or_method', 'method',
                                  'method_descriptor', 'wrapper_descriptor',
                                  'classmethod_descriptor')


def _module_of(obj):
    if _is_module(obj):
        return obj
    modname = getattr(obj, '__module__', None)
    if modname is None and _is_function(obj):
        modname = obj.__globals__.get('__name__')
    if modname is None:
        return None
    return sys.modules.get(modname)


def _read_source_lines(filename):
    if not filename or filename.startswith('<'):
        return None
    if filename.endswith('.pyc'):
        filename = filename[:-1]
    try:
        with open(filename, encoding='utf-8') as f:
            return f.read().splitlines(True)
    except (OSError, UnicodeDecodeError, ValueError):
        return None


class OutputChecker:
    """Compares the output an example printed with the output it expects."""

    def check_output(self, want, got, optionflags):
        if got == want:
            return True
        if not (optionflags & DONT_ACCEPT_TRUE_FOR_1):
            if (got, want) == ("True\n", "1\n") or (got, want) == ("False\n", "0\n"):
                return True
        if not (optionflags & DONT_ACCEPT_BLANKLINE):
            want = '\n'.join('' if line.rstrip() == BLANKLINE_MARKER else line
                             for line in want.split('\n'))
            got = '\n'.join('' if line.strip(' \t\r\f\v') == '' else line
                            for line in got.split('\n'))
            if got == want:
                return True
        if optionflags & NORMALIZE_WHITESPACE:
            got = ' '.join(got.split())
            want = ' '.join(want.split())
            if got == want:
                return True
        if optionflags & ELLIPSIS:
            if _ellipsis_match(want, got):
                return True
        return False

    def output_difference(self, example, got, optionflags):
        """The 'Expected: ... Got: ...' part of a failure report."""
        want = example.want
        if not (optionflags & DONT_ACCEPT_BLANKLINE):
            # every printed line of spaces only shows as <BLANKLINE>
            lines = got.split('\n')
            for k in range(len(lines) - 1):
                if lines[k].strip(' ') == '':
                    lines[k] = BLANKLINE_MARKER
            got = '\n'.join(lines)
        if want and got:
            return 'Expected:\n%sGot:\n%s' % (_indent(want), _indent(got))
        elif want:
            return 'Expected:\n%sGot nothing\n' % _indent(want)
        elif got:
            return 'Expected nothing\nGot:\n%s' % _indent(got)
        else:
            return 'Expected nothing\nGot nothing\n'


class DocTestFailure(Exception):
    """Raised by DebugRunner when an example's output does not match."""

    def __init__(self, test, example, got):
        self.test = test
        self.example = example
        self.got = got

    def __str__(self):
        return str(self.test)


class UnexpectedException(Exception):
    """Raised by DebugRunner when an example raises unexpectedly."""

    def __init__(self, test, example, exc_info):
        self.test = test
        self.example = example
        self.exc_info = exc_info

    def __str__(self):
        return str(self.test)


class DocTestRunner:
    """Runs DocTests, reports failures through out (sys.stdout.write by
    default) and keeps per-test counts for summarize()."""

    DIVIDER = "*" * 70

    def __init__(self, checker=None, verbose=None, optionflags=0):
        self._checker = checker or OutputChecker()
        if verbose is None:
            verbose = '-v' in sys.argv
        self._verbose = verbose
        self.optionflags = optionflags
        self.original_optionflags = optionflags
        self.tries = 0
        self.failures = 0
        self.skips = 0
        self._stats = {}
        self._fakeout = io.StringIO()

    # -- reporting --

    def report_start(self, out, test, example):
        if self._verbose:
            if example.want:
                out('Trying:\n' + _indent(example.source) +
                    'Expecting:\n' + _indent(example.want))
            else:
                out('Trying:\n' + _indent(example.source) + 'Expecting nothing\n')

    def report_success(self, out, test, example, got):
        if self._verbose:
            out("ok\n")

    def report_failure(self, out, test, example, got):
        out(self._failure_header(test, example) +
            self._checker.output_difference(example, got, self.optionflags))

    def report_unexpected_exception(self, out, test, example, exc_info):
        out(self._failure_header(test, example) +
            'Exception raised:\n' + _indent(_exception_traceback(exc_info)))

    def report_skip(self, out, test, example):
        pass

    def _failure_header(self, test, example):
        out = [self.DIVIDER]
        if test.filename:
            if test.lineno is not None and example.lineno is not None:
                lineno = test.lineno + example.lineno + 1
            else:
                lineno = '?'
            out.append('File "%s", line %s, in %s' % (test.filename, lineno, test.name))
        else:
            out.append('Line %s, in %s' % (example.lineno + 1, test.name))
        out.append('Failed example:')
        out.append(_indent(example.source))
        return '\n'.join(out)

    # -- running --

    def __run(self, test, compileflags, out):
        failures = tries = skips = 0
        original_optionflags = self.optionflags
        check = self._checker.check_output

        for examplenum, example in enumerate(test.examples):
            quiet = (self.optionflags & REPORT_ONLY_FIRST_FAILURE) and failures > 0

            self.optionflags = original_optionflags
            if example.options:
                for optionflag, val in example.options.items():
                    if val:
                        self.optionflags |= optionflag
                    else:
                        self.optionflags &= ~optionflag

            if self.optionflags & SKIP:
                skips += 1
                if not quiet:
                    self.report_skip(out, test, example)
                continue

            tries += 1
            if not quiet:
                self.report_start(out, test, example)

            filename = '<doctest %s[%d]>' % (test.name, examplenum)
            try:
                code = _compile(example.source, filename, "single", compileflags, True)
                _exec(code, test.globs)
                exception = None
            except KeyboardInterrupt:
                raise
            except BaseException:
                exception = sys.exc_info()

            got = self._fakeout.getvalue()
            self._fakeout.seek(0)
            self._fakeout.truncate(0)

            outcome = 'failure'
            if exception is None:
                if check(example.want, got, self.optionflags):
                    outcome = 'success'
            else:
                formatted = traceback.format_exception_only(exception[0], exception[1])
                if issubclass(exception[0], SyntaxError):
                    # the position, source and caret lines of a SyntaxError
                    # are not compared: start at its "Name:" line
                    cls = exception[0]
                    prefixes = (cls.__qualname__ + ':',
                                '%s.%s:' % (cls.__module__, cls.__qualname__))
                    for index, line in enumerate(formatted):
                        if line.startswith(prefixes):
                            formatted = formatted[index:]
                            break
                # the message line and any notes after it
                exc_msg = ''.join(formatted)
                if not quiet:
                    got += _exception_traceback(exception)
                if example.exc_msg is None:
                    outcome = 'boom'
                elif check(example.exc_msg, exc_msg, self.optionflags):
                    outcome = 'success'
                elif self.optionflags & IGNORE_EXCEPTION_DETAIL:
                    if check(_strip_exception_details(example.exc_msg),
                             _strip_exception_details(exc_msg), self.optionflags):
                        outcome = 'success'

            if outcome == 'success':
                if not quiet:
                    self.report_success(out, test, example, got)
            elif outcome == 'failure':
                if not quiet:
                    self.report_failure(out, test, example, got)
                failures += 1
            else:
                if not quiet:
                    self.report_unexpected_exception(out, test, example, exception)
                failures += 1
            exception = None

            if failures and self.optionflags & FAIL_FAST:
                break

        self.optionflags = original_optionflags
        self.__record_outcome(test, failures, tries, skips)
        return _make_results(failures, tries, skips)

    def __record_outcome(self, test, failures, tries, skips):
        f, t, s = self._stats.get(test.name, (0, 0, 0))
        self._stats[test.name] = (f + failures, t + tries, s + skips)
        self.failures += failures
        self.tries += tries
        self.skips += skips

    def run(self, test, compileflags=None, out=None, clear_globs=True):
        """Run the examples of test; return TestResults(failed, attempted)."""
        self.test = test
        if compileflags is None:
            compileflags = _extract_future_flags(test.globs)
        save_stdout = sys.stdout
        if out is None:
            encoding = getattr(save_stdout, 'encoding', None) or 'utf-8'

            def out(s):
                if encoding.lower().replace('_', '-') not in ('utf-8', 'utf8'):
                    s = s.encode(encoding, 'backslashreplace').decode(encoding, 'strict')
                save_stdout.write(s)
        sys.stdout = self._fakeout
        save_displayhook = sys.displayhook
        sys.displayhook = sys.__displayhook__
        try:
            return self.__run(test, compileflags, out)
        finally:
            sys.stdout = save_stdout
            sys.displayhook = save_displayhook
            if clear_globs:
                test.globs.clear()
                import builtins
                builtins._ = None

    def summarize(self, verbose=None):
        """Print the per-item counts; return TestResults(failed, attempted)."""
        if verbose is None:
            verbose = self._verbose
        notests, passed, failed = [], [], []
        total_tries = total_failures = total_skips = 0
        for name, (failures, tries, skips) in self._stats.items():
            total_tries += tries
            total_failures += failures
            total_skips += skips
            if tries == 0:
                notests.append(name)
            elif failures == 0:
                passed.append((name, tries))
            else:
                failed.append((name, (failures, tries, skips)))

        if verbose:
            if notests:
                print(f"{_n_items(notests)} had no tests:")
                notests.sort()
                for name in notests:
                    print(f"    {name}")
            if passed:
                print(f"{_n_items(passed)} passed all tests:")
                for name, count in sorted(passed):
                    s = "" if count == 1 else "s"
                    print(f" {count:3d} test{s} in {name}")

        if failed:
            print(self.DIVIDER)
            print(f"{_n_items(failed)} had failures:")
            for name, (failures, tries, skips) in sorted(failed):
                print(f" {failures:3d} of {tries:3d} in {name}")

        if verbose:
            s = "" if total_tries == 1 else "s"
            print(f"{total_tries} test{s} in {_n_items(self._stats)}.")
            and_f = f" and {total_failures} failed" if total_failures else ""
            print(f"{total_tries - total_failures} passed{and_f}.")

        if total_failures:
            s = "" if total_failures == 1 else "s"
            msg = f"***Test Failed*** {total_failures} failure{s}"
            if total_skips:
                s = "" if total_skips == 1 else "s"
                msg = f"{msg} and {total_skips} skipped test{s}"
            print(f"{msg}.")
        elif verbose:
            print("Test passed.")

        return _make_results(total_failures, total_tries, total_skips)

    def merge(self, other):
        d = self._stats
        for name, (failures, tries, skips) in other._stats.items():
            if name in d:
                f, t, s = d[name]
                failures += f
                tries += t
                skips += s
            d[name] = (failures, tries, skips)


def _n_items(items):
    n = len(items)
    s = "" if n == 1 else "s"
    return f"{n} item{s}"


class DebugRunner(DocTestRunner):
    """Raises at the first failing example instead of reporting it."""

    def run(self, test, compileflags=None, out=None, clear_globs=True):
        r = DocTestRunner.run(self, test, compileflags, out, False)
        if clear_globs:
            test.globs.clear()
        return r

    def report_unexpected_exception(self, out, test, example, exc_info):
        raise UnexpectedException(test, example, exc_info)

    def report_failure(self, out, test, example, got):
        raise DocTestFailure(test, example, got)


master = None


def testmod(m=None, name=None, globs=None, verbose=None, report=True,
            optionflags=0, extraglobs=None, raise_on_error=False,
            exclude_empty=False):
    """Run the examples in the docstrings of module m (default __main__) and
    of the functions and classes defined in it; return TestResults."""
    global master
    if m is None:
        m = sys.modules.get('__main__')
    if not _is_module(m):
        raise TypeError("testmod: module required; %r" % (m,))
    if name is None:
        name = m.__name__

    finder = DocTestFinder(exclude_empty=exclude_empty)
    if raise_on_error:
        runner = DebugRunner(verbose=verbose, optionflags=optionflags)
    else:
        runner = DocTestRunner(verbose=verbose, optionflags=optionflags)

    for test in finder.find(m, name, globs=globs, extraglobs=extraglobs):
        runner.run(test)

    if report:
        runner.summarize()

    if master is None:
        master = runner
    else:
        master.merge(runner)

    return _make_results(runner.failures, runner.tries, runner.skips)


def run_docstring_examples(f, globs, verbose=False, name="NoName",
                           compileflags=None, optionflags=0):
    """Run the examples in f's docstring (f alone, not what it contains)."""
    finder = DocTestFinder(verbose=verbose, recurse=False)
    runner = DocTestRunner(verbose=verbose, optionflags=optionflags)
    for test in finder.find(f, name, globs=globs):
        runner.run(test, compileflags=compileflags)

def _module_relative_path(module, test_path):
    import os
    if test_path.startswith('/'):
        raise ValueError("Module-relative files may not have absolute paths")
    test_path = os.path.join(*test_path.split('/'))
    basedir = None
    if module is not None:
        filename = getattr(module, '__file__', None)
        if filename and not filename.startswith('<'):
            basedir = os.path.dirname(filename)
    if basedir is None:
        main = sys.modules.get('__main__')
        filename = getattr(main, '__file__', None)
        if filename and not filename.startswith('<'):
            basedir = os.path.dirname(filename)
        else:
            basedir = os.curdir
    return os.path.join(basedir, test_path)


def testfile(filename, module_relative=True, name=None, package=None,
             globs=None, verbose=None, report=True, optionflags=0,
             extraglobs=None, raise_on_error=False, parser=DocTestParser(),
             encoding=None):
    """Run the examples in a text file; return TestResults.

    With module_relative the name is a '/'-separated path relative to the
    directory of package (a module or its name) or, without one, of the
    calling module.
    """
    global master
    if package and not module_relative:
        raise ValueError("Package may only be specified for module-relative paths.")
    if module_relative:
        if isinstance(package, str):
            package = __import__(package, {}, {}, ('*',))
        if package is None:
            caller = sys._getframe(1).f_globals.get('__name__')
            package = sys.modules.get(caller)
        filename = _module_relative_path(package, filename)
    with open(filename, encoding=encoding or 'utf-8') as f:
        text = f.read()
    if name is None:
        name = filename.rsplit('/', 1)[-1]
    if globs is None:
        globs = {}
    else:
        globs = globs.copy()
    if extraglobs is not None:
        globs.update(extraglobs)
    if '__name__' not in globs:
        globs['__name__'] = '__main__'

    if raise_on_error:
        runner = DebugRunner(verbose=verbose, optionflags=optionflags)
    else:
        runner = DocTestRunner(verbose=verbose, optionflags=optionflags)
    test = parser.get_doctest(text, globs, name, filename, 0)
    runner.run(test)
    if report:
        runner.summarize()
    if master is None:
        master = runner
    else:
        master.merge(runner)
    return _make_results(runner.failures, runner.tries, runner.skips)


def script_from_examples(s):
    """The examples of s as a script: code kept, expected output and text
    turned into comments."""
    output = []
    for piece in DocTestParser().parse(s):
        if isinstance(piece, Example):
            output.append(piece.source[:-1])
            want = piece.want
            if want:
                output.append('# Expected:')
                output += ['## ' + line for line in want.split('\n')[:-1]]
        else:
            output += [_comment_line(line) for line in piece.split('\n')[:-1]]
    while output and output[-1] == '#':
        output.pop()
    while output and output[0] == '#':
        output.pop(0)
    return '\n'.join(output) + '\n'


# -- unittest integration --

_unittest_reportflags = 0


def set_unittest_reportflags(flags):
    """Set the reporting flags DocTestCase uses when a test gives none;
    return the previous value."""
    global _unittest_reportflags
    if (flags & REPORTING_FLAGS) != flags:
        raise ValueError("Only reporting flags allowed", flags)
    old = _unittest_reportflags
    _unittest_reportflags = flags
    return old


class DocTestCase(unittest.TestCase):
    """A unittest test case that runs the examples of one DocTest."""

    def __init__(self, test, optionflags=0, setUp=None, tearDown=None, checker=None):
        unittest.TestCase.__init__(self)
        self._dt_optionflags = optionflags
        self._dt_checker = checker
        self._dt_test = test
        self._dt_setUp = setUp
        self._dt_tearDown = tearDown

    def setUp(self):
        if self._dt_setUp is not None:
            self._dt_setUp(self._dt_test)

    def tearDown(self):
        if self._dt_tearDown is not None:
            self._dt_tearDown(self._dt_test)
        self._dt_test.globs.clear()

    def runTest(self):
        test = self._dt_test
        new = io.StringIO()
        optionflags = self._dt_optionflags
        if not (optionflags & REPORTING_FLAGS):
            optionflags |= _unittest_reportflags
        runner = DocTestRunner(optionflags=optionflags, checker=self._dt_checker,
                               verbose=False)
        runner.DIVIDER = "-" * 70
        results = runner.run(test, out=new.write, clear_globs=False)
        if results.attempted == 0 and results.skipped:
            raise unittest.SkipTest("all examples were skipped")
        if results.failed:
            raise self.failureException(self.format_failure(new.getvalue()))

    def format_failure(self, err):
        test = self._dt_test
        lineno = 'unknown line number' if test.lineno is None else '%s' % test.lineno
        lname = test.name.split('.')[-1]
        return ('Failed doctest test for %s\n  File "%s", line %s, in %s\n\n%s'
                % (test.name, test.filename, lineno, lname, err))

    def id(self):
        return self._dt_test.name

    def __eq__(self, other):
        if type(self) is not type(other):
            return NotImplemented
        return (self._dt_test == other._dt_test and
                self._dt_optionflags == other._dt_optionflags and
                self._dt_setUp == other._dt_setUp and
                self._dt_tearDown == other._dt_tearDown and
                self._dt_checker == other._dt_checker)

    def __hash__(self):
        return hash((self._dt_optionflags, self._dt_setUp, self._dt_tearDown,
                     self._dt_checker))

    def __repr__(self):
        name = self._dt_test.name.split('.')
        return "%s (%s)" % (name[-1], '.'.join(name[:-1]))

    __str__ = object.__str__

    def shortDescription(self):
        return "Doctest: " + self._dt_test.name


def DocTestSuite(module=None, globs=None, extraglobs=None, test_finder=None, **options):
    """A unittest suite with one DocTestCase per docstring of module (a
    module or its name; the caller's module by default) that has examples."""
    if test_finder is None:
        test_finder = DocTestFinder()
    if module is None:
        module = sys.modules['__main__']
    elif isinstance(module, str):
        module = __import__(module, {}, {}, ('*',))
    tests = test_finder.find(module, globs=globs, extraglobs=extraglobs)
    suite = unittest.TestSuite()
    for test in tests:
        if len(test.examples) == 0:
            continue
        if not test.filename:
            filename = getattr(module, '__file__', None) or module.__name__
            if filename[-4:] == ".pyc":
                filename = filename[:-1]
            test.filename = filename
        suite.addTest(DocTestCase(test, **options))
    return suite


if __name__ == "__main__":
    sys.exit(0 if testmod().failed == 0 else 1)
