"""HTTP state management: Set-Cookie output and Cookie header parsing.

A cookie collection (BaseCookie, SimpleCookie) maps cookie names to Morsel
objects; a Morsel carries one name, its value in program and in wire form,
and the attributes sent with it (Path, Domain, Max-Age and the rest).
"""

# Design.
# * The module reads top-down from the collections to what they use: the
#   attribute table, the collections, the reading of a Cookie header, the
#   wire coding of values and dates, and last the Morsel class.
# * A Morsel is a dict from lower-case attribute name to value; every
#   attribute is present from the start with "" meaning "not sent". The
#   cookie itself is one tuple (name, value, coded value) in the _cookie
#   slot, exposed as the read-only key, value and coded_value.
# * _WIRE_NAMES maps each attribute to the spelling written on the wire;
#   _SWITCHES are those written as a bare word when true.
# * Coding: a value made only of token characters goes out as it is;
#   anything else is wrapped in double quotes, with backslash escapes for
#   the quote and the backslash and three-digit octal escapes for control
#   and non-ASCII characters. _decoded() walks a quoted value once to undo
#   that.
# * Reading a Cookie header is two steps. _header_items() scans it into
#   (name, value or None) pairs and stops where the text cannot be read;
#   _header_entries() groups those into one entry per cookie, each with
#   the attributes that follow it, checking every name on the way. Only
#   when the whole header is sound does load() store anything, so a bad
#   header never leaves a half-loaded collection.

import re
import string
import time
import types

__all__ = ["CookieError", "BaseCookie", "SimpleCookie"]


class CookieError(Exception):
    """Raised for an invalid cookie name, attribute or value."""


# ---- attributes --------------------------------------------------------------

_WIRE_NAMES = {
    "expires": "expires",
    "path": "Path",
    "comment": "Comment",
    "domain": "Domain",
    "max-age": "Max-Age",
    "secure": "Secure",
    "httponly": "HttpOnly",
    "version": "Version",
    "samesite": "SameSite",
    "partitioned": "Partitioned",
}
_SWITCHES = frozenset(("secure", "httponly", "partitioned"))


def _attribute_name(name):
    lowered = name.lower()
    if lowered not in _WIRE_NAMES:
        raise CookieError("Invalid attribute %r" % (lowered,))
    return lowered


# ---- cookie collections ------------------------------------------------------

class BaseCookie(dict):
    """A dictionary of Morsels keyed by cookie name. value_encode and
    value_decode decide how values are written and read; here both leave
    the text as it is."""

    def __init__(self, input=None):
        if input:
            self.load(input)

    def _morsel_named(self, key):
        """The stored morsel for key, made and stored when there is none."""
        morsel = self.get(key)
        if morsel is None:
            morsel = Morsel()
            dict.__setitem__(self, key, morsel)
        return morsel

    def __setitem__(self, key, value):
        if isinstance(value, Morsel):
            dict.__setitem__(self, key, value)
            return
        real, coded = self.value_encode(value)
        _check_key(key)
        self._morsel_named(key).set(key, real, coded)

    def load(self, rawdata):
        """Add the cookies of a Cookie header string, or of a mapping from
        name to value. A header that cannot be read adds nothing."""
        if not isinstance(rawdata, str):
            for key, value in rawdata.items():
                self[key] = value
            return
        for key, real, coded, attributes in _header_entries(
                rawdata, self.value_decode):
            morsel = self._morsel_named(key)
            morsel.set(key, real, coded)
            for name, value in attributes:
                morsel[name] = value

    def _in_order(self):
        return [(key, self[key]) for key in sorted(self)]

    def output(self, attrs=None, header="Set-Cookie:", sep="\r\n"):
        """Every cookie as a header line, in name order, joined by sep."""
        return sep.join([m.output(attrs, header) for _, m in self._in_order()])

    def __str__(self):
        return self.output()

    def js_output(self, attrs=None):
        """The JavaScript snippets of every cookie, in name order."""
        return "".join([m.js_output(attrs) for _, m in self._in_order()])

    def __repr__(self):
        shown = ["%s=%r" % (key, m.value) for key, m in self._in_order()]
        return "<%s: %s>" % (type(self).__name__, " ".join(shown))

    def value_decode(self, val):
        """(program value, coded value) for a value read from a header."""
        return val, val

    def value_encode(self, val):
        """(program value, coded value) for a value a program assigns."""
        text = str(val)
        return text, text


