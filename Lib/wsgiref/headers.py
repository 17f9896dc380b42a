"""Headers: a mapping-like view over a list of (name, value) pairs, for
building the headers of a WSGI response."""

# The object holds the very list it was given and edits it in place, so the
# caller's list and the Headers object always agree.  Names compare without
# regard to case; the order of the list is the order headers are sent in.

__all__ = ["Headers"]


def _str_only(value):
    if type(value) is not str:
        raise AssertionError(
            "Header names/values must be of type str (got {0})".format(repr(value)))
    return value


def _param_text(key, value):
    if value is None or value == "":
        return key
    escaped = value.replace("\\", "\\\\").replace('"', '\\"')
    return '%s="%s"' % (key, escaped)


class Headers:
    """Case-insensitive access to a list of (name, value) header pairs."""

    def __init__(self, headers=None):
        if headers is None:
            headers = []
        if type(headers) is not list:
            raise TypeError("Headers must be a list of name/value tuples")
        self._pairs = headers

    def __len__(self):
        """The number of header lines, repeats included."""
        return len(self._pairs)

    def __setitem__(self, name, val):
        """Replace every header called name with a single one."""
        del self[name]
        self._pairs.append((_str_only(name), _str_only(val)))

    def __delitem__(self, name):
        """Remove every header called name; no error if there is none."""
        wanted = _str_only(name).lower()
        self._pairs[:] = [pair for pair in self._pairs if pair[0].lower() != wanted]

    def __getitem__(self, name):
        """The first value of name, or None when it is absent."""
        return self.get(name)

    def __contains__(self, name):
        return self.get(name) is not None

    def get(self, name, default=None):
        """The first value of name, or default."""
        wanted = _str_only(name).lower()
        for key, value in self._pairs:
            if key.lower() == wanted:
                return value
        return default

    def get_all(self, name):
        """Every value of name, in the order they were added."""
        wanted = _str_only(name).lower()
        return [value for key, value in self._pairs if key.lower() == wanted]

    def keys(self):
        """The names, in order, each repeat included."""
        return [key for key, _ in self._pairs]

    def values(self):
        return [value for _, value in self._pairs]

    def items(self):
        """A copy of the list of pairs."""
        return self._pairs[:]

    def __repr__(self):
        return "%s(%r)" % (type(self).__name__, self._pairs)

    def __str__(self):
        """The header lines as sent, each ended by CRLF, and the blank line."""
        lines = ["%s: %s\r\n" % pair for pair in self._pairs]
        lines.append("\r\n")
        return "".join(lines)

    def __bytes__(self):
        return str(self).encode("iso-8859-1")

    def setdefault(self, name, value):
        """The first value of name; when there is none, add name: value and
        return value."""
        found = self.get(name)
        if found is None:
            self._pairs.append((_str_only(name), _str_only(value)))
            return value
        return found

    def add_header(self, _name, _value, **_params):
        """Add a header line, with MIME parameters given as keywords.

        An underscore in a keyword becomes a dash; a parameter whose value is
        None is written as its bare name.  _value may be None when only
        parameters are wanted."""
        words = [] if _value is None else [_str_only(_value)]
        for key, value in _params.items():
            key = key.replace("_", "-")
            if value is not None:
                _str_only(value)
            words.append(_param_text(key, value))
        self._pairs.append((_str_only(_name), "; ".join(words)))
