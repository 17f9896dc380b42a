"""HTTP state management: Set-Cookie output and Cookie header parsing.

A cookie collection (BaseCookie, SimpleCookie) maps cookie names to Morsel
objects; a Morsel carries one name, its value in program and in wire form,
and the attributes sent with it (Path, Domain, Max-Age and the rest).
"""

# Design.
# * A Morsel is a dict from lower-case attribute name to value; every
#   attribute is present from the start with "" meaning "not sent". The
#   cookie itself lives in three read-only slots (_name, _real, _wire)
#   exposed as key, value and coded_value.
# * _WIRE_NAMES maps each attribute to the spelling written on the wire;
#   _SWITCHES are those written as a bare word when true.
# * Quoting: _wire_form() leaves a value made of token characters alone and
#   otherwise wraps it in double quotes with backslash and octal escapes;
#   _program_form() undoes that.
# * Parsing a Cookie header is two steps: _pairs() cuts the text into
#   (name, value-or-None) with one compiled pattern, and _plan() turns those
#   into actions, refusing the whole header if one part makes no sense, so a
#   bad header never leaves a half-loaded collection.

import re
import string
import time
import types

__all__ = ["CookieError", "BaseCookie", "SimpleCookie"]


class CookieError(Exception):
    """Raised for an invalid cookie name, attribute or value."""


# ---- quoting ---------------------------------------------------------------

# Characters a cookie name may hold, and those a value may hold unquoted.
_TOKEN_CHARS = string.ascii_letters + string.digits + "!#$%&'*+-.^_`|~:"
_is_token = re.compile("[%s]+" % re.escape(_TOKEN_CHARS)).fullmatch

# Escapes used inside a quoted value: quote and backslash by a backslash, control
# characters and everything from DEL to U+00FF as three octal digits.
_ESCAPES = {ord('"'): '\\"', ord("\\"): "\\\\"}
for _code in (*range(0x20), *range(0x7F, 0x100)):
    _ESCAPES[_code] = "\\%03o" % _code
del _code


def _wire_form(text):
    """The value as it goes on the wire: unchanged when it is a token."""
    if text is None or _is_token(text):
        return text
    return '"' + text.translate(_ESCAPES) + '"'


_ESCAPED = re.compile(r"\\(?:([0-3][0-7][0-7])|(.))", re.S)


def _unescape(match):
    octal = match.group(1)
    return chr(int(octal, 8)) if octal else match.group(2)


def _program_form(text):
    """Undo _wire_form: strip surrounding quotes and resolve escapes."""
    if text is None or len(text) < 2 or text[0] != '"' or text[-1] != '"':
        return text
    inner = text[1:-1]
    if "\\" not in inner:
        return inner
    return _ESCAPED.sub(_unescape, inner)


_DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
_MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun",
           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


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
        _DAYS[weekday], mday, _MONTHS[month - 1], year,
        hour, rest // 60, rest % 60)


# ---- Morsel ----------------------------------------------------------------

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


class Morsel(dict):
    """One cookie: its name, value and coded value, and its attributes as
    a dictionary with case-insensitive keys."""

    def __init__(self):
        self._name = self._real = self._wire = None
        for name in _WIRE_NAMES:
            dict.__setitem__(self, name, "")

    __class_getitem__ = classmethod(types.GenericAlias)

    key = property(lambda self: self._name)
    value = property(lambda self: self._real)
    coded_value = property(lambda self: self._wire)

    def __setitem__(self, K, V):
        dict.__setitem__(self, _attribute_name(K), V)

    def setdefault(self, key, val=None):
        return dict.setdefault(self, _attribute_name(key), val)

    def update(self, values):
        checked = {_attribute_name(name): value
                   for name, value in dict(values).items()}
        dict.update(self, checked)

    def isReservedKey(self, K):
        return K.lower() in _WIRE_NAMES

    def set(self, key, val, coded_val):
        """Give the morsel its name, value and coded value."""
        if key.lower() in _WIRE_NAMES:
            raise CookieError("Attempt to set a reserved key %r" % (key,))
        if not _is_token(key):
            raise CookieError("Illegal key %r" % (key,))
        self._name, self._real, self._wire = key, val, coded_val

    def __eq__(self, morsel):
        if not isinstance(morsel, Morsel):
            return NotImplemented
        return (dict.__eq__(self, morsel)
                and self._name == morsel._name
                and self._real == morsel._real
                and self._wire == morsel._wire)

    __ne__ = object.__ne__
    __hash__ = None

    def copy(self):
        twin = Morsel()
        dict.update(twin, self)
        twin._name, twin._real, twin._wire = self._name, self._real, self._wire
        return twin

    def __getstate__(self):
        return {"key": self._name, "value": self._real,
                "coded_value": self._wire}

    def __setstate__(self, state):
        self._name = state["key"]
        self._real = state["value"]
        self._wire = state["coded_value"]

    def __reduce__(self):
        return (Morsel, (), self.__getstate__(), None, iter(self.items()))

    def output(self, attrs=None, header="Set-Cookie:"):
        """The morsel as one Set-Cookie header line."""
        return "%s %s" % (header, self.OutputString(attrs))

    __str__ = output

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

    def OutputString(self, attrs=None):
        """The cookie and its set attributes, "; "-separated, without a
        header name. attrs, when given, lists the attributes to include."""
        parts = ["%s=%s" % (self._name, self._wire)]
        for name in sorted(dict.keys(self)):
            value = dict.__getitem__(self, name)
            if value == "" or (attrs is not None and name not in attrs):
                continue
            shown = _WIRE_NAMES[name]
            if name in _SWITCHES:
                if value:
                    parts.append(shown)
            elif name == "expires" and isinstance(value, int):
                parts.append("%s=%s" % (shown, _http_date(value)))
            elif name == "max-age" and isinstance(value, int):
                parts.append("%s=%d" % (shown, value))
            elif name == "comment" and isinstance(value, str):
                parts.append("%s=%s" % (shown, _wire_form(value)))
            else:
                parts.append("%s=%s" % (shown, value))
        return "; ".join(parts)


