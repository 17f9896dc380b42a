"""Helpers for addresses, dates, message ids and RFC 2231 parameters."""

# Addresses: _lex cuts header text into tokens (atoms, quoted strings,
# comments, domain literals and single special characters); _pairs walks
# the tokens once, splitting them at top-level commas and group markers,
# and turns each address into a (display name, addr-spec) pair.
# Dates: _read_date turns the RFC 5322 date forms (and common variations)
# into a _When record; the public parsers and mktime_tz are thin views of
# that record.
# RFC 2231: decode_params notes, for each split or extended parameter, where
# its pieces stand in the input; once the input is read, each parameter's
# pieces are put in order and _join_pieces builds the value from them.

import datetime
import time
import re

__all__ = ["collapse_rfc2231_value", "decode_params", "decode_rfc2231",
           "encode_rfc2231", "formataddr", "formatdate", "format_datetime",
           "getaddresses", "make_msgid", "mktime_tz", "parseaddr",
           "parsedate", "parsedate_tz", "parsedate_to_datetime", "quote",
           "unquote", "localtime"]

# ---- quoting -----------------------------------------------------------------

def quote(str):
    """Backslash-escape backslashes and double quotes in *str*."""
    return str.replace("\\", "\\\\").replace('"', '\\"')


def unquote(str):
    """Remove one level of double quotes (undoing backslash escapes) or of
    angle brackets around *str*."""
    if len(str) > 1:
        if str[0] == '"' and str[-1] == '"':
            return re.sub(r"\\(.)", r"\1", str[1:-1])
        if str[0] == "<" and str[-1] == ">":
            return str[1:-1]
    return str

# ---- addresses ---------------------------------------------------------------

# What a character outside an atom stands for: a blank between tokens, the
# start of a bracketed construct, or a token of its own.  Any character in
# this table also ends an atom.
_LEX_ROLE = dict.fromkeys(" \t\r\n", "blank")
_LEX_ROLE.update({'"': "quoted", "(": "comment", "[": "literal"})
_LEX_ROLE.update(dict.fromkeys("<>)]:;@,.", "single"))

# The construct each opener starts: (closer, whether it nests).
_BRACKETS = {"quoted": ('"', False), "comment": (")", True),
             "literal": ("]", False)}


class _Unbalanced(Exception):
    pass


def _closing(text, pos, opener, closer, nests):
    """Index just after the delimiter that closes the construct whose
    opener is at *pos*, and its content with escapes removed."""
    depth = 1
    out = []
    i = pos + 1
    n = len(text)
    while i < n:
        ch = text[i]
        if ch == "\\" and i + 1 < n:
            out.append(text[i + 1])
            i += 2
            continue
        if nests and ch == opener:
            depth += 1
        elif ch == closer:
            depth -= 1
            if depth == 0:
                return i + 1, "".join(out)
        out.append(ch)
        i += 1
    raise _Unbalanced


def _lex(text):
    toks = []
    i = 0
    n = len(text)
    while i < n:
        ch = text[i]
        role = _LEX_ROLE.get(ch)
        if role is None:
            start = i
            while i < n and text[i] not in _LEX_ROLE:
                i += 1
            toks.append(("atom", text[start:i]))
        elif role == "blank":
            i += 1
        elif role == "single":
            toks.append((ch, ch))
            i += 1
        else:
            closer, nests = _BRACKETS[role]
            i, body = _closing(text, i, ch, closer, nests)
            if role == "literal":
                body = "[" + body + "]"
            toks.append((role, body))
    return toks


def _addr_text(toks):
    """The addr-spec written by the tokens (comments left out)."""
    out = []
    for kind, val in toks:
        if kind == "comment":
            continue
        if kind == "quoted":
            out.append('"%s"' % quote(val))
        else:
            out.append(val)
    return "".join(out)


def _phrase(toks):
    words = [val for kind, val in toks if kind in ("atom", "quoted", ".")]
    text = " ".join(words)
    return text.replace(" . ", ".")


