"""JSON decoder: JSONDecoder turns JSON text into Python values, and
JSONDecodeError says where a document went wrong."""

# Design
# ------
# A JSONDecoder holds its hooks as the documented attributes and, beside
# them, scan_once: the scanner that json.scanner builds from those
# attributes (the native _json one when present).  scan_once(text, index)
# decodes one value and returns it with the index after it; it raises
# StopIteration(index) when no value starts there, which raw_decode turns
# into "Expecting value".  decode() wraps raw_decode with the JSON blanks
# allowed around a document.
#
# The three non-finite words decode, by default, to one shared float each
# (_NON_FINITE_FLOATS), so two NaNs from documents are the same object.
#
# The string-literal reader py_scanstring is the pure-Python twin of
# _json.scanstring; the pure-Python scanner in json.scanner uses it.

from . import scanner

__all__ = ['JSONDecoder', 'JSONDecodeError']


class JSONDecodeError(ValueError):
    """A malformed JSON document.  Besides the message it keeps msg, doc
    and pos (the character index of the fault), and lineno and colno,
    which count from 1."""

    def __init__(self, msg, doc, pos):
        line_start = doc.rfind('\n', 0, pos) + 1
        lineno = doc.count('\n', 0, line_start) + 1
        colno = pos - line_start + 1
        super().__init__(f'{msg}: line {lineno} column {colno} (char {pos})')
        self.msg = msg
        self.doc = doc
        self.pos = pos
        self.lineno = lineno
        self.colno = colno

    def __reduce__(self):
        # Rebuilt from the three parts the constructor takes: args holds
        # only the formatted message.
        return type(self), (self.msg, self.doc, self.pos)


# What each one-letter escape stands for; \u is read apart.
_LETTER_ESCAPES = {
    'n': '\n', 't': '\t', 'r': '\r', 'b': '\b', 'f': '\f',
    '"': '"', '/': '/', '\\': '\\',
}
_HEX_DIGITS = frozenset('0123456789abcdefABCDEF')


def py_scanstring(s, end, strict=True):
    """Scan the JSON string literal whose opening quote is just before index
    end; return (decoded str, index after the closing quote)."""
    begin = end - 1
    n = len(s)
    if end >= n and end > 0:
        raise JSONDecodeError("Unterminated string starting at", s, begin)
    chunks = []
    i = end
    # Each \u escape is read on its own.  One that gives a high surrogate
    # records where it ends in glue_at; a \u escape of a low surrogate that
    # starts exactly there replaces that high surrogate (the last chunk)
    # with the character the two spell.  Unmatched halves stay as they are.
    glue_at = -1
    while True:
        # Copy the run of ordinary characters in one slice.
        j = i
        while j < n:
            c = s[j]
            if c == '"' or c == '\\' or (c < ' ' and strict):
                break
            j += 1
        if j > i:
            chunks.append(s[i:j])
        if j >= n:
            raise JSONDecodeError("Unterminated string starting at", s,
                                  max(begin, 0))
        c = s[j]
        if c == '"':
            return ''.join(chunks), j + 1
        if c != '\\':
            raise JSONDecodeError(
                f'Invalid control character U+{ord(c):04X} at', s, j)
        if j + 1 >= n:
            raise JSONDecodeError("Unterminated string starting at", s,
                                  max(begin, 0))
        # s[j] is the backslash, s[j + 1] the escape letter, and i moves to
        # the character after the whole escape.
        letter = s[j + 1]
        i = j + 2
        text = _LETTER_ESCAPES.get(letter)
        if text is not None:
            chunks.append(text)
            continue
        if letter != 'u':
            raise JSONDecodeError(f'Invalid \\escape: U+{ord(letter):04X}', s, j)
        digits = s[i:i + 4]
        if len(digits) < 4 or not _HEX_DIGITS.issuperset(digits):
            raise JSONDecodeError("Invalid \\uXXXX escape", s, j + 1)
        i += 4
        unit = int(digits, 16)
        if j == glue_at and 0xDC00 <= unit <= 0xDFFF:
            high = ord(chunks[-1])
            chunks[-1] = chr((high - 0xD800) * 0x400 + (unit - 0xDC00) + 0x10000)
            continue
        chunks.append(chr(unit))
        if 0xD800 <= unit <= 0xDBFF:
            glue_at = i


# The module-level string reader: _json's when it is there, else the
# one above (the scanners bind their own).
try:
    from _json import scanstring
except ImportError:
    scanstring = py_scanstring


_NON_FINITE_FLOATS = {word: float(word) for word in ('NaN', 'Infinity', '-Infinity')}


def _non_finite(word):
    # The default parse_constant: the shared float for the word.
    return _NON_FINITE_FLOATS[word]


def _skip_blanks(s, i):
    # The index of the first character at or after i that is not one of
    # the four blanks JSON allows between tokens.
    n = len(s)
    while i < n and s[i] in ' \t\n\r':
        i += 1
    return i


class JSONDecoder:
    """Decodes JSON text into dicts, lists, str, int, float, bool and None.

    object_hook is called with every decoded object (a dict) and its result
    is used instead; object_pairs_hook, which wins over it, gets the list of
    (key, value) pairs in document order.  parse_float, parse_int and
    parse_constant receive the text of a float, an int or one of NaN,
    Infinity and -Infinity.  With strict false, control characters may
    appear raw inside strings.
    """

    def __init__(self, *, object_hook=None, parse_float=None, parse_int=None,
                 parse_constant=None, strict=True, object_pairs_hook=None):
        self.object_hook = object_hook
        self.parse_float = float if parse_float is None else parse_float
        self.parse_int = int if parse_int is None else parse_int
        self.parse_constant = (_non_finite if parse_constant is None
                               else parse_constant)
        self.strict = strict
        self.object_pairs_hook = object_pairs_hook
        self.scan_once = scanner.make_scanner(self)

    def decode(self, s):
        """Return the Python value of the JSON document s (a str), which
        may be surrounded by blanks and nothing else."""
        value, end = self.raw_decode(s, _skip_blanks(s, 0))
        end = _skip_blanks(s, end)
        if end != len(s):
            raise JSONDecodeError("Extra data", s, end)
        return value

    def raw_decode(self, s, idx=0):
        """Decode the JSON value that starts s at index idx and return it
        with the index just after it; whatever follows is left alone."""
        try:
            value, end = self.scan_once(s, idx)
        except StopIteration as nothing:
            missing_at = nothing.value
        else:
            return value, end
        # Raised outside the handler: the StopIteration is no part of the story.
        raise JSONDecodeError("Expecting value", s, missing_at)
