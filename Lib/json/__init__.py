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
# Four functions in front of two classes.  An encoder or decoder keeps
# nothing of one call once the call is over, so the functions reuse them:
# one built from the plain JSONEncoder or JSONDecoder is kept in a small
# table keyed by the tuple of option values it was built from, and a later
# call whose values are equal takes it from there (the call that passes no
# option at all is just one such key).  The lookup is written out in each
# function, a dict lookup and no further call, since the call with no
# options is the common one.  A cls of the caller's own, or an unhashable
# option value, gets a new object made for that call alone.
#
# The writing side: dumps() asks the encoder for the whole text with
# encode(), dump() iterates iterencode() and writes each piece to the file
# as it comes.  The reading side first makes a str of bytes input (reading
# the encoding off the first bytes, detect_encoding) and hands it to the
# decoder; load() is loads() of the file's whole content.

from .decoder import JSONDecoder, JSONDecodeError
from .encoder import JSONEncoder

__all__ = [
    'dump', 'dumps', 'load', 'loads',
    'JSONDecoder', 'JSONDecodeError', 'JSONEncoder',
]


# ---- reusing encoders and decoders -----------------------------------------

# A table holding this many objects is emptied before it takes the next, so
# a program that passes a fresh default= or hook function on every call
# keeps no more than this many alive.
_TABLE_LIMIT = 32

# key -> encoder or decoder made from the plain classes
_made_encoders = {}
_made_decoders = {}


def _keep(table, key, made):
    # Store made under key for later calls, unless key cannot be hashed.
    try:
        hash(key)
    except TypeError:
        return made
    if len(table) >= _TABLE_LIMIT:
        table.clear()
    table[key] = made
    return made


# The keyword names of the encoder options.  A key for _made_encoders
# holds their values in this order, followed by the type of indent: an
# indent of 2 and one of 2.0 compare equal, yet the first is a count of
# spaces and the second is refused.
_ENCODER_OPTIONS = ('skipkeys', 'ensure_ascii', 'check_circular', 'allow_nan',
                    'indent', 'separators', 'default', 'sort_keys')


def _encoder_for(cls, values, kw):
    # A reused encoder when the plain class serves and the values are
    # hashable; otherwise a new one (kept for reuse when it is plain).
    if cls is None and not kw:
        try:
            return _made_encoders[values]
        except (KeyError, TypeError):
            pass
    options = dict(zip(_ENCODER_OPTIONS, values))   # zip leaves the type out
    if cls is not None:
        return cls(**options, **kw)
    # JSONEncoder takes no further keyword: with kw it raises here.
    return _keep(_made_encoders, values, JSONEncoder(**options, **kw))


# ---- writing ---------------------------------------------------------------

def dumps(obj, *, skipkeys=False, ensure_ascii=True, check_circular=True,
          allow_nan=True, cls=None, indent=None, separators=None,
          default=None, sort_keys=False, **kw):
    """Return obj written as JSON text (a str).

    The options are those of JSONEncoder; cls names a JSONEncoder subclass
    to use instead, and any further keywords go to its constructor.
    """
    values = (skipkeys, ensure_ascii, check_circular, allow_nan, indent,
              separators, default, sort_keys, type(indent))
    return _encoder_for(cls, values, kw).encode(obj)


def dump(obj, fp, *, skipkeys=False, ensure_ascii=True, check_circular=True,
         allow_nan=True, cls=None, indent=None, separators=None,
         default=None, sort_keys=False, **kw):
    """Write obj as JSON text to fp, a file-like object whose write()
    takes str; the text is written in pieces as it is produced.  The
    options are those of dumps()."""
    values = (skipkeys, ensure_ascii, check_circular, allow_nan, indent,
              separators, default, sort_keys, type(indent))
    write = fp.write
    for piece in _encoder_for(cls, values, kw).iterencode(obj):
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


# The hook names, in the order their values stand in a key.
_DECODER_HOOKS = ('object_hook', 'parse_float', 'parse_int', 'parse_constant',
                  'object_pairs_hook')


def _new_decoder(cls, hooks, kw):
    # Only the hooks that were given reach the constructor.
    given = {name: hook for name, hook in zip(_DECODER_HOOKS, hooks)
             if hook is not None}
    if cls is not None:
        return cls(**given, **kw)
    made = JSONDecoder(**given, **kw)
    # strict= is the one further keyword JSONDecoder takes.
    return _keep(_made_decoders, hooks + tuple(kw.items()) if kw else hooks, made)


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
    hooks = (object_hook, parse_float, parse_int, parse_constant,
             object_pairs_hook)
    decoder = None
    if cls is None:
        try:
            decoder = _made_decoders[hooks + tuple(kw.items()) if kw else hooks]
        except (KeyError, TypeError):
            pass
    if decoder is None:
        decoder = _new_decoder(cls, hooks, kw)
    return decoder.decode(s)


def load(fp, *, cls=None, object_hook=None, parse_float=None, parse_int=None,
         parse_constant=None, object_pairs_hook=None, **kw):
    """Return the Python value of the JSON document read from fp, a
    file-like object with read(); the options are those of loads()."""
    return loads(fp.read(), cls=cls, object_hook=object_hook,
                 parse_float=parse_float, parse_int=parse_int,
                 parse_constant=parse_constant,
                 object_pairs_hook=object_pairs_hook, **kw)
