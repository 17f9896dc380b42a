"""JSON (RFC 8259) for Python: dumps() and dump() write Python values as
JSON text, loads() and load() read JSON text back into Python values.

    >>> import json
    >>> json.dumps({'name': 'x', 'sizes': [1, 2.5, None]})
    '{"name": "x", "sizes": [1, 2.5, null]}'
    >>> json.loads('{"name": "x", "sizes": [1, 2.5, null]}')
    {'name': 'x', 'sizes': [1, 2.5, None]}

JSONEncoder and JSONDecoder do the work and can be subclassed; a malformed
document raises JSONDecodeError.
"""

# Design
# ------
# Four functions in front of two classes.  The writing side builds a
# JSONEncoder from its keyword options, or takes _STOCK_ENCODER when every
# option is left at its default; dumps() asks it for the whole text with
# encode(), dump() iterates iterencode() and writes each piece to the file
# as it comes.  The reading side first makes a str of bytes input (reading
# the encoding off the first bytes, detect_encoding), then hands the text to
# a JSONDecoder built from the hooks that were given, or to _STOCK_DECODER
# when none was; load() is loads() of the file's whole content.

from .decoder import JSONDecoder, JSONDecodeError
from .encoder import JSONEncoder

__all__ = [
    'dump', 'dumps', 'load', 'loads',
    'JSONDecoder', 'JSONDecodeError', 'JSONEncoder',
]

# Shared by every call that passes no option: neither keeps per-call state.
_STOCK_ENCODER = JSONEncoder()
_STOCK_DECODER = JSONDecoder()


# ---- writing ---------------------------------------------------------------

def _encoder(cls, skipkeys, ensure_ascii, check_circular, allow_nan, indent,
             separators, default, sort_keys, kw):
    if (cls is None and not kw and not skipkeys and ensure_ascii
            and check_circular and allow_nan and indent is None
            and separators is None and default is None and not sort_keys):
        return _STOCK_ENCODER
    if cls is None:
        cls = JSONEncoder
    return cls(skipkeys=skipkeys, ensure_ascii=ensure_ascii,
               check_circular=check_circular, allow_nan=allow_nan,
               indent=indent, separators=separators, default=default,
               sort_keys=sort_keys, **kw)


def dumps(obj, *, skipkeys=False, ensure_ascii=True, check_circular=True,
          allow_nan=True, cls=None, indent=None, separators=None,
          default=None, sort_keys=False, **kw):
    """Return obj written as JSON text (a str).

    The options are those of JSONEncoder; cls names a JSONEncoder subclass
    to use instead, and any further keywords go to its constructor.
    """
    return _encoder(cls, skipkeys, ensure_ascii, check_circular, allow_nan,
                    indent, separators, default, sort_keys, kw).encode(obj)


def dump(obj, fp, *, skipkeys=False, ensure_ascii=True, check_circular=True,
         allow_nan=True, cls=None, indent=None, separators=None,
         default=None, sort_keys=False, **kw):
    """Write obj as JSON text to fp, a file-like object whose write()
    takes str; the text is written in pieces as it is produced.  The
    options are those of dumps()."""
    encoder = _encoder(cls, skipkeys, ensure_ascii, check_circular, allow_nan,
                       indent, separators, default, sort_keys, kw)
    write = fp.write
    for piece in encoder.iterencode(obj):
        write(piece)


# ---- reading ---------------------------------------------------------------

# Byte order marks, longest first: the UTF-32 LE mark begins with the
# UTF-16 LE one.
_MARKS = (
    (b'\x00\x00\xfe\xff', 'utf-32'), (b'\xff\xfe\x00\x00', 'utf-32'),
    (b'\xef\xbb\xbf', 'utf-8-sig'),
    (b'\xfe\xff', 'utf-16'), (b'\xff\xfe', 'utf-16'),
)


def detect_encoding(b):
    """Name the encoding of the JSON document in the bytes b: UTF-8,
    UTF-16 or UTF-32, told by a byte order mark or else by where the
    first ASCII character puts its zero bytes."""
    for mark, name in _MARKS:
        if b.startswith(mark):
            return name
    # A JSON text opens with an ASCII character: in UTF-32 that is one
    # non-zero byte beside three zero bytes, in UTF-16 one beside one.  Only
    # a text of exactly two bytes or of four and more can be either.
    size = len(b)
    if size == 2 or size >= 4:
        if b[0] == 0:
            return 'utf-32-be' if size >= 4 and b[1] == 0 else 'utf-16-be'
        if b[1] == 0:
            return 'utf-32-le' if size >= 4 and b[2] == 0 and b[3] == 0 else 'utf-16-le'
    return 'utf-8'


def loads(s, *, cls=None, object_hook=None, parse_float=None, parse_int=None,
          parse_constant=None, object_pairs_hook=None, **kw):
    """Return the Python value of the JSON document s: a str, or bytes or
    bytearray in UTF-8, UTF-16 or UTF-32.

    The hooks and options are those of JSONDecoder; cls names a JSONDecoder
    subclass to use instead, and any further keywords go to its constructor.
    """
    if isinstance(s, str):
        if s.startswith('\ufeff'):
            raise JSONDecodeError("Unexpected UTF-8 BOM (decode using utf-8-sig)", s, 0)
    elif isinstance(s, (bytes, bytearray)):
        s = s.decode(detect_encoding(s), 'surrogatepass')
    else:
        raise TypeError('the JSON object must be str, bytes or bytearray, '
                        f'not {type(s).__name__}')
    given = {name: hook for name, hook in (
        ('object_hook', object_hook), ('parse_float', parse_float),
        ('parse_int', parse_int), ('parse_constant', parse_constant),
        ('object_pairs_hook', object_pairs_hook)) if hook is not None}
    if cls is None and not given and not kw:
        return _STOCK_DECODER.decode(s)
    given.update(kw)
    return (JSONDecoder if cls is None else cls)(**given).decode(s)


def load(fp, *, cls=None, object_hook=None, parse_float=None, parse_int=None,
         parse_constant=None, object_pairs_hook=None, **kw):
    """Return the Python value of the JSON document read from fp, a
    file-like object with read(); the options are those of loads()."""
    return loads(fp.read(), cls=cls, object_hook=object_hook,
                 parse_float=parse_float, parse_int=parse_int,
                 parse_constant=parse_constant,
                 object_pairs_hook=object_pairs_hook, **kw)