class SimpleCookie(BaseCookie):
    """Cookies whose values are strings, quoted on the wire when they are
    not plain tokens."""

    def value_decode(self, val):
        return _decoded(val), val

    def value_encode(self, val):
        text = str(val)
        return text, _encoded(text)


# ---- reading a Cookie header ---------------------------------------------------

# Names are printable ASCII but for the double quote, the semicolon, the
# backslash and square brackets; unquoted values may also hold brackets.
_NAME_CLASS = r"!#-:<-Z^-~"
_HEADER_ITEM = re.compile(
    r"\s*(?P<name>[%(name)s]+?)"
    r"(?:\s*=\s*(?P<value>"
    r'"(?:[^"\\]|\\.)*"'
    r"|[A-Za-z]{3},\s\d{1,2}[\s-][A-Za-z]{3}[\s-]\d{2,4}\s\d{1,2}:\d\d:\d\d\sGMT"
    r"|[%(name)s\[\]]*"
    r"))?"
    r"(?:\s*;|\s*$|\s+)" % {"name": _NAME_CLASS}, re.ASCII)
# The three value forms are tried in turn: a quoted string, an HTTP date
# (whose comma and spaces a plain value could not hold), a plain value.


def _header_items(text):
    """(name, value or None) for each part of a Cookie header, as far as
    the text can be read."""
    items = []
    at = 0
    while at < len(text):
        found = _HEADER_ITEM.match(text, at)
        if found is None:
            break
        items.append(found.group("name", "value"))
        at = found.end()
    return items


def _header_entries(text, decode):
    """[(key, value, coded value, [(attribute, value), ...]), ...] for the
    cookies of a header, or [] when the header is refused. A $-name
    ($Path, $Domain) qualifies the cookie before it and is stored as
    written; leading ones ($Version) have nothing to qualify."""
    entries = []
    for name, value in _header_items(text):
        lowered = name.lower()
        if lowered in _WIRE_NAMES:
            if not entries:
                return []
            if value is not None:
                value = _decoded(value)
            elif lowered in _SWITCHES:
                value = True
            else:
                return []
            entries[-1][3].append((lowered, value))
        elif name.startswith("$"):
            if entries:
                entries[-1][3].append((_attribute_name(name[1:]), value))
        elif value is None:
            return []
        else:
            _check_key(name)
            real, coded = decode(value)
            entries.append((name, real, coded, []))
    return entries


# ---- coding values for the wire ----------------------------------------------

_TOKEN = frozenset(string.ascii_letters + string.digits + "!#$%&'*+-.^_`|~:")


def _is_token(text):
    return bool(text) and _TOKEN.issuperset(text)


def _check_key(key):
    """Refuse a cookie name that is an attribute name or not a token."""
    if key.lower() in _WIRE_NAMES:
        raise CookieError("Attempt to set a reserved key %r" % (key,))
    if not _is_token(key):
        raise CookieError("Illegal key %r" % (key,))


_ESCAPES = {code: "\\%03o" % code
            for code in range(0x100) if code < 0x20 or code >= 0x7F}
_ESCAPES[ord("\\")] = "\\\\"
_ESCAPES[ord('"')] = '\\"'


def _encoded(text):
    """text as it goes on the wire: unchanged when it is a token."""
    if _is_token(text):
        return text
    return '"%s"' % text.translate(_ESCAPES)


_OCTAL = frozenset("01234567")


def _decoded(text):
    """Undo _encoded: drop the surrounding quotes and resolve escapes. Text
    that is not quoted comes back as it is."""
    if len(text) < 2 or not (text[0] == text[-1] == '"'):
        return text
    body = text[1:-1]
    pieces = []
    done = 0
    slash = body.find("\\")
    while slash != -1:
        pieces.append(body[done:slash])
        digits = body[slash + 1:slash + 4]
        if (len(digits) == 3 and digits[0] in "0123"
                and _OCTAL.issuperset(digits)):
            pieces.append(chr(int(digits, 8)))
            done = slash + 4
        elif slash + 1 < len(body):
            pieces.append(body[slash + 1])
            done = slash + 2
        else:
            break               # a lone backslash at the end stays
        slash = body.find("\\", done)
    pieces.append(body[done:])
    return "".join(pieces)


_DAY_NAMES = "Mon Tue Wed Thu Fri Sat Sun".split()
_MONTH_NAMES = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()


