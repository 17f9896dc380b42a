"""Split Python source into tokens, and put tokens back together.

tokenize() reads bytes (finding the source encoding first), generate_tokens()
reads text; both yield TokenInfo tuples with the token numbers of the token
module.  The lexing itself is done by the interpreter's own lexer through
_tokenize.TokenizerIter.
"""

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

# The encoding declaration of the language reference.
_DECLARATION = re.compile(rb'^[ \t\f]*#.*?coding[:=][ \t]*([-_.a-zA-Z0-9]+)')
# A line holding nothing but blanks or a comment.
_NOTHING_BUT_COMMENT = re.compile(rb'^[ \t\f]*(?:[#\r\n]|$)')
_UTF8_BOM = b'\xef\xbb\xbf'


def _canonical_encoding(name):
    """Spell the common UTF-8 and Latin-1 names the way tokenize reports them."""
    folded = name[:12].lower().replace('_', '-')
    if folded == 'utf-8' or folded.startswith('utf-8-'):
        return 'utf-8'
    for latin in ('latin-1', 'iso-8859-1', 'iso-latin-1'):
        if folded == latin or folded.startswith(latin + '-'):
            return 'iso-8859-1'
    return name


def detect_encoding(readline):
    """Find the encoding of source read by readline (bytes lines).

    Returns (encoding name, the lines read so far): at most two lines are
    read, for a UTF-8 byte-order mark and an encoding declaration.  An
    unknown or contradictory declaration raises SyntaxError.
    """
    import codecs
    origin = getattr(getattr(readline, '__self__', None), 'name', None)
    had_bom = False
    consumed = []

    def next_line():
        try:
            return readline()
        except StopIteration:
            return b''

    def declared(line):
        try:
            line.decode('utf-8')
        except UnicodeDecodeError:
            where = ' for %r' % origin if origin else ''
            raise SyntaxError('invalid or missing encoding declaration' + where) from None
        found = _DECLARATION.match(line)
        if found is None:
            return None
        name = _canonical_encoding(found.group(1).decode('ascii'))
        try:
            codecs.lookup(name)
        except LookupError:
            where = ' for %r' % origin if origin else ''
            raise SyntaxError('unknown encoding%s: %s' % (where, name)) from None
        if had_bom:
            if name != 'utf-8':
                raise SyntaxError('encoding problem: utf-8')
            return 'utf-8-sig'
        return name

    fallback = 'utf-8'
    first = next_line()
    if first.startswith(_UTF8_BOM):
        had_bom = True
        first = first[len(_UTF8_BOM):]
        fallback = 'utf-8-sig'
    if not first:
        return fallback, []
    consumed.append(first)
    name = declared(first)
    if name is not None:
        return name, consumed
    if not _NOTHING_BUT_COMMENT.match(first):
        return fallback, consumed
    second = next_line()
    if not second:
        return fallback, consumed
    consumed.append(second)
    name = declared(second)
    if name is not None:
        return name, consumed
    return fallback, consumed


def open(filename):
    """Open a Python source file for reading as text in its declared
    encoding."""
    import builtins
    import io
    raw = builtins.open(filename, 'rb')
    try:
        encoding, _ = detect_encoding(raw.readline)
        raw.seek(0)
        text = io.TextIOWrapper(raw, encoding, line_buffering=True)
        text.mode = 'r'
        return text
    except BaseException:
        raw.close()
        raise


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
# Command line: python -m tokenize [-e] [filename]

def _main(args=None):
    import argparse
    import sys
    options = argparse.ArgumentParser(prog='python -m tokenize')
    options.add_argument('filename', nargs='?', metavar='filename.py',
                         help='the file to tokenize; defaults to stdin')
    options.add_argument('-e', '--exact', action='store_true',
                         help='display token names using the exact type')
    args = options.parse_args(args)
    try:
        if args.filename:
            label = args.filename
            import builtins
            with builtins.open(label, 'rb') as f:
                tokens = list(tokenize(f.readline))
        else:
            label = '<stdin>'
            tokens = list(generate_tokens(sys.stdin.readline))
        for tok in tokens:
            kind = tok.exact_type if args.exact else tok.type
            where = '%d,%d-%d,%d:' % (tok.start + tok.end)
            print('%-20s%-15s%-15r' % (where, tok_name[kind], tok.string))
    except TokenError as exc:
        line, column = exc.args[1]
        sys.stderr.write('%s:%d:%d: error: %s\n' % (label, line, column, exc.args[0]))
        sys.exit(1)
    except (SyntaxError, OSError) as exc:
        sys.stderr.write('error: %s\n' % (exc,))
        sys.exit(1)


if __name__ == '__main__':
    _main()
