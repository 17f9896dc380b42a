"""JSON encoder: JSONEncoder."""

try:
    from _json import encode_basestring_ascii as c_encode_basestring_ascii
except ImportError:
    c_encode_basestring_ascii = None
try:
    from _json import encode_basestring as c_encode_basestring
except ImportError:
    c_encode_basestring = None
try:
    from _json import make_encoder as c_make_encoder
except ImportError:
    c_make_encoder = None

__all__ = ['JSONEncoder']

INFINITY = float('inf')

_SHORT_ESCAPES = {
    '"': '\\"', '\\': '\\\\', '\b': '\\b', '\f': '\\f', '\n': '\\n',
    '\r': '\\r', '\t': '\\t',
}


def _escape(c):
    e = _SHORT_ESCAPES.get(c)
    if e is not None:
        return e
    n = ord(c)
    if n < 0x10000:
        return f'\\u{n:04x}'
    n -= 0x10000
    return f'\\u{0xD800 | (n >> 10):04x}\\u{0xDC00 | (n & 0x3FF):04x}'


def py_encode_basestring(s):
    """Return a JSON representation of a Python string."""
    out = ['"']
    start = 0
    for i, c in enumerate(s):
        if c < ' ' or c == '"' or c == '\\':
            if i > start:
                out.append(s[start:i])
            out.append(_escape(c))
            start = i + 1
    out.append(s[start:])
    out.append('"')
    return ''.join(out)


def py_encode_basestring_ascii(s):
    """Return an ASCII-only JSON representation of a Python string."""
    out = ['"']
    start = 0
    for i, c in enumerate(s):
        if c < ' ' or c > '~' or c == '"' or c == '\\':
            if i > start:
                out.append(s[start:i])
            out.append(_escape(c))
            start = i + 1
    out.append(s[start:])
    out.append('"')
    return ''.join(out)


encode_basestring = c_encode_basestring or py_encode_basestring
encode_basestring_ascii = c_encode_basestring_ascii or py_encode_basestring_ascii


class JSONEncoder(object):
    """Extensible JSON encoder for Python data structures.

    dict becomes an object, list and tuple arrays, str strings, int and
    float numbers, True/False true/false and None null. Subclasses override
    default() to serialise other objects.
    """
    item_separator = ', '
    key_separator = ': '

    def __init__(self, *, skipkeys=False, ensure_ascii=True,
                 check_circular=True, allow_nan=True, sort_keys=False,
                 indent=None, separators=None, default=None):
        self.skipkeys = skipkeys
        self.ensure_ascii = ensure_ascii
        self.check_circular = check_circular
        self.allow_nan = allow_nan
        self.sort_keys = sort_keys
        self.indent = indent
        if separators is not None:
            self.item_separator, self.key_separator = separators
        elif indent is not None:
            self.item_separator = ','
        if default is not None:
            self.default = default

    def default(self, o):
        """Return a serialisable object for o, or raise TypeError."""
        raise TypeError(f'Object of type {o.__class__.__name__} '
                        f'is not JSON serializable')

    def encode(self, o):
        """Return the JSON text of o as one str."""
        if isinstance(o, str):
            if self.ensure_ascii:
                return encode_basestring_ascii(o)
            return encode_basestring(o)
        return ''.join(self.iterencode(o, _one_shot=True))

    def iterencode(self, o, _one_shot=False):
        """Encode o and yield its JSON text piece by piece."""
        markers = {} if self.check_circular else None
        _encoder = (encode_basestring_ascii if self.ensure_ascii
                    else encode_basestring)
        allow_nan = self.allow_nan

        def floatstr(o):
            if o != o:
                text = 'NaN'
            elif o == INFINITY:
                text = 'Infinity'
            elif o == -INFINITY:
                text = '-Infinity'
            else:
                return float.__repr__(o)
            if not allow_nan:
                raise ValueError('Out of range float values are not JSON '
                                 'compliant: ' + repr(o))
            return text

        indent = self.indent
        if indent is not None and not isinstance(indent, str):
            indent = ' ' * indent
        if _one_shot and c_make_encoder is not None:
            return c_make_encoder(
                markers, self.default, _encoder, indent, self.key_separator,
                self.item_separator, self.sort_keys, self.skipkeys,
                self.allow_nan)(o, 0)
        return _make_iterencode(
            markers, self.default, _encoder, indent, floatstr,
            self.key_separator, self.item_separator, self.sort_keys,
            self.skipkeys)(o, 0)


