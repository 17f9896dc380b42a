"""HTTP state management: Set-Cookie output and Cookie header parsing.

A cookie collection (BaseCookie, SimpleCookie) maps cookie names to Morsel
objects; a Morsel carries one name, its value in program and in wire form,
and the attributes sent with it (Path, Domain, Max-Age and the rest).
"""

# Design.
# * The module reads top-down: the attribute table, the two collections,
#   the Morsel they hold, and then the helpers in the order those classes
#   lean on them: names and values on the wire (used by all three), the
#   expiry date (used by Morsel) and the reading of a Cookie header (used
#   by load()).
# * A Morsel is a dict from lower-case attribute name to value; every
#   attribute is present from the start with "" meaning "not sent". The
#   cookie itself is one tuple (name, value, coded value) in the _cookie
#   slot, exposed as the read-only key, value and coded_value.
# * _WIRE_NAMES maps each attribute to the spelling written on the wire;
#   _SWITCHES are those written as a bare word when true.
# * Wire form of a value: a token goes out bare; anything else goes in
#   double quotes, where the quote and the backslash take a backslash and
#   the other characters below U+0100 that may not stand there take a
#   backslash and three octal digits. Writing is one regular-expression
#   substitution; reading walks the quoted text from one backslash to the
#   next and decodes what stands after each.
# * Reading a Cookie header is two steps. _header_items() is a scanner
#   that cuts the text into (name, value or None) pairs and stops where it
#   cannot read on; _header_entries() groups those into one entry per
#   cookie, each with the attributes that follow it, checking every name
#   on the way. Only when the whole header is sound does load() store
#   anything, so a bad header never leaves a half-loaded collection.

import re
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
        return _plain_value(val), val

    def value_encode(self, val):
        text = str(val)
        return text, _wire_value(text)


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

    def set(self, key, value, coded_value):
        """Give the morsel its name, value and coded value."""
        _check_key(key)
        self._cookie = (key, value, coded_value)

    def isReservedKey(self, K):
        return K.lower() in _WIRE_NAMES

    def __setitem__(self, name, value):
        dict.__setitem__(self, _attribute_name(name), value)

    def setdefault(self, key, value=None):
        return dict.setdefault(self, _attribute_name(key), value)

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

    def __eq__(self, other):
        if isinstance(other, Morsel):
            return self._cookie == other._cookie and dict.__eq__(self, other)
        return NotImplemented

    def __ne__(self, other):
        same = self.__eq__(other)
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
                    value = _expiry_text(value)
                elif name == "max-age":
                    value = "%d" % value
            elif name == "comment" and isinstance(value, str):
                value = _wire_value(value)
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


# ---- names and values on the wire --------------------------------------------

# A token (a cookie name, or a value that needs no quotes) is made of ASCII
# letters and digits and these marks.
_TOKEN_MARKS = "!#$%&'*+-.:^_`|~"
_TOKEN = frozenset(ch for ch in map(chr, range(0x21, 0x7F))
                   if ch.isalnum() or ch in _TOKEN_MARKS)


def _is_token(text):
    return bool(text) and _TOKEN.issuperset(text)


def _check_key(key):
    """Refuse a cookie name that is an attribute name or not a token."""
    if key.lower() in _WIRE_NAMES:
        raise CookieError("Attempt to set a reserved key %r" % (key,))
    if not _is_token(key):
        raise CookieError("Illegal key %r" % (key,))


# Inside the quotes every printable ASCII character may stand as it is but
# the double quote, the comma, the semicolon and the backslash; those and
# the control characters and U+007F-U+00FF are escaped. Characters from
# U+0100 on are left alone.
_MUST_ESCAPE = re.compile(r'[\x00-\x1f\x7f-\xff",;\\]')


def _escape_char(found):
    ch = found.group()
    if ch == '"' or ch == "\\":
        return "\\" + ch
    return "\\" + format(ord(ch), "03o")


def _wire_value(text):
    """The wire form of a cookie value (see the design notes above)."""
    escaped = _MUST_ESCAPE.sub(_escape_char, text)   # a token has no escapes
    return escaped if _is_token(text) else '"' + escaped + '"'


_OCTAL_DIGITS = frozenset("01234567")


def _plain_value(text):
    """A value read from a header, without its quotes and escapes. Text
    that is not quoted comes back as it is, and so does a backslash at
    the very end."""
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        return text
    body = text[1:-1]
    parts = []
    done = 0
    # Each backslash is looked at together with what follows it: three
    # octal digits, the first of them 0-3, give one character by its code;
    # otherwise the next character stands for itself.
    while True:
        mark = body.find("\\", done)
        if mark < 0 or mark + 1 == len(body):
            parts.append(body[done:])
            return "".join(parts)
        parts.append(body[done:mark])
        code = body[mark + 1:mark + 4]
        if code[0] in "0123" and _span(code, 0, _OCTAL_DIGITS) == 3:
            parts.append(chr(int(code, 8)))
            done = mark + 4
        else:
            parts.append(code[0])
            done = mark + 2


# ---- the expiry date ---------------------------------------------------------

_WEEKDAY_ABBREVIATIONS = "MonTueWedThuFriSatSun"
_MONTH_ABBREVIATIONS = "JanFebMarAprMayJunJulAugSepOctNovDec"