def _one_address(toks):
    """(name, addr) for the tokens of one mailbox; None when they do not
    make one."""
    kinds = [k for k, _ in toks]
    if "<" in kinds:
        start = kinds.index("<")
        if ">" not in kinds[start:]:
            return None
        end = start + kinds[start:].index(">")
        inner = toks[start + 1:end]
        if [k for k, _ in toks[end + 1:] if k != "comment"]:
            return None
        # Drop an obsolete source route (@a,@b:) in front of the address.
        ik = [k for k, _ in inner]
        if ":" in ik and ik[:1] == ["@"]:
            inner = inner[ik.index(":") + 1:]
        name = _phrase(toks[:start])
        if not name:
            for k, v in toks[:start]:
                if k == "comment":
                    name = v
        return name, _addr_text(inner)
    body = [t for t in toks if t[0] != "comment"]
    if not body:
        return None
    words = [k for k, _ in body]
    for a, b in zip(words, words[1:]):
        if a in ("atom", "quoted") and b in ("atom", "quoted"):
            return None
    name = ""
    for k, v in toks:
        if k == "comment":
            name = v
            break
    return name, _addr_text(body)


def _pairs(text, strict):
    """Every (name, addr) pair of an address list; a piece that is not an
    address gives ('', '') in strict mode and is skipped otherwise."""
    try:
        toks = _lex(text)
    except _Unbalanced:
        return None
    result = []
    piece = []
    depth = 0

    def flush():
        if not piece:
            return
        got = _one_address(piece)
        if got is None:
            if strict:
                result.append(("", ""))
        else:
            result.append(got)
        piece.clear()

    angle = False
    for tok in toks:
        kind = tok[0]
        if kind == "<":
            angle = True
        elif kind == ">":
            angle = False
        if angle:
            piece.append(tok)
        elif kind == ",":
            flush()
        elif kind == ":" and depth == 0:
            piece.clear()       # group display name
            depth = 1
        elif kind == ";" and depth:
            flush()
            depth = 0
        else:
            piece.append(tok)
    flush()
    return result


def getaddresses(fieldvalues, *, strict=True):
    """All (realname, email) pairs of the address header values
    *fieldvalues*; in strict mode a malformed address gives ('', '')."""
    pairs = _pairs(", ".join(str(v) for v in fieldvalues), strict)
    return [("", "")] if pairs is None else pairs


def parseaddr(addr, *, strict=True):
    """(realname, email) of the single address in the header value
    *addr*; ('', '') when it holds none (in strict mode, also when it
    holds several)."""
    pairs = _pairs(str(addr), strict) or []
    if len(pairs) == 1 or (pairs and not strict):
        return pairs[0]
    return ("", "")


# RFC 5322 "specials": a display name holding any of them must be quoted.
_SPECIALS = frozenset('()<>[]:;@\\,."')


def _ascii_only(text):
    """Raise the usual UnicodeEncodeError when *text* is not ASCII."""
    if not text.isascii():
        at = next(i for i, ch in enumerate(text) if ord(ch) > 127)
        raise UnicodeEncodeError("ascii", text, at, at + 1,
                                 "ordinal not in range(128)")


def formataddr(pair, charset="utf-8"):
    """"name <addr>" for the pair (name, addr); a non-ASCII name becomes an
    encoded word in *charset* (a name or a Charset), a name with special
    characters is quoted.  The address itself must be ASCII."""
    name, address = pair
    _ascii_only(address)
    if not name:
        return address
    if not name.isascii():
        encoder = getattr(charset, "header_encode", None)
        if encoder is None:
            from email.charset import Charset
            encoder = Charset(charset).header_encode
        shown = encoder(name)
    elif _SPECIALS.intersection(name):
        shown = '"' + quote(name) + '"'
    else:
        shown = name
    return f"{shown} <{address}>"

# ---- dates -------------------------------------------------------------------

_DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
_MONTHS = ("jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep",
           "oct", "nov", "dec")