def _make_iterencode(markers, _default, _encoder, _indent, _floatstr,
                     _key_separator, _item_separator, _sort_keys, _skipkeys):

    def enter(o):
        if markers is not None:
            key = id(o)
            if key in markers:
                raise ValueError('Circular reference detected')
            markers[key] = o

    def leave(o):
        if markers is not None:
            del markers[id(o)]

    def newline(level):
        return '\n' + _indent * level

    def encode_list(lst, level):
        if not lst:
            yield '[]'
            return
        enter(lst)
        buf = '['
        if _indent is not None:
            level += 1
            sep = _item_separator + newline(level)
            buf += newline(level)
        else:
            sep = _item_separator
        first = True
        for i, value in enumerate(lst):
            if first:
                first = False
            else:
                buf = sep
            try:
                text = scalar_text(value)
                if text is not None:
                    yield buf + text
                else:
                    yield buf
                    yield from encode_any(value, level)
            except BaseException as exc:
                exc.add_note(f'when serializing {type(lst).__name__} item {i}')
                raise
        if _indent is not None:
            level -= 1
            yield newline(level)
        yield ']'
        leave(lst)

    def key_text(key):
        if isinstance(key, str):
            return key
        if isinstance(key, float):
            return _floatstr(key)
        if key is True:
            return 'true'
        if key is False:
            return 'false'
        if key is None:
            return 'null'
        if isinstance(key, int):
            return int.__repr__(key)
        if _skipkeys:
            return None
        raise TypeError(f'keys must be str, int, float, bool or None, '
                        f'not {key.__class__.__name__}')

    def encode_dict(dct, level):
        if not dct:
            yield '{}'
            return
        enter(dct)
        yield '{'
        if _indent is not None:
            level += 1
            item_sep = _item_separator + newline(level)
            first_sep = newline(level)
        else:
            item_sep = _item_separator
            first_sep = ''
        first = True
        items = sorted(dct.items(), key=lambda kv: kv[0]) if _sort_keys \
            else dct.items()
        for key, value in items:
            text = key_text(key)
            if text is None:
                continue
            if first:
                first = False
                yield first_sep
            else:
                yield item_sep
            yield _encoder(text)
            yield _key_separator
            try:
                text = scalar_text(value)
                if text is not None:
                    yield text
                else:
                    yield from encode_any(value, level)
            except BaseException as exc:
                exc.add_note(f'when serializing {type(dct).__name__} item '
                             f'{key!r}')
                raise
        if _indent is not None:
            level -= 1
            if not first:
                yield newline(level)
        yield '}'
        leave(dct)

    def scalar_text(o):
        # The text of a str, None, bool, int or float; None for anything else.
        if isinstance(o, str):
            return _encoder(o)
        if o is None:
            return 'null'
        if o is True:
            return 'true'
        if o is False:
            return 'false'
        if isinstance(o, int):
            return int.__repr__(o)
        if isinstance(o, float):
            return _floatstr(o)
        return None

    def encode_any(o, level):
        text = scalar_text(o)
        if text is not None:
            yield text
        elif isinstance(o, (list, tuple)):
            yield from encode_list(o, level)
        elif isinstance(o, dict):
            yield from encode_dict(o, level)
        else:
            enter(o)
            new = _default(o)
            try:
                yield from encode_any(new, level)
            except BaseException as exc:
                exc.add_note(f'when serializing {type(o).__name__} object')
                raise
            leave(o)

    return encode_any