def _civil_date(days):
    """(year, month, day) of the day that many days after 1970-01-01, by
    arithmetic on 400-year cycles counted from 0000-03-01, so that far
    dates do not depend on the range of the host's time_t."""
    cycle, day_in_cycle = divmod(days + 719468, 146097)
    years = (day_in_cycle - day_in_cycle // 1460 + day_in_cycle // 36524
             - day_in_cycle // 146096) // 365
    yday = day_in_cycle - (365 * years + years // 4 - years // 100)
    month_from_march = (5 * yday + 2) // 153
    mday = yday - (153 * month_from_march + 2) // 5 + 1
    month = (month_from_march + 2) % 12 + 1
    return years + cycle * 400 + (month <= 2), month, mday


def _expiry_text(seconds_from_now=0):
    """The HTTP date (in GMT) the given number of seconds from now."""
    days, clock = divmod(int(time.time() + seconds_from_now), 86400)
    year, month, mday = _civil_date(days)
    weekday = (days + 3) % 7            # 1970-01-01 was a Thursday
    minutes, second = divmod(clock, 60)
    hour, minute = divmod(minutes, 60)
    return "%s, %02d %s %04d %02d:%02d:%02d GMT" % (
        _WEEKDAY_ABBREVIATIONS[3 * weekday:3 * weekday + 3], mday,
        _MONTH_ABBREVIATIONS[3 * month - 3:3 * month], year,
        hour, minute, second)


# ---- reading a Cookie header ---------------------------------------------------
#
# A header is a run of items "name", or "name = value", each ended by a
# ';', by blanks or by the end of the text. Names are printable ASCII but
# for '"', ';', '\' and the square brackets. A value is one of, tried in
# this order: a double-quoted string with backslash escapes, an HTTP date
# (which holds a comma and blanks), or a bare run of name characters and
# brackets, possibly empty. When a form is followed by anything but an
# item end, the next form is tried. A name may hold '=': it is cut at the
# first '=' after which a value can be read, and otherwise runs on.

_BLANKS = " \t\n\r\f\v"
_NAME_CHARS = frozenset(map(chr, range(0x21, 0x7F))) - frozenset('";[\\]')
_BARE_VALUE_CHARS = _NAME_CHARS | frozenset("[]")

# An HTTP date as a series of steps: (allowed characters, fewest, most).
# Each run of digits is followed by a step that takes no digit, so taking
# as many as allowed is never wrong.
_ASCII_LETTERS = frozenset(map(chr, [*range(0x41, 0x5B), *range(0x61, 0x7B)]))
_DIGITS = frozenset("0123456789")
_BLANK = frozenset(_BLANKS)
_DATE_STEPS = (
    (_ASCII_LETTERS, 3, 3), (",", 1, 1), (_BLANK, 1, 1),        # "Wed, "
    (_DIGITS, 1, 2), (_BLANK | {"-"}, 1, 1),                    # "09 "
    (_ASCII_LETTERS, 3, 3), (_BLANK | {"-"}, 1, 1),             # "Jun "
    (_DIGITS, 2, 4), (_BLANK, 1, 1),                            # "2021 "
    (_DIGITS, 1, 2), (":", 1, 1), (_DIGITS, 2, 2),              # "10:18"
    (":", 1, 1), (_DIGITS, 2, 2), (_BLANK, 1, 1),               # ":14 "
    ("G", 1, 1), ("M", 1, 1), ("T", 1, 1),
)


def _span(text, at, chars, most=None):
    """Where a run of characters from chars that starts at `at` ends."""
    limit = len(text) if most is None else min(len(text), at + most)
    while at < limit and text[at] in chars:
        at += 1
    return at


def _date_end(text, at):
    for chars, fewest, most in _DATE_STEPS:
        stop = _span(text, at, chars, most)
        if stop - at < fewest:
            return None
        at = stop
    return at


def _quoted_end(text, at):
    if not text.startswith('"', at):
        return None
    at += 1
    while at < len(text):
        ch = text[at]
        if ch == '"':
            return at + 1
        if ch == "\\":
            # An escape takes any character but a line break.
            if text[at + 1:at + 2] in ("", "\n"):
                return None
            at += 2
        else:
            at += 1
    return None


def _item_end(text, at):
    """Where the next item starts, when an item may end at `at`: past
    blanks and a ';', or past the blanks alone (there must be some unless
    the text ends). None when the text goes straight on."""
    past = _span(text, at, _BLANK)
    if past < len(text) and text[past] == ";":
        return past + 1
    if past == len(text) or past > at:
        return past
    return None


def _value_after(text, at):
    """(value, next item) for "= value" read from `at`, or None."""
    equals = _span(text, at, _BLANK)
    if not text.startswith("=", equals):
        return None
    start = _span(text, equals + 1, _BLANK)
    for end in (_quoted_end(text, start), _date_end(text, start),
                _span(text, start, _BARE_VALUE_CHARS)):
        if end is not None:
            following = _item_end(text, end)
            if following is not None:
                return text[start:end], following
    if start > equals + 1:
        # Nothing readable after the blanks: the blanks end the item with
        # an empty value, and reading goes on from what follows them.
        return "", start
    return None


def _header_items(text):
    """(name, value or None) for each item of a Cookie header, as far as
    the text can be read."""
    at = 0
    while at < len(text):
        start = _span(text, at, _BLANK)
        run = _span(text, start, _NAME_CHARS)
        for cut in range(start + 1, run + 1):
            if cut < run and text[cut] != "=":
                continue
            read = _value_after(text, cut)
            if read is not None:
                yield text[start:cut], read[0]
                at = read[1]
                break
            following = _item_end(text, cut)
            if following is not None:
                yield text[start:cut], None
                at = following
                break
        else:
            return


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
                value = _plain_value(value)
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

