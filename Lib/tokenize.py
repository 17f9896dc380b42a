"""Split Python source into tokens, and put tokens back together.

tokenize() reads bytes (finding the source encoding first), generate_tokens()
reads text; both yield TokenInfo tuples with the token numbers of the token
module.  The lexing itself is done by the interpreter's own lexer through
_tokenize.TokenizerIter.
"""

# Design
# - Lexing is the native lexer's: _lexed builds TokenInfo from each row it
#   gives; an IndentationError is let through, any other SyntaxError is
#   the input ending early and _unfinished turns it into TokenError.
#   tokenize() first settles the encoding, then feeds the lexer the lines
#   read for that before asking readline for more.
# - detect_encoding works through a _SourceHead: it reads lines lazily
#   (stripping a byte-order mark, refusing bytes that are not UTF-8),
#   offers the second only after a blank or comment line, and looks a
#   declaration up in codecs; the mark is weighed against the result last.
#   _reported_name gives UTF-8 and Latin-1 declarations one spelling.
# - open() probes the file in binary for its encoding, then opens it again
#   as an ordinary read-only text file in that encoding.
# - untokenize keeps positions when every token has them (_from_positions),
#   else spaces (type, string) pairs simply (_from_pairs).
# - main() prints one token a line in the fixed-width fields the command
#   line has always shown; it returns an exit status.

import collections
import re
import token
from token import *
from token import EXACT_TOKEN_TYPES

__all__ = token.__all__ + ["tokenize", "generate_tokens", "detect_encoding",
                           "untokenize", "TokenInfo", "open", "TokenError"]


class TokenInfo(collections.namedtuple('TokenInfo', 'type string start end line')):
    """One token: its number, text, (row, column) start and end, and the
    physical line it was found on."""

    __slots__ = ()

    def __repr__(self):
        named = '%d (%s)' % (self.type, tok_name[self.type])
        others = ', '.join('%s=%r' % item for item in zip(self._fields[1:], self[1:]))
        return 'TokenInfo(type=%s, %s)' % (named, others)

    @property
    def exact_type(self):
        """For OP tokens the number of the particular operator."""
        if self.type != OP:
            return self.type
        return EXACT_TOKEN_TYPES.get(self.string, OP)


class TokenError(Exception):
    """The input ended inside a bracketed expression or multi-line string."""


# ---------------------------------------------------------------------------
# Source encodings

# An encoding declaration, as the language reference writes it, matched
# against a line already checked to be UTF-8.
_DECLARATION = re.compile(r'^[ \t\f]*#.*?coding[:=][ \t]*([-_.a-zA-Z0-9]+)')

# Declared names reported in one fixed spelling: the family a folded name
# belongs to (the name itself, or the name followed by '-' and anything),
# and the spelling given for it.
_FAMILIES = re.compile(r'(?:(?P<utf8>utf-8)|latin-1|iso-8859-1|iso-latin-1)(?:-.*)?',
                       re.DOTALL)


def _reported_name(declared):
    """The name detect_encoding gives for an encoding declared as *declared*."""
    family = _FAMILIES.fullmatch(declared.lower().replace('_', '-'))
    if family is None:
        return declared
    return 'utf-8' if family.group('utf8') else 'iso-8859-1'


def _opens_source(text):
    """True when *text* is blank or only a comment, so that a declaration
    may still follow on the next line."""
    return text.lstrip(' \t\f')[:1] in ('', '#', '\r', '\n')


