"""Check the interactive sessions written in docstrings and text files.

A docstring may show lines typed at the prompt (">>> " and "... ") followed
by what the interpreter printed. This module finds such examples, runs them
and compares what they print with what the text says they print.

    import doctest
    doctest.testmod()        # the examples of the __main__ module
    doctest.testfile("notes.txt")
"""

# How this module is built
# ------------------------
# The work runs in four stages, each with its own class:
#
#   text ----DocTestParser----> Example objects, grouped in a DocTest
#   objects --DocTestFinder---> one DocTest per docstring found
#   DocTest --DocTestRunner---> output captured, judged by OutputChecker
#   totals ---DocTestRunner.summarize / testmod / testfile / unittest cases
#
# The parser works line by line rather than with one large pattern: it
# dedents the text, then walks the lines, and every ">>>" line opens an
# example that takes the "..." lines after it as more source and the
# following non-blank lines as the expected output (see _scan_examples).
#
# The runner appends the TestResults of every DocTest it runs to `_runs`,
# with the DocTest's name; summarize folds them by name and prints the
# lists described by _SUMMARY_SECTIONS. One DocTest's run is a _Progress
# (its counts so far, where it reports, whether reports are muted), and
# _step takes it one example further. While a DocTest runs,
# _ExampleSetting gives the examples their surroundings (sys.stdout
# captured, the prompt's display hook, a debugger that reaches the
# console) and puts the program's own back afterwards; its _ExampleSources
# enters each example's text in linecache.cache under the example's pseudo
# file name for the length of the run, the way any program makes text
# without a file readable. Each example is first run into an _Attempt,
# which is then judged and handed to the report methods.
#
# OutputChecker compares in two moves: an exact (or True-for-1) match, or
# else both texts rewritten by the loosening flags and compared once. A
# failure is shown as the plain Expected/Got pair or as one of the diffs
# listed in _DIFF_STYLES.
#
# A unittest case (DocTestCase) keeps what it is made of in one _CaseParts
# record, which is also what equality compares. How it names itself and
# where its failure message points is a _CaseNaming held by its class: one
# for docstrings, another for text files (DocFileCase).
#
# Option flags are bits handed out by register_optionflag in the order the
# names are registered; OPTIONFLAGS_BY_NAME is the registry.
#
# testfile and DocFileSuite read their text files through _read_examples.
# A module-relative name is joined to the module's home folder (that of its
# file; the current directory for a main program without one), or, for a
# namespace package, to the first of its folders that holds the file. The
# file is opened as text in the encoding asked for; a package imported
# from a zip archive has its files read by the archive's importer.
#
# The finder judges an object its module's own by the __module__ it names
# (a property by its getter's). It learns where a docstring starts from one
# parse of the source file, which indexes docstrings by the __qualname__ of
# the def or class holding them (_DocstringRows).

import __future__
import collections
import difflib
import inspect
import io
import linecache
import os
import re
import sys
import traceback
import unittest

__all__ = [
    'register_optionflag',
    'DONT_ACCEPT_TRUE_FOR_1',
    'DONT_ACCEPT_BLANKLINE',
    'NORMALIZE_WHITESPACE',
    'ELLIPSIS',
    'SKIP',
    'IGNORE_EXCEPTION_DETAIL',
    'COMPARISON_FLAGS',
    'REPORT_UDIFF',
    'REPORT_CDIFF',
    'REPORT_NDIFF',
    'REPORT_ONLY_FIRST_FAILURE',
    'REPORTING_FLAGS',
    'FAIL_FAST',
    'Example',
    'DocTest',
    'DocTestParser',
    'DocTestFinder',
    'DocTestRunner',
    'OutputChecker',
    'DocTestFailure',
    'UnexpectedException',
    'DebugRunner',
    'testmod',
    'testfile',
    'run_docstring_examples',
    'DocTestSuite',
    'DocFileSuite',
    'set_unittest_reportflags',
    'script_from_examples',
    'testsource',
    'debug_src',
    'debug',
]


# ---------------------------------------------------------------------------
# Option flags

OPTIONFLAGS_BY_NAME = {}


def register_optionflag(name):
    """Return the bit for the option `name`, giving it the next free bit
    the first time the name is seen."""
    if name not in OPTIONFLAGS_BY_NAME:
        OPTIONFLAGS_BY_NAME[name] = 1 << len(OPTIONFLAGS_BY_NAME)
    return OPTIONFLAGS_BY_NAME[name]


# How output is compared.
DONT_ACCEPT_TRUE_FOR_1 = register_optionflag('DONT_ACCEPT_TRUE_FOR_1')
DONT_ACCEPT_BLANKLINE = register_optionflag('DONT_ACCEPT_BLANKLINE')
NORMALIZE_WHITESPACE = register_optionflag('NORMALIZE_WHITESPACE')
ELLIPSIS = register_optionflag('ELLIPSIS')
SKIP = register_optionflag('SKIP')
IGNORE_EXCEPTION_DETAIL = register_optionflag('IGNORE_EXCEPTION_DETAIL')
COMPARISON_FLAGS = (DONT_ACCEPT_TRUE_FOR_1 | DONT_ACCEPT_BLANKLINE |
                    NORMALIZE_WHITESPACE | ELLIPSIS | SKIP |
                    IGNORE_EXCEPTION_DETAIL)

# How failures are reported.
REPORT_UDIFF = register_optionflag('REPORT_UDIFF')
REPORT_CDIFF = register_optionflag('REPORT_CDIFF')
REPORT_NDIFF = register_optionflag('REPORT_NDIFF')
REPORT_ONLY_FIRST_FAILURE = register_optionflag('REPORT_ONLY_FIRST_FAILURE')
FAIL_FAST = register_optionflag('FAIL_FAST')
REPORTING_FLAGS = (REPORT_UDIFF | REPORT_CDIFF | REPORT_NDIFF |
                   REPORT_ONLY_FIRST_FAILURE | FAIL_FAST)

# Markers that may appear in expected output.
BLANKLINE_MARKER = '<BLANKLINE>'
ELLIPSIS_MARKER = '...'

# What testfile and DocFileSuite decode files with when given no encoding.
_FILE_ENCODING = 'utf-8'

_TRACEBACK_HEADERS = ('Traceback (most recent call last):',
                      'Traceback (innermost last):')


class TestResults(collections.namedtuple('TestResults', 'failed attempted')):
    """The pair (failed, attempted) of a run; .skipped counts the examples
    that were not run because of SKIP."""

    # Copies made by _make or _replace carry no count of their own.
    skipped = 0

    def __new__(cls, failed, attempted, *, skipped=0):
        tally = tuple.__new__(cls, (failed, attempted))
        vars(tally).update(skipped=skipped)
        return tally

    def __repr__(self):
        # The pair's own repr, with the skipped count added when some
        # examples were skipped.
        shown = super().__repr__()
        if self.skipped:
            shown = "%s, skipped=%r)" % (shown[:-1], self.skipped)
        return shown


# ---------------------------------------------------------------------------
# Small text helpers

def _indent_block(text, width=4):
    """`text` with `width` spaces put before every non-empty line."""
    pad = ' ' * width
    return '\n'.join(pad + line if line else line for line in text.split('\n'))


def _leading_spaces(line):
    return len(line) - len(line.lstrip(' '))


def _is_word_char(ch):
    return ch.isalnum() or ch == '_'


def _traceback_text(exc_info):
    """The full traceback of exc_info, as the interpreter would print it."""
    return ''.join(traceback.format_exception(*exc_info[:3]))


def _exception_text(exc_info):
    """The part of an exception report that examples are compared with:
    the 'Name: message' line and what follows it (notes). For a syntax
    error, the report first places the location, the offending source
    and the caret on indented rows; those are dropped, since the row
    naming the exception is the first that starts at the margin."""
    rows = traceback.format_exception_only(exc_info[0], exc_info[1])
    if issubclass(exc_info[0], SyntaxError):
        while rows and rows[0][:1].isspace():
            del rows[0]
    return ''.join(rows)


