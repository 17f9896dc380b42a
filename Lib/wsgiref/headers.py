"""Headers: a mapping-like view over a list of (name, value) pairs, for
building the headers of a WSGI response."""

# The object holds the very list it was given and edits it in place, so the
# caller's list and the Headers object always agree.  Names compare without
# regard to case; the order of the list is the order headers are sent in.
# Every lookup goes through _positions(), which yields the indexes of the
# lines carrying a name.

__all__ = ["Headers"]


def _text(value):
    # Names and values must be exactly str: bytes or a subclass would be
    # written out wrongly later.
    if type(value) is str:
        return value
    raise AssertionError("Header names/values must be of type str (got %r)"
                         % (value,))


def _mime_param(key, value):
    # One "; key=value" piece of add_header(); a value is always quoted.
    if not value:
        return key
    quoted = "".join("\\" + ch if ch in '\\"' else ch for ch in value)
    return '%s="%s"' % (key, quoted)


class Headers:
    """Case-insensitive access to a list of (name, value) header pairs."""

    def __init__(self, headers=None):
        if headers is None:
            headers = []
        elif type(headers) is not list:
            raise TypeError("Headers must be a list of name/value tuples")
        self._pairs = headers

    def _positions(self, name):
        folded = _text(name).lower()
        return [i for i, pair in enumerate(self._pairs) if pair[0].lower() == folded]

    # ---- output

    def __repr__(self):
        return "%s(%r)" % (type(self).__name__, self._pairs)

    def __str__(self):
        """The header lines as sent, each ended by CRLF, and the blank line."""
        return "".join(name + ": " + value + "\r\n"
                       for name, value in self._pairs) + "\r\n"

    def __bytes__(self):
        return str(self).encode("iso-8859-1")

    # ---- reading

    def get(self, name, default=None):
        """The first value of name, or default."""
        found = self._positions(name)
        return self._pairs[found[0]][1] if found else default

    __getitem__ = get

    def __contains__(self, name):
        return bool(self._positions(name))

    def get_all(self, name):
        """Every value of name, in the order they were added."""
        return [self._pairs[i][1] for i in self._positions(name)]

    def __len__(self):
        """The number of header lines, repeats included."""
        return len(self._pairs)

    def items(self):
        """A new list of the (name, value) pairs."""
        return list(self._pairs)

    def keys(self):
        """The names, in order, each repeat included."""
        return [pair[0] for pair in self._pairs]

    def values(self):
        return [pair[1] for pair in self._pairs]

    # ---- changing

    def __delitem__(self, name):
        """Remove every header called name; no error if there is none."""
        for i in reversed(self._positions(name)):
            del self._pairs[i]

    def __setitem__(self, name, val):
        """Make name: val the only header called name, placed last."""
        line = (_text(name), _text(val))
        del self[name]
        self._pairs.append(line)

    def add_header(self, _name, _value, **_params):
        """Add a header line, with MIME parameters given as keywords.

        An underscore in a keyword becomes a dash; a parameter whose value is
        None is written as its bare name.  _value may be None when only
        parameters are wanted."""
        pieces = []
        if _value is not None:
            pieces.append(_text(_value))
        for key, value in _params.items():
            if value is not None:
                _text(value)
            pieces.append(_mime_param(key.replace("_", "-"), value))
        self._pairs.append((_text(_name), "; ".join(pieces)))

    def setdefault(self, name, value):
        """The first value of name; when there is none, add name: value and
        return value."""
        found = self._positions(name)
        if found:
            return self._pairs[found[0]][1]
        self._pairs.append((_text(name), _text(value)))
        return value
