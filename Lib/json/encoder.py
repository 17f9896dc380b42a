"""JSON encoder: JSONEncoder turns Python values into JSON text."""

# Design
# ------
# A JSONEncoder is nothing but its options, kept as the documented
# attributes.  Everything that belongs to one document (the containers
# being written, the indent reached) lives in the engine one call sets up,
# so a single encoder can serve several threads at once.
#
# Two engines write the text; both give the same output and put the same
# notes on a failure ("when serializing list item 3", ...):
#   * the native encoder of _json (make_encoder), which writes a whole
#     document into one str and returns it as a 1-tuple; encode() uses it;
#   * _PieceWalker, a depth-first walk written as generators that yields the
#     text in pieces as it goes; iterencode() returns its walk, so dump()
#     can write each piece as it comes, and without _json encode() joins it.
# Both walk the same way: str, None, True and False first, then list and
# tuple (read through the list and tuple methods themselves, so a subclass
# that overrides iteration is still written element by element), dict
# (an exact dict by its items, a subclass through its items() method),
# float and int through their own __repr__, and anything else through
# default(), whose result is written in its place.
#
# Strings are quoted by _json's encode_basestring(_ascii), which the
# native engine recognises and runs without a call.  Without _json,
# _quote_plain and _quote_ascii do it with str.translate over an
# _EscapeTable.

try:
    import _json as _native
except ImportError:
    _native = None

__all__ = ['JSONEncoder']


# ---- quoting strings without _json -------------------------------------

class _EscapeTable:
    """The str.translate table of JSON string escapes: a lookup gives the
    escape of a code point that needs one and raises KeyError (leave it
    as it is) for the rest.  Found escapes are kept."""

    _SHORT = {0x22: '\\"', 0x5C: '\\\\', 0x08: '\\b', 0x0C: '\\f',
              0x0A: '\\n', 0x0D: '\\r', 0x09: '\\t'}

    def __init__(self, highest_plain):
        # highest_plain: the last code point written as itself.
        self._highest_plain = highest_plain
        self._known = dict(self._SHORT)

    def __getitem__(self, code):
        text = self._known.get(code)
        if text is not None:
            return text
        if 0x20 <= code <= self._highest_plain:
            raise KeyError(code)
        if code > 0xFFFF:
            # Outside the BMP: the UTF-16 surrogate pair, each escaped.
            high, low = divmod(code - 0x10000, 0x400)
            text = '\\u%04x\\u%04x' % (0xD800 + high, 0xDC00 + low)
        else:
            text = '\\u%04x' % code
        self._known[code] = text
        return text


_PLAIN_TABLE = _EscapeTable(0x10FFFF)
_ASCII_TABLE = _EscapeTable(0x7E)


def _quote_plain(s):
    """The JSON string literal of s; only quotes, backslashes and control
    characters are escaped."""
    return '"' + str.translate(s, _PLAIN_TABLE) + '"'


def _quote_ascii(s):
    """The JSON string literal of s in ASCII: everything outside printable
    ASCII is escaped as well."""
    return '"' + str.translate(s, _ASCII_TABLE) + '"'


if _native is not None:
    encode_basestring = _native.encode_basestring
    encode_basestring_ascii = _native.encode_basestring_ascii
else:
    encode_basestring = _quote_plain
    encode_basestring_ascii = _quote_ascii


# ---- the pure-Python engine ----------------------------------------------

# float.__repr__ of the three values JSON has no number for, and the word
# written for each when allow_nan permits.
_NON_FINITE = {'nan': 'NaN', 'inf': 'Infinity', '-inf': '-Infinity'}


def _float_text(x, allow_nan):
    text = float.__repr__(x)
    word = _NON_FINITE.get(text)
    if word is None:
        return text
    if not allow_nan:
        raise ValueError('Out of range float values are not JSON compliant: ' + text)
    return word


def _pair_key(pair):
    return pair[0]