def _bare_exception_name(message):
    """What IGNORE_EXCEPTION_DETAIL keeps of an exception line: the class
    name without its module path and without the text after the colon."""
    first_line = message.split('\n', 1)[0]
    name = first_line.split(':', 1)[0]
    return name.rpartition('.')[2]


def _example_namespace(base, extra):
    """The globals a DocTest's examples run in: a fresh dict holding what
    `base` and then `extra` hold (either may be None). When neither holds
    a '__name__', the examples are named '__main__', as at the prompt,
    so that classes they define show as '__main__.Name'."""
    namespace = {'__name__': '__main__'}
    for layer in (base, extra):
        if layer is not None:
            namespace.update(layer)
    return namespace


def _future_flags(globs):
    """Compiler flags for the __future__ features imported into globs."""
    flags = 0
    for feature_name in __future__.all_feature_names:
        feature = getattr(__future__, feature_name)
        if globs.get(feature_name) is feature:
            flags |= feature.compiler_flag
    return flags


def _ellipsis_fits(pattern, text):
    """True when `text` matches `pattern`, where each '...' in the pattern
    stands for any run of characters, newlines included. The pattern
    becomes an anchored regular expression: its literal pieces escaped,
    with a lazy wildcard between each two."""
    pieces = pattern.split(ELLIPSIS_MARKER)
    if len(pieces) == 1:
        return pattern == text
    wildcard = '.*?'
    expression = wildcard.join(re.escape(piece) for piece in pieces)
    return re.fullmatch(expression, text, re.DOTALL) is not None


def _blank_lines_as_empty(text, blank_row):
    """`text` with every row (a piece between newlines) for which
    blank_row(row) holds made empty; the rows are otherwise unchanged."""
    rows = text.split('\n')
    return '\n'.join('' if blank_row(row) else row for row in rows)


def _stands_for_blank(row):
    # An expected row holding only the marker (trailing whitespace allowed).
    return (row.startswith(BLANKLINE_MARKER)
            and not row[len(BLANKLINE_MARKER):].strip())


def _only_whitespace(row):
    return row != '' and not row.strip()


# ---------------------------------------------------------------------------
# Examples and the DocTest that holds them

class Example:
    """One interactive example: the source typed at the prompt, the output
    it should print, and where it was found.

    source and a non-empty want always end with a newline; exc_msg is the
    expected exception line(s) when want is a traceback, else None; lineno
    counts from 0 within the docstring; indent is the prompt's column;
    options maps option flags to True/False set by directives."""

    def __init__(self, source, want, exc_msg=None, lineno=0, indent=0,
                 options=None):
        if not source.endswith('\n'):
            source += '\n'
        if want and not want.endswith('\n'):
            want += '\n'
        if exc_msg is not None and not exc_msg.endswith('\n'):
            exc_msg += '\n'
        self.source = source
        self.want = want
        self.exc_msg = exc_msg
        self.lineno = lineno
        self.indent = indent
        self.options = {} if options is None else options

    def _key(self):
        return (self.source, self.want, self.exc_msg, self.lineno,
                self.indent, self.options)

    def __eq__(self, other):
        if type(self) is not type(other):
            return NotImplemented
        return self._key() == other._key()

    def __hash__(self):
        return hash((self.source, self.want, self.exc_msg, self.lineno,
                     self.indent))


class DocTest:
    """The examples of one docstring (or text file) together with the
    globals they run in, the name they report under, and the file and
    line (from 0, or None when unknown) the docstring starts at."""

    def __init__(self, examples, globs, name, filename, lineno, docstring):
        self.examples = examples
        # A copy, so running the examples never alters the caller's dict.
        self.globs = globs.copy()
        self.name = name
        self.filename = filename
        self.lineno = lineno
        self.docstring = docstring

    def __repr__(self):
        count = len(self.examples)
        if count == 0:
            described = 'no examples'
        elif count == 1:
            described = '1 example'
        else:
            described = '%d examples' % count
        return '<%s %s from %s:%s (%s)>' % (type(self).__name__, self.name,
                                           self.filename, self.lineno,
                                           described)

    def _state(self):
        return (self.name, self.filename, self.lineno, self.docstring,
                self.examples, self.globs)

    def __eq__(self, other):
        if type(self) is not type(other):
            return NotImplemented
        return self._state() == other._state()

    def __hash__(self):
        # Where the test comes from and how many examples it has; equal
        # tests agree on all of these.
        return hash((self.name, self.filename, self.lineno,
                     len(self.examples)))

    def _order(self):
        # Tests sort by name; two of one name (a module searched twice,
        # say) by where they come from. A missing file or line sorts first.
        return (self.name,
                self.filename is not None, self.filename or '',
                self.lineno is not None, self.lineno or 0)

    def __lt__(self, other):
        if not isinstance(other, DocTest):
            return NotImplemented
        return self._order() < other._order()


# ---------------------------------------------------------------------------
# Parsing

class DocTestParser:
    """Splits a docstring into prose and Example objects."""

    def parse(self, string, name='<string>'):
        """Return the pieces of `string` in order: the text between
        examples as str (possibly empty) and each example as Example."""
        string = string.expandtabs()
        margin = self._common_margin(string)
        if margin:
            string = '\n'.join(line[margin:] for line in string.split('\n'))
        lines = string.split('\n')

        def chunk(start, stop):
            if start >= stop:
                return ''
            text = '\n'.join(lines[start:stop])
            return text + '\n' if stop < len(lines) else text

        pieces = []
        text_from = 0
        for first, source_end, want_end in self._scan_examples(lines):
            pieces.append(chunk(text_from, first))
            example = self._build_example(lines, first, source_end, want_end,
                                          name, margin)
            if example is not None:
                pieces.append(example)
            text_from = want_end
        pieces.append(chunk(text_from, len(lines)))
        return pieces

    def get_examples(self, string, name='<string>'):
        """Return the Example objects of `string`, in order."""
        return [piece for piece in self.parse(string, name)
                if isinstance(piece, Example)]

    def get_doctest(self, string, globs, name, filename, lineno):
        """Return a DocTest holding the examples of `string`."""
        return DocTest(self.get_examples(string, name), globs, name,
                       filename, lineno, string)

    # -- the pieces of parse ------------------------------------------------

    @staticmethod
    def _common_margin(string):
        """The fewest leading spaces on any line whose first other character
        is not whitespace."""
        widths = [_leading_spaces(line) for line in string.split('\n')
                  if line.lstrip(' ')[:1].strip()]
        return min(widths, default=0)

    @staticmethod
    def _scan_examples(lines):
        """Yield (first, source_end, want_end) line ranges, one per example:
        lines[first:source_end] are the prompt lines and
        lines[source_end:want_end] the expected output."""
        at = 0
        count = len(lines)
        while at < count:
            if not lines[at].lstrip(' ').startswith('>>>'):
                at += 1
                continue
            first = at
            at += 1
            while at < count and lines[at].lstrip(' ').startswith('...'):
                at += 1
            source_end = at
            while (at < count and lines[at].strip(' ')
                   and not lines[at].lstrip(' ').startswith('>>>')):
                at += 1
            yield first, source_end, at

    def _build_example(self, lines, first, source_end, want_end, name,
                       margin):
        indent = _leading_spaces(lines[first])
        for row in range(first, want_end):
            self._check_row(lines[row], row, row < source_end,
                            row == first, indent, name)
        source = '\n'.join(line[indent + 4:]
                           for line in lines[first:source_end])
        want = ''.join(line[indent:] + '\n'
                       for line in lines[source_end:want_end])

        words = self._option_words(source)
        options = dict(self._option_setting(word, name, first)
                       for word in words)
        if self._holds_no_code(source):
            # ">>>" alone or ">>> # remark": no example, so nothing for
            # an option to act on.
            if words:
                raise ValueError(
                    'line %r of the doctest for %s has an option directive'
                    ' on a line with no example: %r' % (first, name, source))
            return None
        return Example(source, want, self._expected_exception(want),
                       lineno=first, indent=margin + indent, options=options)

    @staticmethod
    def _check_row(line, row, is_source, is_prompt, indent, name):
        """Raise ValueError for a row of an example that breaks the layout:
        every row must keep the prompt's indentation ('...' rows exactly,
        output rows at least), and a prompt must be followed by a space or
        the end of the row. `row` counts from 0; messages count from 1."""
        depth = _leading_spaces(line)
        if depth < indent or (is_source and not is_prompt and depth > indent):
            raise ValueError(
                'line %r of the docstring for %s has inconsistent'
                ' leading whitespace: %r' % (row + 1, name, line))
        if is_source and line[indent + 3:indent + 4] not in ('', ' '):
            raise ValueError(
                'line %r of the docstring for %s lacks blank after %s: %r'
                % (row + 1, name, line[indent:indent + 3], line))

    @staticmethod
    def _holds_no_code(source):
        # The source is never more than one row when it has nothing to
        # run: a row of spaces, or spaces and then a comment.
        if '\n' in source:
            return False
        stripped = source.lstrip(' ')
        return not stripped or stripped.startswith('#')

    @classmethod
    def _option_words(cls, source):
        """Every option word of the directive comments in `source`, in the
        order written; a later word wins over an earlier one."""
        return [word for row in source.split('\n')
                for word in cls._directive_words(row)]

    @staticmethod
    def _option_setting(word, name, lineno):
        """(flag, on) for an option word: '+NAME' turns the flag on,
        '-NAME' off. Any other word is an error."""
        flag = OPTIONFLAGS_BY_NAME.get(word[1:])
        if word[:1] not in ('+', '-') or flag is None:
            raise ValueError(
                'line %r of the doctest for %s has an invalid'
                ' option: %r' % (lineno + 1, name, word))
        return flag, word.startswith('+')

    @staticmethod
    def _directive_words(row):
        """The words (separated by spaces or commas) after the first
        '# doctest:' comment of a source row whose remainder holds no
        quote; such a quote shows the text is inside a string literal."""
        for at, char in enumerate(row):
            if char != '#':
                continue
            rest = row[at + 1:].lstrip()
            if not rest.startswith('doctest:'):
                continue
            rest = rest[len('doctest:'):]
            if '"' not in rest and "'" not in rest:
                return re.findall(r'[^\s,]+', rest)
        return []

    @staticmethod
    def _expected_exception(want):
        """The exception line(s) of a want that shows a traceback: the first
        line after the header that starts with a word character, and all
        that follows it. None when want is not a traceback."""
        lines = want.split('\n')
        if lines[0].rstrip() not in _TRACEBACK_HEADERS:
            return None
        for at in range(1, len(lines)):
            if lines[at][:1] and _is_word_char(lines[at][0]):
                return '\n'.join(lines[at:])
        return None