# Named zones, as minutes east of UTC: the universal names, then the North
# American standard/daylight pairs (RFC 5322 section 4.3).
_ZONE_MINUTES = dict.fromkeys(("GMT", "UTC", "UT", "Z"), 0)
for _letter, _hours_west in (("P", 8), ("M", 7), ("C", 6), ("E", 5)):
    _ZONE_MINUTES[_letter + "ST"] = -60 * _hours_west
    _ZONE_MINUTES[_letter + "DT"] = -60 * (_hours_west - 1)
del _letter, _hours_west


class _When:
    """A date read from header text: calendar fields, and the zone as
    seconds east of UTC (None when the text names no usable zone or says
    -0000, i.e. local time is unknown)."""

    __slots__ = ("year", "month", "day", "hour", "minute", "second",
                 "offset")

    def __init__(self, year, month, day, hour, minute, second, offset):
        self.year, self.month, self.day = year, month, day
        self.hour, self.minute, self.second = hour, minute, second
        self.offset = offset

    def struct_fields(self):
        """The nine time.struct_time items (weekday and yearday are not
        worked out: 0 and 1; DST unknown: -1)."""
        return (self.year, self.month, self.day, self.hour, self.minute,
                self.second, 0, 1, -1)

    def to_datetime(self):
        zone = None
        if self.offset is not None:
            zone = datetime.timezone(datetime.timedelta(seconds=self.offset))
        return datetime.datetime(self.year, self.month, self.day, self.hour,
                                 self.minute, self.second, tzinfo=zone)


def _month_number(word):
    """1-12 for a month name or abbreviation (case-insensitive, an ending
    dot allowed), else None."""
    key = word.lower()[:3]
    if key in _MONTHS:
        return _MONTHS.index(key) + 1
    return None


def _zone_seconds(zone):
    """Seconds east of UTC for a zone word, None when unknown or -0000."""
    z = zone.upper()
    if z in _ZONE_MINUTES:
        return _ZONE_MINUTES[z] * 60
    sign = 1
    if z[:1] in ("+", "-"):
        sign = -1 if z[0] == "-" else 1
        z = z[1:]
        if len(z) != 4:
            return None
    elif len(z) != 4:
        return None
    if not z.isdigit():
        return None
    minutes = int(z[:2]) * 60 + int(z[2:])
    if minutes == 0 and zone[:1] == "-":
        return None
    return sign * minutes * 60


def _clock(text):
    """(hour, minute, second) of "hh:mm" or "hh:mm:ss[.frac]", or None."""
    parts = text.split(":")
    if len(parts) not in (2, 3):
        return None
    if len(parts) == 3:
        parts[2] = parts[2].partition(".")[0]
    try:
        numbers = [int(p) for p in parts]
    except ValueError:
        return None
    return tuple(numbers) + (0,) * (3 - len(numbers))


def _read_date(data):
    """A _When for the date text *data*, or None when it is not a date."""
    words = data.replace(",", " ").split() if data else []
    if words and _month_number(words[0]) is None and \
            words[0].rstrip(".").lower()[:3] in ("mon", "tue", "wed", "thu",
                                                 "fri", "sat", "sun"):
        del words[0]                    # the weekday says nothing new
    if words and words[0].count("-") == 2:
        words[:1] = words[0].split("-")     # 25-Nov-2001
    if len(words) < 3:
        return None
    day, month, year, *rest = words
    if _month_number(month) is None and _month_number(day) is not None:
        day, month = month, day         # "Nov 25 ..."
    month = _month_number(month)
    if month is None:
        return None
    if ":" in year and rest:
        year, rest[0] = rest[0], year   # "Nov 25 10:00:00 2001"
    clock = rest.pop(0) if rest else None
    zone = rest[0] if rest else None
    if clock is not None and ":" not in clock:
        clock, zone = None, clock       # a zone where the time would be
    try:
        day = int(day)
        full_year = int(year)
    except ValueError:
        return None
    if len(year) <= 2:
        full_year += 1900 if full_year >= 50 else 2000
    elif len(year) == 3:
        full_year += 1900
    hms = _clock(clock) if clock else (0, 0, 0)
    if hms is None:
        return None
    offset = _zone_seconds(zone) if zone else None
    return _When(full_year, month, day, *hms, offset)