def _http_date(seconds_from_now=0):
    """An HTTP date (in GMT) the given number of seconds from now. The
    calendar is worked out here so that far dates do not depend on the
    range of the host's time_t."""
    days, clock = divmod(int(time.time() + seconds_from_now), 86400)
    weekday = (days + 3) % 7            # 1970-01-01 was a Thursday
    # Civil date from a day count that starts on 0000-03-01.
    cycle, day_in_cycle = divmod(days + 719468, 146097)
    years = (day_in_cycle - day_in_cycle // 1460 + day_in_cycle // 36524
             - day_in_cycle // 146096) // 365
    yday = day_in_cycle - (365 * years + years // 4 - years // 100)
    mp = (5 * yday + 2) // 153
    mday = yday - (153 * mp + 2) // 5 + 1
    month = mp + 3 if mp < 10 else mp - 9
    year = years + cycle * 400 + (month <= 2)
    hour, rest = divmod(clock, 3600)
    return "%s, %02d %s %04d %02d:%02d:%02d GMT" % (
        _DAY_NAMES[weekday], mday, _MONTH_NAMES[month - 1], year,
        hour, rest // 60, rest % 60)



# ---- Morsel ------------------------------------------------------------------

class Morsel(dict):
    """One cookie: its name, value and coded value, and its attributes as
    a dictionary with case-insensitive keys."""

    def __init__(self):
        dict.__init__(self, dict.fromkeys(_WIRE_NAMES, ""))
        self._cookie = (None, None, None)

    __class_getitem__ = classmethod(types.GenericAlias)

    key = property(lambda self: self._cookie[0])
    value = property(lambda self: self._cookie[1])
    coded_value = property(lambda self: self._cookie[2])

    def set(self, key, val, coded_val):
        """Give the morsel its name, value and coded value."""
        _check_key(key)
        self._cookie = (key, val, coded_val)

    def isReservedKey(self, K):
        return K.lower() in _WIRE_NAMES

    def __setitem__(self, K, V):
        dict.__setitem__(self, _attribute_name(K), V)

    def setdefault(self, key, val=None):
        return dict.setdefault(self, _attribute_name(key), val)

    def update(self, values):
        given = dict(values)
        # Every name is checked before any attribute changes.
        names = [_attribute_name(name) for name in given]
        dict.update(self, zip(names, given.values()))

    def copy(self):
        twin = Morsel()
        for name in self:
            dict.__setitem__(twin, name, dict.__getitem__(self, name))
        twin._cookie = self._cookie
        return twin

    def __eq__(self, morsel):
        if isinstance(morsel, Morsel):
            return self._cookie == morsel._cookie and dict.__eq__(self, morsel)
        return NotImplemented

    def __ne__(self, morsel):
        same = self.__eq__(morsel)
        return same if same is NotImplemented else not same

    __hash__ = None

    def OutputString(self, attrs=None):
        """The cookie and its set attributes, "; "-separated, without a
        header name. attrs, when given, lists the attributes to include."""
        parts = ["%s=%s" % (self.key, self.coded_value)]
        for name in sorted(self):
            value = self[name]
            if value == "" or (attrs is not None and name not in attrs):
                continue
            shown = _WIRE_NAMES[name]
            if name in _SWITCHES:
                if value:
                    parts.append(shown)
                continue
            if isinstance(value, int):
                if name == "expires":
                    value = _http_date(value)
                elif name == "max-age":
                    value = "%d" % value
            elif name == "comment" and isinstance(value, str):
                value = _encoded(value)
            parts.append("%s=%s" % (shown, value))
        return "; ".join(parts)

    def output(self, attrs=None, header="Set-Cookie:"):
        """The morsel as one Set-Cookie header line."""
        return "%s %s" % (header, self.OutputString(attrs))

    def __str__(self):
        return self.output()

    def __repr__(self):
        return "<%s: %s>" % (type(self).__name__, self.OutputString())

    def js_output(self, attrs=None):
        """A JavaScript snippet that sets the cookie in a browser."""
        text = self.OutputString(attrs).replace('"', r'\"')
        return """
        <script type="text/javascript">
        <!-- begin hiding
        document.cookie = "%s";
        // end hiding -->
        </script>
        """ % (text,)

    # Pickling keeps the attributes as dict items and the cookie as state.
    def __reduce__(self):
        return (Morsel, (), self.__getstate__(), None, iter(self.items()))

    def __getstate__(self):
        key, value, coded = self._cookie
        return {"key": key, "value": value, "coded_value": coded}

    def __setstate__(self, state):
        self._cookie = (state["key"], state["value"], state["coded_value"])