# ---------------------------------------------------------------------------
# Finding docstrings

class DocTestFinder:
    """Collects the DocTests of an object's docstring and, for modules and
    classes, of the functions, classes and methods defined in them."""

    def __init__(self, verbose=False, parser=DocTestParser(),
                 recurse=True, exclude_empty=True):
        self._report_visits = verbose
        self._text_parser = parser
        self._descend = recurse
        self._skip_empty = exclude_empty

    def find(self, obj, name=None, module=None, globs=None, extraglobs=None):
        """Return the DocTests of obj and what it contains, sorted by name.

        module is the module obj belongs to (found with inspect.getmodule
        when None; False means none); only members defined in that module
        are searched. The examples run in a copy of globs (default: the
        module's namespace) updated with extraglobs."""
        if name is None:
            name = getattr(obj, '__name__', None)
            if name is None:
                raise ValueError("DocTestFinder.find: name must be given "
                                 "when obj.__name__ doesn't exist: %r"
                                 % (type(obj),))
        if module is False:
            module = None
        elif module is None:
            module = inspect.getmodule(obj)

        if globs is None and module is not None:
            globs = module.__dict__
        globs = _example_namespace(globs, extraglobs)

        search = _Search(module, globs, _module_filename(module),
                         _DocstringRows(_defining_text(obj, module)))
        self._visit(search, obj, name)
        search.found.sort()
        return search.found

    def _visit(self, search, obj, name):
        if self._report_visits:
            print('Finding tests in %s' % name)
        if id(obj) in search.seen:
            return
        search.seen.add(id(obj))

        docstring = _docstring_of(obj)
        if docstring or not self._skip_empty:
            search.found.append(self._text_parser.get_doctest(
                docstring, search.globs, name, search.filename,
                search.rows.row_for(obj)))
        if not self._descend:
            return

        if inspect.ismodule(obj):
            for member_name, member in obj.__dict__.items():
                if _is_searchable(member) and search.owns(member):
                    self._visit(search, member, '%s.%s' % (name, member_name))
            for key, value in getattr(obj, '__test__', {}).items():
                if not isinstance(key, str):
                    raise ValueError("DocTestFinder.find: __test__ keys "
                                     "must be strings: %r" % (type(key),))
                if not (isinstance(value, str) or inspect.isroutine(value)
                        or inspect.isclass(value)
                        or inspect.ismodule(value)):
                    raise ValueError("DocTestFinder.find: __test__ values "
                                     "must be strings, functions, methods, "
                                     "classes, or modules: %r"
                                     % (type(value),))
                self._visit(search, value, '%s.__test__.%s' % (name, key))

        elif inspect.isclass(obj):
            for member_name, member in _class_members(obj):
                if search.owns(member):
                    self._visit(search, member, '%s.%s' % (name, member_name))


class _Search:
    """What stays the same while one find() call walks an object: the
    module searched, the globals and file name the DocTests get, the
    docstring rows of the source, and the results so far."""

    def __init__(self, module, globs, filename, rows):
        self.module = module
        self.globs = globs
        self.filename = filename
        self.rows = rows
        self.found = []
        self.seen = set()

    def owns(self, obj):
        """Whether obj was defined in the module searched: whether the
        module it names as its own is that one. Without a module to
        compare with, everything is searched. A property names no module
        and is judged by its getter."""
        if self.module is None:
            return True
        if isinstance(obj, property):
            obj = obj.fget
        return getattr(obj, '__module__', None) == self.module.__name__


def _class_members(cls):
    """Yield (name, member) for what a class walk searches: routines,
    nested classes and properties, static and class methods taken as the
    function they hold."""
    for member_name, member in vars(cls).items():
        if isinstance(member, (staticmethod, classmethod)):
            member = member.__func__
        if (isinstance(member, property) or inspect.isclass(member)
                or inspect.isroutine(member)):
            yield member_name, member


def _is_searchable(member):
    """Whether a module member is searched: a class, a routine, or a
    wrapper (functools.wraps) leading to a routine."""
    if inspect.isclass(member):
        return True
    # The chain is followed a bounded number of steps: a proxy may answer
    # every attribute with a new object, or wrap itself.
    for _ in range(100):
        if inspect.isroutine(member):
            return True
        member = getattr(member, '__wrapped__', None)
        if member is None:
            return False
    return False


def _docstring_of(obj):
    """The text searched for examples: obj itself when it is a string
    (a __test__ entry), else its __doc__ as a string ('' when missing)."""
    if isinstance(obj, str):
        return obj
    text = getattr(obj, '__doc__', None)
    if isinstance(text, str):
        return text
    return '' if text is None else str(text)


def _module_filename(module):
    """The file name DocTests of `module` report: its source file (not
    the compiled one), or the module name when it has no file."""
    if module is None:
        return None
    path = getattr(module, '__file__', None)
    if not path:
        return module.__name__
    stem, extension = os.path.splitext(path)
    return stem + '.py' if extension == '.pyc' else path


def _defining_text(obj, module):
    """The whole text of the file obj was defined in, or None.

    The finder reads it only to learn on which line each docstring starts.
    inspect.getsourcefile names the file (the source for a compiled module,
    nothing for built-in or native code) and linecache gives its text, from
    disk, from the module's loader, or as registered for an example."""
    try:
        path = inspect.getsourcefile(obj)
    except TypeError:
        return None
    if path is None:
        return None
    text = ''.join(linecache.getlines(path, getattr(module, '__dict__', None)))
    return text or None