def parsedate_tz(data):
    """The date text *data* as a 10-tuple: the 9 time.struct_time fields
    and the UTC offset in seconds (0 when the text has none); None when
    *data* is not a date."""
    when = _read_date(data)
    if when is None:
        return None
    return when.struct_fields() + (when.offset or 0,)


def parsedate(data):
    """The first nine items of parsedate_tz(data), or None."""
    when = _read_date(data)
    return None if when is None else when.struct_fields()


_EPOCH_DAY = datetime.date(1970, 1, 1).toordinal()


def mktime_tz(data):
    """Seconds since the epoch for a parsedate_tz 10-tuple (local time
    when the offset is None)."""
    year, month, day, hour, minute, second = data[:6]
    if data[9] is None:
        return time.mktime((year, month, day, hour, minute, second,
                            0, 0, -1))
    # Days are counted from the first of the month so that an out-of-range
    # day, hour or second simply carries over.
    days = datetime.date(year, month, 1).toordinal() - _EPOCH_DAY + day - 1
    return ((days * 24 + hour) * 60 + minute) * 60 + second - data[9]


def parsedate_to_datetime(data):
    """A datetime for the date text *data*: aware, or naive when the zone
    is -0000 or missing.  ValueError when *data* is not a date."""
    when = _read_date(data)
    if when is None:
        raise ValueError("Invalid date value or format %s" % str(data))
    return when.to_datetime()

def format_datetime(dt, usegmt=False):
    """RFC 5322 date text for the datetime *dt* (-0000 for a naive one;
    "GMT" when *usegmt* is true, which needs a UTC datetime)."""
    offset = dt.utcoffset()
    if usegmt:
        if offset is None or dt.tzinfo != datetime.timezone.utc:
            raise ValueError("usegmt option requires a UTC datetime")
        zone = "GMT"
    elif offset is None:
        zone = "-0000"          # the local zone is not known
    else:
        minutes = int(offset.total_seconds()) // 60
        zone = "%s%02d%02d" % ("-" if minutes < 0 else "+",
                               *divmod(abs(minutes), 60))
    month = _MONTHS[dt.month - 1].title()
    return (f"{_DAYS[dt.weekday()]}, {dt.day:02d} {month} {dt.year:04d}"
            f" {dt.hour:02d}:{dt.minute:02d}:{dt.second:02d} {zone}")


def formatdate(timeval=None, localtime=False, usegmt=False):
    """RFC 5322 date text for the epoch time *timeval* (now by default),
    in UTC ("-0000" or "GMT") or in the local zone."""
    if timeval is None:
        timeval = time.time()
    if localtime:
        fields = time.localtime(timeval)
        zone = datetime.timezone(datetime.timedelta(seconds=fields.tm_gmtoff))
        usegmt = False
    else:
        fields = time.gmtime(timeval)
        zone = datetime.timezone.utc if usegmt else None
    return format_datetime(datetime.datetime(*fields[:6], tzinfo=zone),
                           usegmt)


def localtime(dt=None):
    """An aware datetime in the local zone: now, or *dt* converted (a
    naive *dt* is taken as local time)."""
    if dt is None:
        return datetime.datetime.now(datetime.timezone.utc).astimezone()
    return dt.astimezone()


_msgid_serial = 0


def make_msgid(idstring=None, domain=None):
    """A new Message-ID, "<left@domain>".  The left part joins the current
    time in microseconds, 64 random bits and a per-process serial number
    (all hexadecimal), then *idstring* when given; *domain* defaults to
    this host's fully qualified name."""
    import os
    global _msgid_serial
    _msgid_serial += 1
    fields = ["%x" % (time.time_ns() // 1000), os.urandom(8).hex(),
              "%x" % _msgid_serial]
    if idstring:
        fields.append(idstring)
    if domain is None:
        import socket
        domain = socket.getfqdn()
    return "<%s@%s>" % (".".join(fields), domain)

# ---- RFC 2231 ----------------------------------------------------------------

# Characters an extended parameter value may carry without %-escaping.
_ATTR_SAFE = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                       b"0123456789-._~")
_PERCENT_ESCAPE = re.compile(r"%([0-9A-Fa-f]{2})")


