"""JSON decoder: JSONDecoder and JSONDecodeError."""

from . import scanner

try:
    from _json import scanstring as c_scanstring
except ImportError:
    c_scanstring = None

__all__ = ['JSONDecoder', 'JSONDecodeError']

NaN = float('nan')
PosInf = float('inf')
NegInf = float('-inf')


class JSONDecodeError(ValueError):
    """Subclass of ValueError with the document, the position of the error
    and its line and column (both counted from 1)."""

    def __init__(self, msg, doc, pos):
        lineno = doc.count('\n', 0, pos) + 1
        colno = pos - doc.rfind('\n', 0, pos)
        ValueError.__init__(
            self, f'{msg}: line {lineno} column {colno} (char {pos})')
        self.msg = msg
        self.doc = doc
        self.pos = pos
        self.lineno = lineno
        self.colno = colno

    def __reduce__(self):
        return self.__class__, (self.msg, self.doc, self.pos)


_CONSTANTS = {'-Infinity': NegInf, 'Infinity': PosInf, 'NaN': NaN}

_SIMPLE_ESCAPES = {
    '"': '"', '\\': '\\', '/': '/', 'b': '\b', 'f': '\f', 'n': '\n',
    'r': '\r', 't': '\t',
}
_HEX = '0123456789abcdefABCDEF'


def _hex4(s, pos):
    # The four hex digits after the 'u' at pos, or None.
    digits = s[pos + 1:pos + 5]
    if len(digits) != 4:
        return None
    for c in digits:
        if c not in _HEX:
            return None
    return int(digits, 16)


def py_scanstring(s, end, strict=True):
    """Scan the JSON string literal whose opening quote is just before index
    end; return (decoded str, index after the closing quote)."""
    begin = end - 1
    n = len(s)
    if end >= n and end > 0:
        raise JSONDecodeError("Unterminated string starting at", s, begin)
    chunks = []
    i = end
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
        esc = s[j + 1]
        if esc != 'u':
            ch = _SIMPLE_ESCAPES.get(esc)
            if ch is None:
                raise JSONDecodeError(
                    f'Invalid \\escape: U+{ord(esc):04X}', s, j)
            chunks.append(ch)
            i = j + 2
            continue
        upos = j + 1
        uni = _hex4(s, upos)
        if uni is None:
            raise JSONDecodeError("Invalid \\uXXXX escape", s, upos)
        i = upos + 5
        if 0xD800 <= uni <= 0xDBFF and s[i:i + 2] == '\\u':
            low = _hex4(s, i + 1)
            if low is None:
                raise JSONDecodeError("Invalid \\uXXXX escape", s, i + 1)
            if 0xDC00 <= low <= 0xDFFF:
                uni = 0x10000 + (((uni - 0xD800) << 10) | (low - 0xDC00))
                i += 6
        chunks.append(chr(uni))


scanstring = c_scanstring or py_scanstring

_WS = ' \t\n\r'


class JSONDecoder(object):
    """Simple JSON decoder.

    Objects become dict, arrays list, strings str, integers int, other
    numbers float, true/false True/False and null None; NaN, Infinity and
    -Infinity are accepted too.
    """

    def __init__(self, *, object_hook=None, parse_float=None,
                 parse_int=None, parse_constant=None, strict=True,
                 object_pairs_hook=None):
        self.object_hook = object_hook
        self.parse_float = parse_float or float
        self.parse_int = parse_int or int
        self.parse_constant = parse_constant or _CONSTANTS.__getitem__
        self.strict = strict
        self.object_pairs_hook = object_pairs_hook
        self.memo = {}
        self.scan_once = scanner.make_scanner(self)

    def decode(self, s):
        """Return the Python value of the JSON document s (a str)."""
        n = len(s)
        i = 0
        while i < n and s[i] in _WS:
            i += 1
        obj, end = self.raw_decode(s, i)
        while end < n and s[end] in _WS:
            end += 1
        if end != n:
            raise JSONDecodeError("Extra data", s, end)
        return obj

    def raw_decode(self, s, idx=0):
        """Decode the JSON document that begins s at idx; return the value
        and the index where it ends. Text after the document is ignored."""
        try:
            obj, end = self.scan_once(s, idx)
        except StopIteration as err:
            raise JSONDecodeError("Expecting value", s, err.value) from None
        return obj, end