class _DocstringRows:
    """Where the docstrings of one source text start, looked up by the
    qualified name of what they document.

    One walk over the parsed source names every def and class the way
    __qualname__ names them (members of a class under 'Class.', what a
    function defines under 'func.<locals>.') and notes the row its
    docstring opens on together with that docstring's cleaned text. The
    module's own docstring is noted under ''. A name defined more than
    once (in the branches of an if, say) keeps every definition, and the
    object's docstring picks among them. Rows count from 0; None stands
    for an object not found.

    Without the source (a program read from standard input, or code made
    at run time) the line the object records for its own start is taken
    as the row instead; see _recorded_first_line."""

    def __init__(self, text):
        self.noted = {}
        self.have_source = text is not None
        if text is None:
            return
        import ast
        try:
            tree = ast.parse(text)
        except (SyntaxError, ValueError):
            return
        self._note('', tree)
        self._descend(tree, '')

    def _descend(self, node, prefix):
        import ast
        scopes = (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)
        for child in ast.iter_child_nodes(node):
            if not isinstance(child, scopes):
                # Blocks (if, try, with, loops) add nothing to the name.
                self._descend(child, prefix)
                continue
            qualified = prefix + child.name
            self._note(qualified, child)
            inner = '.' if isinstance(child, ast.ClassDef) else '.<locals>.'
            self._descend(child, qualified + inner)

    def _note(self, qualified, node):
        import ast
        text = ast.get_docstring(node, clean=False)
        if text is not None:
            row = node.body[0].value.lineno - 1
            self.noted.setdefault(qualified, []).append(
                (row, inspect.cleandoc(text)))

    def row_for(self, obj):
        """The row obj's docstring opens on, or None when unknown."""
        if not self.have_source:
            return _recorded_first_line(obj)
        if inspect.ismodule(obj):
            qualified = ''
        else:
            named = obj.fget if isinstance(obj, property) else obj
            qualified = getattr(named, '__qualname__', None)
        if not isinstance(qualified, str):
            return None
        choices = self.noted.get(qualified, ())
        if len(choices) == 1:
            return choices[0][0]
        wanted = inspect.cleandoc(_docstring_of(obj))
        for row, text in choices:
            if text == wanted:
                return row
        return None


def _recorded_first_line(obj):
    """The line (counted from 1) on which a module, class or function
    starts, as the object itself records it, or None. Taken as a row
    (counted from 0) it is the line below a one-line def or class
    statement, where its docstring most often opens. A module starts on
    line 1; a property is the function that reads it."""
    if inspect.ismodule(obj):
        return 1
    if inspect.isclass(obj):
        return getattr(obj, '__firstlineno__', None)
    if isinstance(obj, property):
        obj = obj.fget
    code = getattr(obj, '__code__', None)
    return getattr(code, 'co_firstlineno', None)


# ---------------------------------------------------------------------------
# Comparing output

class OutputChecker:
    """Decides whether the output of an example matches the expected
    output, and describes the difference when it does not."""

    def check_output(self, want, got, optionflags):
        """True when `got` is acceptable for `want` under optionflags."""
        if got == want:
            return True
        # A bare 1 or 0 is accepted for True or False (older code printed
        # the numbers), unless the flag forbids it.
        if not optionflags & DONT_ACCEPT_TRUE_FOR_1:
            if _TRUTH_SPELLED_AS_NUMBER.get(got) == want:
                return True
        # Otherwise both texts are brought to the form the flags allow and
        # compared once, as text or as an ellipsis pattern.
        want, got = _comparable_forms(want, got, optionflags)
        if optionflags & ELLIPSIS:
            return _ellipsis_fits(want, got)
        return want == got

    @staticmethod
    def _chosen_diff(want, got, optionflags):
        """The entry of _DIFF_STYLES for this failure, or None for the
        plain Expected/Got report. The styles are tried in table order and
        the first one asked for that suits the two outputs is taken."""
        if not (want and got):
            return None
        both_multiline = want.count('\n') > 1 and got.count('\n') > 1
        for style in _DIFF_STYLES:
            if optionflags & style.flag:
                if both_multiline or not style.multiline_only:
                    return style
        return None

    @staticmethod
    def _mark_blank_rows(got):
        """got with <BLANKLINE> written on each row of only spaces that a
        newline ends, so the report shows where output has empty rows."""
        rows = got.split('\n')
        for at in range(len(rows) - 1):
            if not rows[at].strip(' '):
                rows[at] = BLANKLINE_MARKER
        return '\n'.join(rows)

    def output_difference(self, example, got, optionflags):
        """Describe how `got` differs from example.want, as shown in the
        'Expected: ... Got: ...' part of a failure report."""
        want = example.want
        if not optionflags & DONT_ACCEPT_BLANKLINE:
            got = self._mark_blank_rows(got)
        style = self._chosen_diff(want, got, optionflags)
        if style is None:
            return _report_side('Expected', want) + _report_side('Got', got)
        lines = style.make(want.splitlines(keepends=True),
                           got.splitlines(keepends=True))
        return ('Differences (%s):\n' % style.title
                + _indent_block(''.join(lines)))


def _comparable_forms(want, got, optionflags):
    """want and got rewritten by the loosening rules the flags leave on:
    <BLANKLINE> rows of want and whitespace-only rows of got become empty
    (unless DONT_ACCEPT_BLANKLINE), then every run of whitespace becomes
    one space (NORMALIZE_WHITESPACE)."""
    if not optionflags & DONT_ACCEPT_BLANKLINE:
        want = _blank_lines_as_empty(want, _stands_for_blank)
        got = _blank_lines_as_empty(got, _only_whitespace)
    if optionflags & NORMALIZE_WHITESPACE:
        want = ' '.join(want.split())
        got = ' '.join(got.split())
    return want, got


# Printed output -> the expected output it is also accepted for, while
# DONT_ACCEPT_TRUE_FOR_1 is off.
_TRUTH_SPELLED_AS_NUMBER = {'True\n': '1\n', 'False\n': '0\n'}


def _report_side(label, text):
    # One half of the plain report: the label and the indented text, or
    # "<label> nothing" when there was none.
    if not text:
        return label + ' nothing\n'
    return label + ':\n' + _indent_block(text)


def _after_file_header(lines, hunk_start):
    """The lines of a unified or context diff from its first hunk on. The
    two header lines name files, and the outputs compared here have none;
    the report's title says which side is which instead."""
    lines = list(lines)
    for at, line in enumerate(lines):
        if line.startswith(hunk_start):
            return lines[at:]
    return lines


# The diffs a failure report can show, in the order they are preferred
# when several REPORT_* flags are on. As documented, the unified and
# context diffs are for outputs of several lines (a one-line output reads
# better in the plain report); ndiff, which also marks the changed
# characters of a line, serves any two outputs. The unified and context
# diffs keep difflib's default of three context lines, the amount diff
# tools show and readers expect.
_DiffStyle = collections.namedtuple('_DiffStyle',
                                    'flag title multiline_only make')
_DIFF_STYLES = (
    _DiffStyle(REPORT_UDIFF, 'unified diff with -expected +actual', True,
               lambda a, b: _after_file_header(difflib.unified_diff(a, b),
                                               '@@')),
    _DiffStyle(REPORT_CDIFF, 'context diff with expected followed by actual',
               True,
               lambda a, b: _after_file_header(difflib.context_diff(a, b),
                                               '*' * 15)),
    # difflib.ndiff's defaults are those of the ndiff tool that
    # REPORT_NDIFF is documented to follow.
    _DiffStyle(REPORT_NDIFF, 'ndiff with -expected +actual', False,
               difflib.ndiff),
)


# ---------------------------------------------------------------------------
# Running