class _SourceHead:
    """The opening lines of bytes source, as detect_encoding consumes them.

    Every line read is kept (without a leading byte-order mark) in .lines
    and must be UTF-8 text; .marked records the mark.  Errors name the file
    when readline is a bound method of an object with a name.
    """

    def __init__(self, readline):
        self._readline = readline
        self._reads = 0
        self.lines = []
        self.marked = False
        self.origin = getattr(getattr(readline, '__self__', None), 'name', None)

    def complaint(self, problem, detail=''):
        text = problem
        if self.origin:
            text += ' for %r' % (self.origin,)
        if detail:
            text += ': ' + detail
        return SyntaxError(text)

    def _next_text(self):
        """The next line decoded, or '' once the source is exhausted."""
        import codecs
        try:
            raw = self._readline()
        except StopIteration:
            raw = b''
        self._reads += 1
        if self._reads == 1 and raw.startswith(codecs.BOM_UTF8):
            self.marked = True
            raw = raw[len(codecs.BOM_UTF8):]
        if not raw:
            return ''
        self.lines.append(raw)
        try:
            return raw.decode('utf-8')
        except UnicodeDecodeError:
            raise self.complaint('invalid or missing encoding declaration') from None

    def candidates(self):
        """The lines a declaration may stand on: the first, and the second
        too when the first holds no code.  Each is read only when asked for."""
        for _ in range(2):
            text = self._next_text()
            if not text:
                return
            yield text
            if not _opens_source(text):
                return

    def declared_in(self, text):
        """The encoding a line declares, in its reported spelling, or None."""
        import codecs
        found = _DECLARATION.match(text)
        if found is None:
            return None
        name = _reported_name(found.group(1))
        try:
            codecs.lookup(name)
        except LookupError:
            raise self.complaint('unknown encoding', name) from None
        return name


def detect_encoding(readline):
    """Find the encoding of source that readline gives as bytes lines.

    Reads at most two lines and returns (encoding name, lines read), the
    lines without a UTF-8 byte-order mark.  The mark gives 'utf-8-sig'; a
    declaration that names an unknown codec, or disagrees with the mark,
    raises SyntaxError.  Without either the answer is 'utf-8'.
    """
    head = _SourceHead(readline)
    # The search stops at the first line that declares an encoding.
    declared = next(filter(None, map(head.declared_in, head.candidates())), None)
    if not head.marked:
        return declared or 'utf-8', head.lines
    if declared not in (None, 'utf-8'):
        raise head.complaint('encoding problem', 'utf-8')
    return 'utf-8-sig', head.lines


def open(filename):
    """Open a Python source file read-only as text, decoded with the
    encoding detect_encoding finds in it."""
    import builtins
    by_descriptor = isinstance(filename, int)
    with builtins.open(filename, 'rb', closefd=not by_descriptor) as probe:
        encoding = detect_encoding(probe.readline)[0]
        probe.seek(0)
    return builtins.open(filename, 'r', encoding=encoding)


# ---------------------------------------------------------------------------
# Tokenizing

def _unfinished(exc):
    """The TokenError for the lexer's report that the input ended inside a
    statement: its message, and the (row, column) where it gave up."""
    return TokenError(exc.msg, (exc.lineno, exc.offset))


def _lexed(readline, encoding):
    """TokenInfo for each token the native lexer finds in readline's lines:
    bytes in *encoding*, or str when *encoding* is None."""
    from _tokenize import TokenizerIter
    lexer = TokenizerIter(readline, extra_tokens=True, encoding=encoding)
    while True:
        try:
            row = next(lexer, None)
        except IndentationError:
            # A fault of the source's layout, not a premature end: shown
            # as the lexer reports it.
            raise
        except SyntaxError as exc:
            raise _unfinished(exc) from None
        if row is None:
            return
        yield TokenInfo(*row)


def tokenize(readline):
    """Tokens of the source that readline returns as bytes, starting with
    an ENCODING token."""
    encoding, read_ahead = detect_encoding(readline)
    pending = list(read_ahead)

    def replaying_readline():
        if pending:
            return pending.pop(0)
        try:
            return readline()
        except StopIteration:
            return b''

    yield TokenInfo(ENCODING, encoding, (0, 0), (0, 0), '')
    yield from _lexed(replaying_readline, encoding)


def generate_tokens(readline):
    """Tokens of the source that readline returns as str."""
    yield from _lexed(readline, None)


# ---------------------------------------------------------------------------
# Untokenizing

_MIDDLES = (FSTRING_MIDDLE, TSTRING_MIDDLE)


def _double_braces(text):
    return text.replace('{', '{{').replace('}', '}}')


