"""Split Python source into tokens, and put tokens back together.

tokenize() reads bytes (finding the source encoding first), generate_tokens()
reads text; both yield TokenInfo tuples with the token numbers of the token
module.  The lexing itself is done by the interpreter's own lexer through
_tokenize.TokenizerIter.
"""

# Design
# - Lexing is the native lexer's: _run_lexer wraps each tuple it gives in
#   TokenInfo and turns its SyntaxError into TokenError.  tokenize() first
#   settles the encoding, then feeds the lexer the lines read for that
#   before asking readline for more.
# - detect_encoding reads at most two lines; _opens_source says whether a
#   line still lets a declaration follow, _reported_name gives UTF-8 and
#   Latin-1 declarations one spelling, _encoding_error words its errors.
# - open() probes the file in binary for its encoding, then opens it again
#   as an ordinary read-only text file in that encoding.
# - untokenize keeps positions when every token has them (_from_positions),
#   else spaces (type, string) pairs simply (_from_pairs).
# - main() lists tokens in aligned columns; it returns an exit status.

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
        kind = '%d (%s)' % (self.type, tok_name[self.type])
        return ('TokenInfo(type=%s, string=%r, start=%r, end=%r, line=%r)'
                % (kind, self.string, self.start, self.end, self.line))

    @property
    def exact_type(self):
        """For OP tokens the number of the particular operator."""
        if self.type == OP and self.string in EXACT_TOKEN_TYPES:
            return EXACT_TOKEN_TYPES[self.string]
        return self.type


class TokenError(Exception):
    """The input ended inside a bracketed expression or multi-line string."""


# ---------------------------------------------------------------------------
# Source encodings

# An encoding declaration, as the language reference writes it.
_DECLARATION = re.compile(rb'^[ \t\f]*#.*?coding[:=][ \t]*([-_.a-zA-Z0-9]+)')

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


def _opens_source(line):
    """True when *line* is blank or only a comment, so that a declaration
    may still follow on the next line."""
    rest = line.lstrip(b' \t\f')
    return rest[:1] in (b'', b'#', b'\r', b'\n')


def _encoding_error(problem, origin, detail=''):
    text = problem
    if origin:
        text += ' for %r' % (origin,)
    if detail:
        text += ': ' + detail
    return SyntaxError(text)


def detect_encoding(readline):
    """Find the encoding of source that readline gives as bytes lines.

    Reads at most two lines and returns (encoding name, lines read), the
    lines without a UTF-8 byte-order mark.  The mark gives 'utf-8-sig'; a
    declaration that names an unknown codec, or disagrees with the mark,
    raises SyntaxError.  Without either the answer is 'utf-8'.
    """
    import codecs
    owner = getattr(readline, '__self__', None)
    origin = getattr(owner, 'name', None)

    def fetch():
        try:
            return readline()
        except StopIteration:
            return b''

    def declaration_in(line):
        try:
            line.decode('utf-8')
        except UnicodeDecodeError:
            raise _encoding_error('invalid or missing encoding declaration',
                                  origin) from None
        found = _DECLARATION.match(line)
        if found is None:
            return None
        name = _reported_name(found.group(1).decode('ascii'))
        try:
            codecs.lookup(name)
        except LookupError:
            raise _encoding_error('unknown encoding', origin, name) from None
        return name

    line = fetch()
    marked = line.startswith(codecs.BOM_UTF8)
    if marked:
        line = line[len(codecs.BOM_UTF8):]
    seen = []
    for place in (1, 2):
        if not line:
            break
        seen.append(line)
        name = declaration_in(line)
        if name is not None:
            if not marked:
                return name, seen
            if name != 'utf-8':
                raise _encoding_error('encoding problem', origin, 'utf-8')
            return 'utf-8-sig', seen
        if place == 2 or not _opens_source(line):
            break
        line = fetch()
    return ('utf-8-sig' if marked else 'utf-8'), seen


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

def _run_lexer(readline, encoding):
    from _tokenize import TokenizerIter
    if encoding is None:
        stream = TokenizerIter(readline, extra_tokens=True)
    else:
        stream = TokenizerIter(readline, extra_tokens=True, encoding=encoding)
    try:
        for item in stream:
            yield TokenInfo._make(item)
    except SyntaxError as exc:
        if type(exc) is not SyntaxError:
            raise
        raise TokenError(exc.msg, (exc.lineno, exc.offset)) from None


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
    yield from _run_lexer(replaying_readline, encoding)


def generate_tokens(readline):
    """Tokens of the source that readline returns as str."""
    return _run_lexer(readline, None)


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
    their own token.  Each line shows the token's start and end as
    row,column, its name and its text.  Returns 0, or 1 after reporting a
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
    rows = []
    for tok in found:
        span = '%d,%d-%d,%d' % (tok.start + tok.end)
        rows.append((span, tok_name[tok.exact_type if options.exact else tok.type],
                     repr(tok.string)))
    span_width = max((len(r[0]) for r in rows), default=0)
    name_width = max((len(r[1]) for r in rows), default=0)
    for span, name, text in rows:
        print('%-*s  %-*s  %s' % (span_width, span, name_width, name, text))
    return 0


if __name__ == '__main__':
    import sys
    sys.exit(main())