class _Capture(io.StringIO):
    """Stands in for sys.stdout while an example runs."""

    def take(self):
        """Return what was written since the last call (ending in a newline
        when anything was) and empty the buffer."""
        text = self.getvalue()
        self.seek(0)
        self.truncate()
        if text and not text.endswith('\n'):
            text += '\n'
        return text


class _ConsolePdb:
    """Factory for a debugger that talks to the real standard output even
    though sys.stdout is captured while examples run."""

    def __init__(self, console):
        self.console = console

    def make(self):
        import pdb
        console = self.console

        class ExampleDebugger(pdb.Pdb):
            def interaction(self, *args, **kwargs):
                captured = sys.stdout
                sys.stdout = console
                try:
                    return super().interaction(*args, **kwargs)
                finally:
                    sys.stdout = captured

        return ExampleDebugger(stdout=console)


class _ExampleSources:
    """Makes the source of each example readable through linecache while
    its DocTest runs, so that tracebacks print the example's lines and
    inspect.getsource finds what an example defines.

    linecache keeps text that has no file as entries of linecache.cache
    whose modification time is None; each example gets one such entry under
    its pseudo file name. withdraw() takes them out again and gives back any
    entry the cache held under one of those names before, unless the
    examples emptied the cache."""

    def __init__(self):
        self._placed = {}       # pseudo file name -> the entry put there
        self._covered = {}      # pseudo file name -> entry that was there

    def add(self, filename, source):
        cache = linecache.cache
        # An earlier example may have emptied the cache: what it defined
        # must stay readable, so missing entries of the run go in again
        # (and what they covered went with the cache, so is not given back).
        for placed, entry in self._placed.items():
            if placed not in cache:
                self._covered.pop(placed, None)
                cache[placed] = entry
        if filename in cache:
            self._covered[filename] = cache[filename]
        lines = source.splitlines(keepends=True)
        entry = self._placed[filename] = (len(source), None, lines, filename)
        cache[filename] = entry

    def withdraw(self):
        cache = linecache.cache
        for filename, entry in self._placed.items():
            if cache.get(filename) is not entry:
                continue        # emptied or replaced by the examples
            if filename in self._covered:
                cache[filename] = self._covered[filename]
            else:
                del cache[filename]
        self._placed.clear()
        self._covered.clear()


# Kinds of state handled by _ExampleSetting besides a plain swap.
_ABSENT = object()      # the attribute did not exist before
_LEAVE = object()       # record and restore the attribute, install nothing


class _ExampleSetting:
    """The process-wide state examples see while one DocTest runs.

    Each row of the table is (holder, attribute, stand-in). Entering
    records the current value of every attribute and installs the
    stand-ins; leaving puts the recorded values back, last row first."""

    def __init__(self, capture):
        import builtins
        import pdb
        self.sources = _ExampleSources()
        self._table = [
            (sys, 'stdout', capture),
            # Values print the way the interactive prompt prints them,
            # whatever hook the program has installed.
            (sys, 'displayhook', sys.__displayhook__),
            (pdb, 'set_trace', self._debugger_entry(sys.stdout)),
            # The display hook stores each shown value in builtins._; the
            # program gets its own value (or none) back afterwards.
            (builtins, '_', _LEAVE),
        ]
        self._recorded = []

    @staticmethod
    def _debugger_entry(console):
        debuggers = _ConsolePdb(console)

        def set_trace(*, header=None, commands=None):
            debugger = debuggers.make()
            if header is not None:
                debugger.message(header)
            debugger.set_trace(sys._getframe().f_back)
        return set_trace

    def __enter__(self):
        for holder, attribute, stand_in in self._table:
            self._recorded.append(
                (holder, attribute, getattr(holder, attribute, _ABSENT)))
            if stand_in is not _LEAVE:
                setattr(holder, attribute, stand_in)
        return self

    def __exit__(self, *exc):
        self.sources.withdraw()
        while self._recorded:
            holder, attribute, value = self._recorded.pop()
            if value is not _ABSENT:
                setattr(holder, attribute, value)
            elif hasattr(holder, attribute):
                delattr(holder, attribute)
        return False


def _report_writer(stream):
    """A function writing report text to `stream`; text the stream's
    encoding cannot hold goes out with backslash escapes instead."""
    def write(text):
        try:
            stream.write(text)
        except UnicodeEncodeError:
            encoding = stream.encoding
            stream.write(text.encode(encoding, 'backslashreplace')
                         .decode(encoding))
    return write


def _example_exc_info(problem):
    # The exc_info of an exception an example raised, its traceback
    # starting at the example's own code: the frames of this module that
    # ran the example come first and are left out of reports. A source
    # that did not compile has no frame of its own and keeps none.
    tb = problem.__traceback__
    while tb is not None and tb.tb_frame.f_globals is globals():
        tb = tb.tb_next
    return type(problem), problem, tb


# What running one example gave: the text it printed and, when it raised,
# the exception as sys.exc_info() (else None).
_Attempt = collections.namedtuple('_Attempt', 'printed exc_info')