class _PieceWalker:
    """One document's walk for iterencode(): walk(value, depth) is a
    generator of the pieces of its JSON text."""

    def __init__(self, encoder, quote, indent):
        self.quote = quote
        self.default = encoder.default
        self.indent = indent          # a str, or None for one line
        self.item_sep = encoder.item_separator
        self.key_sep = encoder.key_separator
        self.sort_keys = encoder.sort_keys
        self.skipkeys = encoder.skipkeys
        self.allow_nan = encoder.allow_nan
        # ids of the containers and default()-converted objects being
        # written right now; None when circular checks are off.
        self.open_ids = set() if encoder.check_circular else None

    def _open(self, o):
        if self.open_ids is not None:
            if id(o) in self.open_ids:
                raise ValueError('Circular reference detected')
            self.open_ids.add(id(o))

    def _close(self, o):
        if self.open_ids is not None:
            self.open_ids.discard(id(o))

    def _line(self, depth):
        # What starts a line at the given depth: nothing on one line.
        if self.indent is None:
            return ''
        return '\n' + self.indent * depth

    def _leaf(self, o):
        # The text of a scalar, or None for a container or another type.
        if isinstance(o, str):
            return self.quote(o)
        if o is None:
            return 'null'
        if o is True:
            return 'true'
        if o is False:
            return 'false'
        if isinstance(o, (list, tuple, dict)):
            return None
        if isinstance(o, float):
            return _float_text(o, self.allow_nan)
        if isinstance(o, int):
            return int.__repr__(o)
        return None

    def walk(self, o, depth):
        text = self._leaf(o)
        if text is not None:
            yield text
        elif isinstance(o, (list, tuple)):
            yield from self._array(o, depth)
        elif isinstance(o, dict):
            yield from self._object(o, depth)
        else:
            yield from self._replaced(o, depth)

    def _member(self, lead, value, depth):
        # The lead text (separator, line start, key) joined to the value's
        # first piece when the value is a scalar.
        text = self._leaf(value)
        if text is not None:
            yield lead + text
        else:
            yield lead
            yield from self.walk(value, depth)

    def _array(self, seq, depth):
        if isinstance(seq, list):
            size, items = list.__len__(seq), list.__iter__(seq)
        else:
            size, items = tuple.__len__(seq), tuple.__iter__(seq)
        if not size:
            yield '[]'
            return
        self._open(seq)
        yield '['
        inner = depth if self.indent is None else depth + 1
        line = self._line(inner)
        # The list iterator reads the list afresh at every step, so items
        # added or removed by default() meanwhile are seen.
        for i, item in enumerate(items):
            lead = self.item_sep + line if i else line
            try:
                yield from self._member(lead, item, inner)
            except BaseException as exc:
                exc.add_note(f'when serializing {type(seq).__name__} item {i}')
                raise
        yield self._line(depth) + ']'
        self._close(seq)

    def _pairs(self, mapping):
        if type(mapping) is dict:
            return list(dict.items(mapping))
        pairs = []
        for pair in mapping.items():
            if not isinstance(pair, tuple):
                raise TypeError(f"Expected type 'tuple' but "
                                f"'{type(pair).__name__}' found.")
            if len(pair) != 2:
                raise ValueError('items() must return 2-tuples')
            pairs.append(pair)
        return pairs

    def _key_text(self, key):
        # The text a key is written as (quoted by the caller), or None for
        # a key skipkeys drops.  A str is its own text; a key of the other
        # kinds JSON names (None, a bool, a number) is written as the text
        # _leaf gives that value, and _leaf gives None for every other key.
        text = key if isinstance(key, str) else self._leaf(key)
        if text is None and not self.skipkeys:
            raise TypeError('keys must be str, int, float, bool or None, '
                            f'not {type(key).__name__}')
        return text

    def _object(self, mapping, depth):
        pairs = self._pairs(mapping)
        if not pairs:
            yield '{}'
            return
        self._open(mapping)
        if self.sort_keys:
            pairs.sort(key=_pair_key)
        yield '{'
        inner = depth if self.indent is None else depth + 1
        line = self._line(inner)
        written = False
        for key, value in pairs:
            text = self._key_text(key)
            if text is None:
                continue
            lead = (self.item_sep + line if written else line) + self.quote(text) + self.key_sep
            written = True
            try:
                yield from self._member(lead, value, inner)
            except BaseException as exc:
                try:
                    shown = repr(key)
                except Exception:
                    shown = ''
                exc.add_note(f'when serializing {type(mapping).__name__} item {shown}')
                raise
        yield (self._line(depth) if written else '') + '}'
        self._close(mapping)

    def _replaced(self, o, depth):
        # A value of no JSON type: default() gives what to write instead.
        self._open(o)
        stand_in = self.default(o)
        try:
            yield from self.walk(stand_in, depth)
        except BaseException as exc:
            exc.add_note(f'when serializing {type(o).__name__} object')
            raise
        self._close(o)


# ---- the encoder -----------------------------------------------------------

class JSONEncoder:
    """Encodes Python values as JSON text.

    dict, list, tuple, str, int, float, True, False and None (and their
    subclasses) are understood; for anything else default() is asked for a
    value to write in its place, so a subclass overrides default() to
    support more types.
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
            # Lines already part the items: no space after the comma.
            self.item_separator = ','
        if default is not None:
            # Only a given function shadows the default() method.
            self.default = default

    def default(self, o):
        """Return a JSON-encodable stand-in for o, or raise TypeError.  This
        one always raises; subclasses override it."""
        raise TypeError(f'Object of type {type(o).__name__} '
                        'is not JSON serializable')

    def encode(self, o):
        """Return the JSON text of o as one str."""
        if type(self).iterencode is JSONEncoder.iterencode:
            if _native is not None:
                return self._native_encoder()(o, 0)[0]
        elif isinstance(o, str):
            # A subclass's own iterencode is not asked to write a lone str:
            # it is quoted as the encoder's options say.
            return self._quote()(o)
        return ''.join(self.iterencode(o))

    def iterencode(self, o, _one_shot=False):
        """A generator of strings whose concatenation is the JSON text of o,
        so a large document can go out without being held whole in memory."""
        # A true second argument (passed through by subclasses) asks for
        # the whole text as a single piece.
        if _one_shot and _native is not None:
            return self._native_encoder()(o, 0)
        return _PieceWalker(self, self._quote(), self._indent_text()).walk(o, 0)

    def _quote(self):
        return encode_basestring_ascii if self.ensure_ascii else encode_basestring

    def _indent_text(self):
        # indent as the text of one level: a number means that many spaces.
        indent = self.indent
        if indent is None or isinstance(indent, str):
            return indent
        return ' ' * indent

    def _native_encoder(self):
        return _native.make_encoder(
            {} if self.check_circular else None, self.default, self._quote(),
            self._indent_text(), self.key_separator, self.item_separator,
            self.sort_keys, self.skipkeys, self.allow_nan)