def _from_positions(tokens, pieces):
    """Rebuild source from full tokens, honouring their positions."""
    encoding = None
    row, col = 1, 0
    last_line = ''
    for tok in tokens:
        kind, text, start, end, line = tok[:5]
        if kind == ENCODING:
            encoding = text
            continue
        if kind == ENDMARKER:
            break
        srow, scol = start
        if (srow, scol) < (row, col):
            raise ValueError('start (%d,%d) precedes previous end (%d,%d)'
                             % (srow, scol, row, col))
        if srow > row:
            # Only a backslash continuation moves to a later row here.
            rest = last_line[col:]
            if rest.rstrip('\r\n').endswith('\\'):
                pieces.append(rest)
                row += 1
            pieces.append('\\\n' * (srow - row))
            row, col = srow, 0
        if scol > col:
            gap = line[col:scol] if line else ''
            pieces.append(gap if len(gap) == scol - col and not gap.strip()
                          else ' ' * (scol - col))
        if kind in _MIDDLES:
            shown = _double_braces(text)
            pieces.append(shown)
            tail = shown.rpartition('\n')[2]
            row, col = end[0], end[1] + (len(tail) - len(text.rpartition('\n')[2]))
        elif kind in (NEWLINE, NL) and text:
            pieces.append(text)
            row, col = srow + 1, 0
        else:
            pieces.append(text)
            row, col = end
        last_line = line
    return encoding


def _from_pairs(tokens, pieces, encoding):
    """Rebuild source from (type, string) pairs with a simple spacing."""
    indents = []
    line_start = False
    previous = None
    for tok in tokens:
        kind, text = tok[:2]
        if kind == ENCODING:
            encoding = text
            continue
        if kind == INDENT:
            indents.append(text)
            continue
        if kind == DEDENT:
            if indents:
                indents.pop()
            continue
        if kind in (NEWLINE, NL):
            pieces.append(text)
            line_start = True
            previous = kind
            continue
        if line_start:
            if indents:
                pieces.append(indents[-1])
            line_start = False
        if kind in (NAME, NUMBER):
            text += ' '
        elif kind == STRING and previous == STRING:
            text = ' ' + text
        elif kind in _MIDDLES:
            text = _double_braces(text)
        pieces.append(text)
        previous = kind
    return encoding


def untokenize(iterable):
    """Source text for a sequence of tokens.

    With full 5-tuples the original text is reproduced; with (type, string)
    pairs the spacing is simplified but the text tokenizes back to the same
    pairs.  After an ENCODING token the result is bytes in that encoding.
    """
    tokens = list(iterable)
    pieces = []
    if tokens and all(len(tok) >= 4 for tok in tokens):
        encoding = _from_positions(tokens, pieces)
    else:
        encoding = _from_pairs(tokens, pieces, None)
    result = ''.join(pieces)
    if encoding is not None:
        return result.encode(encoding)
    return result


# ---------------------------------------------------------------------------
# Command line

def main(argv=None):
    """List the tokens of a file, or of standard input, one to a line.

    argv holds the arguments after the program name (sys.argv[1:] when
    None): an optional file name, and -e/--exact to name operators by
    their own token.  Each line gives the token's start and end as
    "row,col-row,col:" in a field of 20 columns, its token name in a field
    of 15, then the repr of its text.  Returns 0, or 1 after reporting a
    file or tokenizing error on standard error.
    """
    import argparse
    import builtins
    import sys
    parser = argparse.ArgumentParser(
        prog='tokenize', description='Show the tokens of Python source.')
    parser.add_argument('source', nargs='?', metavar='FILE',
                        help='source file to read (standard input if omitted)')
    parser.add_argument('-e', '--exact', action='store_true',
                        help='name each operator by its own token, not OP')
    options = parser.parse_args(argv)
    where = options.source or '<stdin>'
    try:
        if options.source:
            with builtins.open(options.source, 'rb') as source:
                found = list(tokenize(source.readline))
        else:
            found = list(generate_tokens(sys.stdin.readline))
    except TokenError as exc:
        message, (row, column) = exc.args
        sys.stderr.write('tokenize: %s, line %d, column %d: %s\n'
                         % (where, row, column, message))
        return 1
    except (OSError, SyntaxError) as exc:
        sys.stderr.write('tokenize: %s: %s\n' % (where, exc))
        return 1
    for tok in found:
        kind = tok.exact_type if options.exact else tok.type
        span = '%d,%d-%d,%d:' % (tok.start + tok.end)
        print(span.ljust(20) + tok_name[kind].ljust(15) + repr(tok.string))
    return 0


if __name__ == '__main__':
    import sys
    sys.exit(main())