class DocTestRunner:
    """Runs the examples of DocTests, reports failures and keeps totals.

    verbose (default: '-v' in sys.argv) reports every example tried;
    optionflags apply to all examples; checker compares the output."""

    # Failure reports and the failure summary are set apart by a row of
    # this character.
    _rule_char = '*'

    # A runner that raises its first problem (see DebugRunner) turns a
    # failed example into a DocTestFailure or UnexpectedException instead
    # of reporting it, and then leaves test.globs as the example left them.
    _raises_problems = False

    def __init__(self, checker=None, verbose=None, optionflags=0):
        self.tries = self.failures = self.skips = 0
        self._runs = []        # (DocTest name, TestResults) per run
        self._capture = _Capture()
        self._show_all = ('-v' in sys.argv) if verbose is None else verbose
        self._judge = checker or OutputChecker()
        # optionflags holds the flags of the example being run (its
        # directives applied); every example starts from _given_flags.
        self._given_flags = optionflags
        self.optionflags = optionflags

    def _rule(self):
        return self._rule_char * 70

    # -- reports (subclasses may change how each event is shown) ------------

    def report_start(self, out, test, example):
        """Called before an example runs; shows it when verbose."""
        if self._show_all:
            if example.want:
                expecting = 'Expecting:\n' + _indent_block(example.want)
            else:
                expecting = 'Expecting nothing\n'
            out('Trying:\n' + _indent_block(example.source) + expecting)

    def report_success(self, out, test, example, got):
        """Called when an example printed what it should."""
        if self._show_all:
            out('ok\n')

    def report_failure(self, out, test, example, got):
        """Called when an example printed something else."""
        out(self._where_it_broke(test, example) +
            self._judge.output_difference(example, got, self.optionflags))

    def report_unexpected_exception(self, out, test, example, exc_info):
        """Called when an example raised an exception it did not expect."""
        out(self._where_it_broke(test, example) + 'Exception raised:\n' +
            _indent_block(_traceback_text(exc_info)))

    def _where_it_broke(self, test, example):
        # A rule, the place of the example, then its indented source.
        if not test.filename:
            place = f'Line {example.lineno + 1}, in {test.name}'
        else:
            known = None not in (test.lineno, example.lineno)
            line = test.lineno + example.lineno + 1 if known else '?'
            place = f'File "{test.filename}", line {line}, in {test.name}'
        banner = self._rule() + '\n' + place + '\nFailed example:\n'
        return banner + _indent_block(example.source)

    # -- running ------------------------------------------------------------

    def run(self, test, compileflags=None, out=None, clear_globs=True):
        """Run the examples of `test`, writing reports with `out` (default:
        to sys.stdout). Examples compile with compileflags (default: the
        __future__ features imported into test.globs). test.globs is
        emptied afterwards unless clear_globs is false.
        Return TestResults(failed, attempted)."""
        if compileflags is None:
            compileflags = _future_flags(test.globs)
        if out is None:
            out = _report_writer(sys.stdout)
        setting = _ExampleSetting(self._capture)
        try:
            with setting:
                results = self._run_examples(test, compileflags, out, setting)
        except BaseException:
            if clear_globs and not self._raises_problems:
                test.globs.clear()
            raise
        if clear_globs:
            test.globs.clear()
        return results

    def _run_examples(self, test, compileflags, out, setting):
        progress = _Progress(test, compileflags, out, setting)
        try:
            for index, example in enumerate(test.examples):
                flags = self._flags_for(example)
                if flags & SKIP:
                    progress.skipped += 1
                elif not self._step(progress, index, example, flags):
                    break
        finally:
            self.optionflags = self._given_flags
            self._record(test.name, progress.results())
        return progress.results()

    def _flags_for(self, example):
        """The runner's flags with the example's directives applied."""
        turned_on = turned_off = 0
        for flag, wanted in example.options.items():
            if wanted:
                turned_on |= flag
            else:
                turned_off |= flag
        return (self._given_flags | turned_on) & ~turned_off

    def _step(self, progress, index, example, flags):
        """Run and report one example; False when the run stops after it."""
        self.optionflags = flags
        progress.tried += 1
        shown = not progress.muted
        if shown:
            self.report_start(progress.out, progress.test, example)
        attempt = self._attempt(progress, index, example)
        passed = self._passes(example, attempt, flags)
        if not passed:
            progress.failed += 1
        if shown:
            self._announce(progress.out, progress.test, example, attempt,
                           passed)
        if passed:
            return True
        # Under REPORT_ONLY_FIRST_FAILURE the later examples still run and
        # count; only their reports are held back.
        if flags & REPORT_ONLY_FIRST_FAILURE:
            progress.muted = True
        return not flags & FAIL_FAST

    def _attempt(self, progress, index, example):
        """Run one example in the test's globals and return an _Attempt."""
        test = progress.test
        pseudo_file = '<doctest %s[%d]>' % (test.name, index)
        progress.setting.sources.add(pseudo_file, example.source)
        self._capture.take()
        exc_info = None
        try:
            code = compile(example.source, pseudo_file, 'single',
                           progress.compileflags, dont_inherit=True)
            exec(code, test.globs)
        except BaseException as problem:
            # Ctrl-C stops the whole run rather than failing one example.
            if isinstance(problem, KeyboardInterrupt):
                raise
            exc_info = _example_exc_info(problem)
        return _Attempt(self._capture.take(), exc_info)

    def _passes(self, example, attempt, flags):
        """Whether the attempt gave what the example expects."""
        if attempt.exc_info is None:
            return self._judge.check_output(example.want, attempt.printed,
                                            flags)
        if example.exc_msg is None:
            return False
        want = example.exc_msg
        got = _exception_text(attempt.exc_info)
        if flags & IGNORE_EXCEPTION_DETAIL:
            # Only the kind of exception has to agree.
            want = _bare_exception_name(want)
            got = _bare_exception_name(got)
        return self._judge.check_output(want, got, flags)

    def _announce(self, out, test, example, attempt, passed):
        """Hand the attempt to the report_* method that fits it."""
        raised = attempt.exc_info
        unexpected = raised is not None and example.exc_msg is None
        got = attempt.printed
        if raised is not None and not unexpected:
            got += _traceback_text(raised)
        if passed:
            self.report_success(out, test, example, got)
        elif self._raises_problems:
            raise (UnexpectedException(test, example, raised) if unexpected
                   else DocTestFailure(test, example, got))
        elif unexpected:
            self.report_unexpected_exception(out, test, example, raised)
        else:
            self.report_failure(out, test, example, got)

    def _record(self, name, results):
        self._runs.append((name, results))
        self.failures += results.failed
        self.tries += results.attempted
        self.skips += results.skipped

    # -- totals ---------------------------------------------------------------

    def summarize(self, verbose=None):
        """Print the totals of every DocTest this runner ran (the names
        without examples and those that passed only when verbose).
        Return TestResults(failed, attempted)."""
        if verbose is None:
            verbose = self._show_all
        # A name run more than once is summed into one entry.
        per_name = {}
        for name, results in self._runs:
            failed, tried = per_name.get(name, (0, 0))
            per_name[name] = (failed + results.failed,
                              tried + results.attempted)
        listing = sorted(per_name.items())
        for section in _SUMMARY_SECTIONS:
            if not (verbose or section.always):
                continue
            rows = [section.row(name, failed, tried)
                    for name, (failed, tried) in listing
                    if section.holds(failed, tried)]
            if not rows:
                continue
            if section.ruled:
                print(self._rule())
            print('%d %s %s' % (len(rows), _noun(len(rows), 'item'),
                                section.heading))
            for row in rows:
                print(row)

        all_failed = sum(results.failed for _, results in self._runs)
        all_tried = sum(results.attempted for _, results in self._runs)
        all_skipped = sum(results.skipped for _, results in self._runs)
        if verbose:
            print('%d %s in %d %s.' % (all_tried, _noun(all_tried, 'test'),
                                       len(per_name),
                                       _noun(len(per_name), 'item')))
            if all_failed:
                print('%d passed and %d failed.'
                      % (all_tried - all_failed, all_failed))
            else:
                print('%d passed.' % all_tried)
        if all_failed:
            verdict = '***Test Failed*** %d %s' % (
                all_failed, _noun(all_failed, 'failure'))
            if all_skipped:
                verdict += ' and %d skipped %s' % (
                    all_skipped, _noun(all_skipped, 'test'))
            print(verdict + '.')
        elif verbose:
            print('Test passed.')
        return TestResults(all_failed, all_tried, skipped=all_skipped)


class _Progress:
    """One DocTest's run while it lasts: where its examples run and report,
    what has been counted so far, and whether reports are held back."""

    def __init__(self, test, compileflags, out, setting):
        self.test = test
        self.compileflags = compileflags
        self.out = out
        self.setting = setting
        self.failed = self.tried = self.skipped = 0
        self.muted = False

    def results(self):
        return TestResults(self.failed, self.tried, skipped=self.skipped)


def _noun(count, word):
    return word if count == 1 else word + 's'


# The lists of DocTest names in a summary, in the order printed. Each is
# headed "<count> item(s) <heading>"; quiet summaries show only those
# marked `always`; `holds` picks the names from their (failed, tried)
# totals and `row` prints one of them.
_SummarySection = collections.namedtuple('_SummarySection',
                                         'always ruled heading holds row')
_SUMMARY_SECTIONS = (
    _SummarySection(False, False, 'had no tests:',
                    lambda failed, tried: tried == 0,
                    lambda name, failed, tried: '    ' + name),
    _SummarySection(False, False, 'passed all tests:',
                    lambda failed, tried: tried and not failed,
                    lambda name, failed, tried: ' %3d %s in %s'
                    % (tried, _noun(tried, 'test'), name)),
    _SummarySection(True, True, 'had failures:',
                    lambda failed, tried: failed,
                    lambda name, failed, tried: ' %3d of %3d in %s'
                    % (failed, tried, name)),
)


class DocTestFailure(Exception):
    """Raised by DebugRunner when an example prints the wrong output.

    test and example say which; got is what it printed."""

    def __init__(self, test, example, got):
        self.test = test
        self.example = example
        self.got = got

    def __str__(self):
        return str(self.test)


class UnexpectedException(Exception):
    """Raised by DebugRunner when an example raises an exception it did not
    expect. test and example say which; exc_info is sys.exc_info()."""

    def __init__(self, test, example, exc_info):
        self.test = test
        self.example = example
        self.exc_info = exc_info

    def __str__(self):
        return str(self.test)


class DebugRunner(DocTestRunner):
    """A runner that stops at the first problem by raising DocTestFailure
    or UnexpectedException, so the failure can be examined in a debugger.
    The globals of the test are kept when an example fails."""

    # See DocTestRunner._raises_problems.
    _raises_problems = True


# ---------------------------------------------------------------------------
# Finding modules and files