# ---- parsing a Cookie header ----------------------------------------------

# Names may hold these characters; unquoted values also brackets.
_NAME_SET = r"\w!#%&'~`><@,:/$*+\-.^|)(?}{="
_VALUE_SET = _NAME_SET + r"\[\]"
_PAIR = re.compile(
    r"\s*(?P<name>[" + _NAME_SET + r"]+?)"
    r"(?:\s*=\s*(?P<value>"
    r'"(?:[^\\"]|\\.)*"'                      # a quoted string
    r"|\w{3},\s[\w\s-]{9,11}\s[\d:]{8}\sGMT"  # an expires date
    r"|[" + _VALUE_SET + r"]*"                # a bare word, maybe empty
    r"))?\s*(?:\s+|;|$)")


def _pairs(text):
    """(name, value or None) for each part of a Cookie header, as far as
    the text can be read."""
    at, end = 0, len(text)
    while at < end:
        found = _PAIR.match(text, at)
        if found is None:
            return
        at = found.end()
        yield found.group("name"), found.group("value")


def _plan(text, decode):
    """The list of actions a header asks for: ("cookie", name, value, coded)
    or ("attr", name, value). None when the header is refused."""
    actions = []
    have_cookie = False
    for name, value in _pairs(text):
        if name[0] == "$":
            # $Path and the like qualify the cookie before them; a leading
            # one ($Version) has nothing to qualify.
            if have_cookie:
                # An unknown one is an error, raised before anything is
                # stored.
                actions.append(("attr", _attribute_name(name[1:]), value))
        elif name.lower() in _WIRE_NAMES:
            if not have_cookie:
                return None
            if value is None:
                if name.lower() not in _SWITCHES:
                    return None
                actions.append(("attr", name, True))
            else:
                actions.append(("attr", name, _program_form(value)))
        elif value is None:
            return None
        else:
            real, coded = decode(value)
            actions.append(("cookie", name, real, coded))
            have_cookie = True
    return actions


# ---- cookie collections ----------------------------------------------------

class BaseCookie(dict):
    """A dictionary of Morsels keyed by cookie name. value_encode and
    value_decode decide how values are written and read; here both leave
    the text as it is."""

    def value_decode(self, val):
        """(program value, coded value) for a value read from a header."""
        return val, val

    def value_encode(self, val):
        """(program value, coded value) for a value a program assigns."""
        text = str(val)
        return text, text

    def __init__(self, input=None):
        if input:
            self.load(input)

    def _store(self, key, real, coded):
        morsel = self.get(key)
        if morsel is None:
            morsel = Morsel()
        morsel.set(key, real, coded)
        dict.__setitem__(self, key, morsel)

    def __setitem__(self, key, value):
        if isinstance(value, Morsel):
            dict.__setitem__(self, key, value)
        else:
            real, coded = self.value_encode(value)
            self._store(key, real, coded)

    def output(self, attrs=None, header="Set-Cookie:", sep="\r\n"):
        """Every cookie as a header line, in name order, joined by sep."""
        return sep.join(morsel.output(attrs, header)
                        for _, morsel in sorted(self.items()))

    __str__ = output

    def __repr__(self):
        shown = " ".join("%s=%r" % (key, morsel.value)
                         for key, morsel in sorted(self.items()))
        return "<%s: %s>" % (type(self).__name__, shown)

    def js_output(self, attrs=None):
        """The JavaScript snippets of every cookie, in name order."""
        return "".join(morsel.js_output(attrs)
                       for _, morsel in sorted(self.items()))

    def load(self, rawdata):
        """Add the cookies of a Cookie header string, or of a mapping from
        name to value. A header that cannot be read adds nothing."""
        if isinstance(rawdata, str):
            actions = _plan(rawdata, self.value_decode)
            if not actions:
                return
            current = None
            for action in actions:
                if action[0] == "cookie":
                    _, name, real, coded = action
                    self._store(name, real, coded)
                    current = dict.__getitem__(self, name)
                else:
                    current[action[1]] = action[2]
        else:
            for key, value in rawdata.items():
                self[key] = value


class SimpleCookie(BaseCookie):
    """Cookies whose values are strings, quoted on the wire when they are
    not plain tokens."""

    def value_decode(self, val):
        return _program_form(val), val

    def value_encode(self, val):
        text = str(val)
        return text, _wire_form(text)