def decode_rfc2231(s):
    """(charset, language, value) of an RFC 2231 extended value; charset
    and language are None when *s* has no such prefix."""
    charset, tick, tail = s.partition("'")
    language, tick2, text = tail.partition("'")
    if tick and tick2:
        return charset, language, text
    return None, None, s


def encode_rfc2231(s, charset=None, language=None):
    """*s* in the charset (ASCII by default) with every octet other than
    letters, digits and -._~ written as %XX, after a charset'language'
    prefix when a charset or language is given."""
    escaped = "".join([chr(b) if b in _ATTR_SAFE else "%%%02X" % b
                       for b in s.encode(charset or "ascii")])
    if charset is None and language is None:
        prefix = ""
    else:
        prefix = "%s'%s'" % (charset or "", language or "")
    return prefix + escaped


def _octets(text):
    """The bytes a parameter text stands for: a text whose code points are
    all below 256 is one octet per character (the form decode_params gives
    %XX escapes); any other text is taken as UTF-8."""
    try:
        return text.encode("latin-1")
    except UnicodeEncodeError:
        return text.encode("utf-8", "surrogateescape")


def collapse_rfc2231_value(value, errors="replace",
                           fallback_charset="us-ascii"):
    """The str a parameter value stands for: a (charset, language, text)
    triple is decoded (with *fallback_charset* when its charset is missing
    or unknown), anything else is a str and comes back unquoted."""
    if isinstance(value, tuple) and len(value) == 3:
        charset, _language, text = value
        raw = _octets(unquote(text)) if isinstance(text, str) else text
        try:
            return raw.decode(charset or fallback_charset, errors)
        except LookupError:
            return raw.decode(fallback_charset, errors)
    return unquote(value)


def _split_name(name):
    """(base name, position) when *name* names one piece of a split or
    extended parameter (name*, name*N or name*N*); None for a plain name."""
    extended = name.endswith("*")
    core = name[:-1] if extended else name
    base, star, number = core.rpartition("*")
    if star and base and "*" not in base and number.isdecimal():
        return base, int(number)
    return (core, 0) if extended else None


def _octet_char(match):
    return chr(int(match.group(1), 16))


def _join_pieces(pieces):
    """The value of a parameter from its (name, value) pieces in order: a
    (charset, language, '"text"') triple when some piece is %-encoded (the
    charset'language' prefix is read from the first piece only when that
    one is), else the quoted text."""
    marked = [name.endswith("*") for name, _value in pieces]
    texts = [unquote(value) for _name, value in pieces]
    charset = language = None
    if marked[0]:
        charset, language, texts[0] = decode_rfc2231(texts[0])
    for i, text in enumerate(texts):
        if marked[i]:
            texts[i] = _PERCENT_ESCAPE.sub(_octet_char, text)
    quoted = '"' + quote("".join(texts)) + '"'
    return (charset, language, quoted) if any(marked) else quoted


def decode_params(params):
    """Join RFC 2231 continuations in a sequence of (name, value)
    parameters.  The first pair is kept as it is; the other plain
    parameters follow with their values quoted, then each split or
    extended parameter, its value a (charset, language, '"text"') triple
    when it was %-encoded."""
    head, *rest = params
    plain = [head]
    spots = {}          # base name -> indexes in *rest* of its pieces
    for at, (name, value) in enumerate(rest):
        found = _split_name(name)
        if found is None:
            plain.append((name, '"' + quote(unquote(value)) + '"'))
        elif found[0] in spots:
            spots[found[0]].append(at)
        else:
            spots[found[0]] = [at]
    joined = []
    for base, ats in spots.items():
        ats.sort(key=lambda at: _split_name(rest[at][0])[1])
        joined.append((base, _join_pieces([rest[at] for at in ats])))
    return plain + joined