def _calling_module():
    """The module whose code called into doctest: the module of the
    nearest frame outward that is not running this module's own code.
    None when that module is not in sys.modules."""
    frame = sys._getframe(1)
    own = globals()
    while frame is not None and frame.f_globals is own:
        frame = frame.f_back
    if frame is None:
        return None
    return sys.modules.get(frame.f_globals.get('__name__'))


def _as_module(module):
    """A module object for `module`: a module, a dotted name to import, or
    None for the module that called into doctest."""
    if inspect.ismodule(module):
        return module
    if isinstance(module, str):
        import importlib
        return importlib.import_module(module)
    if module is None:
        return _calling_module()
    raise TypeError("Expected a module, string, or None")


def _relative_path(module, name):
    """The path of the file that the '/'-separated `name` names relative
    to `module`: joined to the module's home folder when it has one, else
    (a namespace package) to the first of its folders holding the file."""
    if name.startswith('/'):
        raise ValueError('Module-relative files may not have absolute '
                         'paths')
    parts = name.split('/')
    home = _home_folder(module)
    if home is not None:
        return os.path.join(home, *parts)
    for folder in getattr(module, '__path__', None) or ():
        candidate = os.path.join(folder, *parts)
        if os.path.exists(candidate):
            return candidate
    raise ValueError("Can't resolve paths relative to the module %r "
                     "(it has no __file__)" % module.__name__)


def _home_folder(module):
    """The folder holding the module's file ('' when the file name has no
    folder part). A main program without a file, such as one read from
    standard input, names its files from the current directory. None for
    any other module without a file."""
    own_file = getattr(module, '__file__', None)
    if own_file:
        return os.path.dirname(own_file)
    if getattr(module, '__name__', None) == '__main__':
        return ''
    return None


def _read_examples(name, module_relative, package, encoding):
    """The path and the text of a file of examples for testfile and
    DocFileSuite, decoded with `encoding` (default UTF-8)."""
    if not module_relative:
        if package:
            raise ValueError("Package may only be specified for "
                             "module-relative paths.")
        path, owner = name, None
    else:
        owner = _as_module(package)
        if not inspect.ismodule(owner):
            # The calling code belongs to no module listed in sys.modules.
            raise TypeError('Expected a module: %r' % owner)
        path = _relative_path(owner, name)
    with _open_examples(path, owner, encoding or _FILE_ENCODING) as stream:
        return path, stream.read()


def _open_examples(path, owner, encoding):
    # A package imported from a zip archive keeps its files inside the
    # archive, where only its importer can read them.
    if owner is not None and not os.path.exists(path):
        import zipimport
        importer = getattr(owner, '__loader__', None)
        if isinstance(importer, zipimport.zipimporter):
            return io.TextIOWrapper(io.BytesIO(importer.get_data(path)),
                                    encoding=encoding)
    return open(path, encoding=encoding)


# ---------------------------------------------------------------------------
# Entry points

def _finish(runner, report):
    if report:
        runner.summarize()
    return TestResults(runner.failures, runner.tries, skipped=runner.skips)


def _make_runner(verbose, optionflags, raise_on_error):
    kind = DebugRunner if raise_on_error else DocTestRunner
    return kind(verbose=verbose, optionflags=optionflags)


def testmod(m=None, name=None, globs=None, verbose=None, report=True,
            optionflags=0, extraglobs=None, raise_on_error=False,
            exclude_empty=False):
    """Run the examples in the docstrings of module m (default: __main__),
    of what it defines and of its __test__ dict.

    Failures are printed; with report, a summary follows (with the
    passing tests too when verbose). raise_on_error stops at the first
    problem with an exception. Return TestResults(failed, attempted)."""
    if m is None:
        m = sys.modules.get('__main__')
    if not inspect.ismodule(m):
        raise TypeError("testmod: module required; %r" % (m,))
    if name is None:
        name = m.__name__
    finder = DocTestFinder(exclude_empty=exclude_empty)
    runner = _make_runner(verbose, optionflags, raise_on_error)
    for test in finder.find(m, name, globs=globs, extraglobs=extraglobs):
        runner.run(test)
    return _finish(runner, report)


def testfile(filename, module_relative=True, name=None, package=None,
             globs=None, verbose=None, report=True, optionflags=0,
             extraglobs=None, raise_on_error=False, parser=DocTestParser(),
             encoding=None):
    """Run the examples in a text file, as one DocTest named after the file.

    With module_relative (the default) filename is a '/'-separated path
    relative to the directory of package (default: the calling module);
    otherwise it is an ordinary path. The other arguments are as for
    testmod. Return TestResults(failed, attempted)."""
    path, text = _read_examples(filename, module_relative, package, encoding)
    globs = _example_namespace(globs, extraglobs)
    runner = _make_runner(verbose, optionflags, raise_on_error)
    if name is None:
        name = os.path.basename(path)
    runner.run(parser.get_doctest(text, globs, name, path, 0))
    return _finish(runner, report)


def run_docstring_examples(f, globs, verbose=False, name="NoName",
                           compileflags=None, optionflags=0):
    """Run the examples in the docstring of f alone (not of what f
    contains), in a copy of globs; only failures are printed unless
    verbose."""
    finder = DocTestFinder(verbose=verbose, recurse=False)
    runner = DocTestRunner(verbose=verbose, optionflags=optionflags)
    for test in finder.find(f, name, globs=globs):
        runner.run(test, compileflags=compileflags)


# ---------------------------------------------------------------------------
# unittest support

def set_unittest_reportflags(flags):
    """Set the reporting flags that DocTestSuite and DocFileSuite cases use
    when their own optionflags have none; return the previous setting."""
    if flags & ~REPORTING_FLAGS:
        raise ValueError("Only reporting flags allowed", flags)
    previous = DocTestCase._shared_reporting
    # Kept on the case class itself, so every case and subclass sees it.
    DocTestCase._shared_reporting = flags
    return previous


def _refill(namespace, contents):
    # Make `namespace` hold exactly `contents` again, keeping the same dict.
    namespace.clear()
    namespace.update(contents)


class _CaseRunner(DocTestRunner):
    """The runner of a unittest case: its report becomes the failure
    message, where its parts are set apart by rows of dashes."""
    _rule_char = '-'


class _CaseNaming:
    """How a unittest case made from a DocTest presents itself. Each part
    is a function of the DocTest: `ident` gives id(), `title` gives str()
    and repr(), and `place` what a failure message says after the file
    name. Cases of docstrings and cases of text files differ only here."""

    def __init__(self, ident, title, place):
        self.ident = ident
        self.title = title
        self.place = place

    def failure(self, test, report):
        return 'Failed doctest test for %s\n  File "%s", %s\n\n%s' % (
            test.name, test.filename, self.place(test), report)


def _docstring_title(test):
    # "short_name (dotted.owner)"
    owner, _, short_name = test.name.rpartition('.')
    return '%s (%s)' % (short_name, owner)


def _docstring_place(test):
    line = 'unknown line number' if test.lineno is None else test.lineno
    return 'line %s, in %s' % (line, test.name.rpartition('.')[2])


_DOCSTRING_NAMING = _CaseNaming(ident=lambda test: test.name,
                                title=_docstring_title,
                                place=_docstring_place)

# A text file's case is named after the file, and its failures point at
# the file's start.
_FILE_NAMING = _CaseNaming(ident=lambda test: test.name.replace('.', '_'),
                           title=lambda test: test.filename,
                           place=lambda test: 'line 0')


# What a case is made of; two cases are equal when these are.
_CaseParts = collections.namedtuple(
    '_CaseParts', 'test optionflags before after checker')


