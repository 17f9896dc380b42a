"""JSON value scanner: make_scanner(decoder) gives scan_once(string, idx)."""

try:
    from _json import make_scanner as c_make_scanner
except ImportError:
    c_make_scanner = None

__all__ = ['make_scanner']

_WS = ' \t\n\r'
_DIGITS = '0123456789'


def py_make_scanner(context):
    from .decoder import JSONDecodeError, py_scanstring
    strict = context.strict
    object_hook = context.object_hook
    object_pairs_hook = context.object_pairs_hook
    parse_float = context.parse_float
    parse_int = context.parse_int
    parse_constant = context.parse_constant
    scanstring = py_scanstring

    def skip_ws(s, i, n):
        while i < n and s[i] in _WS:
            i += 1
        return i

    def match_number(s, i, n):
        # Returns (end, is_float) or None when no number starts at i.
        start = i
        if i < n and s[i] == '-':
            i += 1
        if i < n and s[i] == '0':
            i += 1
        elif i < n and s[i] in '123456789':
            i += 1
            while i < n and s[i] in _DIGITS:
                i += 1
        else:
            return None
        is_float = False
        if i + 1 < n and s[i] == '.' and s[i + 1] in _DIGITS:
            i += 2
            while i < n and s[i] in _DIGITS:
                i += 1
            is_float = True
        if i < n and s[i] in 'eE':
            j = i + 1
            if j < n and s[j] in '+-':
                j += 1
            if j < n and s[j] in _DIGITS:
                j += 1
                while j < n and s[j] in _DIGITS:
                    j += 1
                i = j
                is_float = True
        return i, is_float

    def parse_object(s, i, n, memo):
        pairs = []
        i = skip_ws(s, i, n)
        if i < n and s[i] == '}':
            return finish_object(pairs), i + 1
        if i >= n or s[i] != '"':
            raise JSONDecodeError(
                "Expecting property name enclosed in double quotes", s, i)
        while True:
            key, i = scanstring(s, i + 1, strict)
            key = memo.setdefault(key, key)
            i = skip_ws(s, i, n)
            if i >= n or s[i] != ':':
                raise JSONDecodeError("Expecting ':' delimiter", s, i)
            i = skip_ws(s, i + 1, n)
            value, i = scan_value(s, i, n, memo)
            pairs.append((key, value))
            i = skip_ws(s, i, n)
            if i < n and s[i] == '}':
                return finish_object(pairs), i + 1
            if i >= n or s[i] != ',':
                raise JSONDecodeError("Expecting ',' delimiter", s, i)
            comma = i
            i = skip_ws(s, i + 1, n)
            if i < n and s[i] == '"':
                continue
            if i < n and s[i] == '}':
                raise JSONDecodeError(
                    "Illegal trailing comma before end of object", s, comma)
            raise JSONDecodeError(
                "Expecting property name enclosed in double quotes", s, i)

    def finish_object(pairs):
        if object_pairs_hook is not None:
            return object_pairs_hook(pairs)
        d = {}
        for k, v in pairs:
            d[k] = v
        if object_hook is not None:
            return object_hook(d)
        return d

    def parse_array(s, i, n, memo):
        values = []
        i = skip_ws(s, i, n)
        if i < n and s[i] == ']':
            return values, i + 1
        while True:
            value, i = scan_value(s, i, n, memo)
            values.append(value)
            i = skip_ws(s, i, n)
            if i < n and s[i] == ']':
                return values, i + 1
            if i >= n or s[i] != ',':
                raise JSONDecodeError("Expecting ',' delimiter", s, i)
            comma = i
            i = skip_ws(s, i + 1, n)
            if i < n and s[i] == ']':
                raise JSONDecodeError(
                    "Illegal trailing comma before end of array", s, comma)

    def scan_value(s, i, n, memo):
        # A value inside a container: a missing value is a decoding error.
        try:
            return scan_at(s, i, n, memo)
        except StopIteration:
            raise JSONDecodeError("Expecting value", s, i) from None

    def scan_at(s, i, n, memo):
        if i >= n:
            raise StopIteration(i)
        c = s[i]
        if c == '"':
            return scanstring(s, i + 1, strict)
        if c == '{':
            return parse_object(s, i + 1, n, memo)
        if c == '[':
            return parse_array(s, i + 1, n, memo)
        if c == 'n' and s.startswith('null', i):
            return None, i + 4
        if c == 't' and s.startswith('true', i):
            return True, i + 4
        if c == 'f' and s.startswith('false', i):
            return False, i + 5
        m = match_number(s, i, n)
        if m is not None:
            end, is_float = m
            text = s[i:end]
            if is_float:
                return parse_float(text), end
            return parse_int(text), end
        if c == 'N' and s.startswith('NaN', i):
            return parse_constant('NaN'), i + 3
        if c == 'I' and s.startswith('Infinity', i):
            return parse_constant('Infinity'), i + 8
        if c == '-' and s.startswith('-Infinity', i):
            return parse_constant('-Infinity'), i + 9
        raise StopIteration(i)

    def scan_once(string, idx):
        if idx < 0:
            raise ValueError('idx cannot be negative')
        return scan_at(string, idx, len(string), {})

    return scan_once


make_scanner = c_make_scanner or py_make_scanner