class DocTestCase(unittest.TestCase):
    """A unittest case that runs the examples of one DocTest; a failing
    example fails the case with the doctest report as its message."""

    # Reporting flags a case adds when its own flags have none; changed
    # through set_unittest_reportflags().
    _shared_reporting = 0

    _naming = _DOCSTRING_NAMING

    def __init__(self, test, optionflags=0, setUp=None, tearDown=None,
                 checker=None):
        super().__init__()
        self._parts = _CaseParts(test, optionflags, setUp, tearDown, checker)

    def __eq__(self, other):
        if type(self) is not type(other):
            return NotImplemented
        return self._parts == other._parts

    def __hash__(self):
        return hash(self._parts)

    def id(self):
        return self._naming.ident(self._parts.test)

    def __str__(self):
        return self._naming.title(self._parts.test)

    def __repr__(self):
        return self._naming.title(self._parts.test)

    def shortDescription(self):
        return 'Doctest: ' + self._parts.test.name

    def runTest(self):
        test = self._parts.test
        report = io.StringIO()
        flags = self._parts.optionflags
        if not flags & REPORTING_FLAGS:
            flags |= self._shared_reporting
        runner = _CaseRunner(optionflags=flags, checker=self._parts.checker,
                             verbose=False)
        results = runner.run(test, out=report.write, clear_globs=False)
        if results.failed:
            raise self.failureException(
                self._naming.failure(test, report.getvalue()))
        if results.attempted == 0 and results.skipped:
            raise unittest.SkipTest("all examples were skipped")

    def debug(self):
        """Run the examples without catching what goes wrong: the first
        failure raises DocTestFailure or UnexpectedException."""
        parts = self._parts
        self.setUp()
        runner = DebugRunner(optionflags=parts.optionflags,
                             checker=parts.checker, verbose=False)
        runner.run(parts.test, clear_globs=False)
        self.tearDown()
        self.doCleanups()

    # The user's setUp and tearDown get the DocTest. The globals are put
    # back as they were before setUp once the case is over, after the
    # user's tearDown: a cleanup registered ahead of setUp does that.

    def setUp(self):
        test, before = self._parts.test, self._parts.before
        self.addCleanup(_refill, test.globs, dict(test.globs))
        if before is not None:
            before(test)

    def tearDown(self):
        if self._parts.after is not None:
            self._parts.after(self._parts.test)


class DocFileCase(DocTestCase):
    """A DocTestCase for the examples of a text file."""

    _naming = _FILE_NAMING


class _KeptSuite(unittest.TestSuite):
    """A suite that holds on to its cases after running them, so that the
    same suite object can be run a second time."""

    def _removeTestAtIndex(self, index):
        # TestSuite calls this after running each case to drop it; the
        # unittest documentation names overriding it as the way to keep
        # them, which this does by doing nothing.
        pass


def DocTestSuite(module=None, globs=None, extraglobs=None, test_finder=None,
                 **options):
    """Return a unittest suite with one DocTestCase per docstring of
    `module` (a module or its name; default: the calling module) that has
    examples. options (setUp, tearDown, optionflags, checker) go to each
    case; setUp and tearDown get the DocTest."""
    module = _as_module(module)
    finder = DocTestFinder() if test_finder is None else test_finder
    tests = [test for test in finder.find(module, globs=globs,
                                          extraglobs=extraglobs)
             if test.examples]
    suite = _KeptSuite()
    suite.addTests(DocTestCase(test, **options) for test in tests)
    return suite


def DocFileSuite(*paths, module_relative=True, package=None, globs=None,
                 parser=None, encoding=None, **options):
    """Return a unittest suite with one case per text file in `paths`.

    module_relative, package and encoding locate and read the files as
    for testfile. Each file runs in its own copy of globs, which gets
    __file__ (the file's path) unless globs has one. options (setUp,
    tearDown, optionflags, checker) go to each case, as for
    DocTestSuite."""
    if parser is None:
        parser = DocTestParser()
    suite = _KeptSuite()
    for given in paths:
        path, text = _read_examples(given, module_relative, package, encoding)
        namespace = {'__file__': path}
        namespace.update(globs or ())
        test = parser.get_doctest(text, namespace, os.path.basename(path),
                                  path, 0)
        suite.addTest(DocFileCase(test, **options))
    return suite


# ---------------------------------------------------------------------------
# Debugging helpers

def _script_rows(piece):
    # The script lines one parsed piece of a docstring turns into.
    if not isinstance(piece, Example):
        # Prose: each line that ends in a newline becomes a comment, an
        # empty one a bare '#'; text after the last newline is dropped.
        *finished, _ = piece.split('\n')
        return ['# ' + text if text else '#'
                for text in map(str.rstrip, finished)]
    rows = piece.source.split('\n')[:-1]
    if piece.want:
        rows.append('# Expected:')
        rows += ['## ' + text for text in piece.want.split('\n')[:-1]]
    return rows


def script_from_examples(s):
    """Turn the examples of docstring `s` into a script: the sources stay
    code, expected output becomes '## ' comments under '# Expected:', and
    the prose becomes '# ' comments."""
    rows = [row for piece in DocTestParser().parse(s)
            for row in _script_rows(piece)]
    # Bare '#' rows before the first and after the last real row carry
    # nothing and are left out.
    real = [at for at, row in enumerate(rows) if row != '#']
    if real:
        rows = rows[real[0]:real[-1] + 1]
    else:
        rows = []
    return '\n'.join(rows) + '\n'


def testsource(module, name):
    """The script (see script_from_examples) of the docstring whose
    DocTest is called `name` in `module`."""
    module = _as_module(module)
    for test in DocTestFinder().find(module):
        if test.name == name:
            return script_from_examples(test.docstring)
    raise ValueError(name, "not found in tests")


def debug_src(src, pm=False, globs=None):
    """Debug the examples of the docstring `src`."""
    _script_in_pdb(script_from_examples(src), pm,
                   {} if globs is None else globs.copy())


def _script_in_pdb(script, after_the_fact, namespace):
    # Either step through the script from its first line, or run it freely
    # and, if it raises, show the exception and open the debugger on the
    # frames it left behind.
    import pdb
    if not after_the_fact:
        pdb.Pdb().run(compile(script, '<string>', 'exec'),
                      namespace, namespace)
        return
    try:
        exec(compile(script, '<string>', 'exec'), namespace, namespace)
    except BaseException as problem:
        print(problem)
        pdb.post_mortem(problem.__traceback__)


def debug(module, name, pm=False):
    """Debug the examples of the docstring called `name` in `module`."""
    module = _as_module(module)
    _script_in_pdb(testsource(module, name), pm, module.__dict__.copy())


# ---------------------------------------------------------------------------
# Command line: python -m doctest [-v] [-o OPTION] [-f] file...

def _import_file(path):
    # A .py file is imported under its own name, found in its folder, so
    # that the modules beside it import the way they do when it runs; the
    # folder is searched only while it is imported.
    import importlib
    folder = os.path.dirname(path) or os.curdir
    sys.path[:0] = [folder]
    try:
        return importlib.import_module(os.path.basename(path)[:-len('.py')])
    finally:
        del sys.path[sys.path.index(folder)]


def _check_path(path, settings):
    # The number of examples of one file that failed.
    if path.endswith('.py'):
        results = testmod(_import_file(path), **settings)
    else:
        results = testfile(path, module_relative=False, **settings)
    return results.failed


def _command_line():
    import argparse
    parser = argparse.ArgumentParser(
        description="run the examples in Python files (their docstrings)"
                    " and text files")
    parser.add_argument('-v', '--verbose', action='store_true',
                        help='report every example tried, not only failures')
    # -o and -f both add the name of an option flag to one list.
    parser.add_argument('-o', '--option', dest='flags', action='append',
                        choices=list(OPTIONFLAGS_BY_NAME),
                        help='an option flag for all examples (repeatable)')
    parser.add_argument('-f', '--fail-fast', dest='flags',
                        action='append_const', const='FAIL_FAST',
                        help='stop at the first failing example (same as'
                             ' -o FAIL_FAST)')
    parser.add_argument('file', nargs='+',
                        help='a .py module or a text file of examples')
    given = parser.parse_args()
    chosen = {OPTIONFLAGS_BY_NAME[name] for name in given.flags or ()}
    settings = {'verbose': given.verbose, 'optionflags': sum(chosen)}
    # The files are checked in turn, up to the first with a failure.
    return int(any(_check_path(path, settings) for path in given.file))


if __name__ == '__main__':
    sys.exit(_command_line())
