"""Helpers for addresses, dates, message ids and RFC 2231 parameters."""

# Addresses: _lex cuts header text into tokens (atoms, quoted strings,
# comments, domain literals and single special characters); _pairs walks
# the tokens once, splitting them at top-level commas and group markers,
# and turns each address into a (display name, addr-spec) pair.
# Dates: _date_fields reads the RFC 5322 date forms (and common
# variations) into a 10-tuple whose last item is the UTC offset in seconds,
# None when the text names no usable zone (or says -0000).

import datetime
import time
import re

__all__ = ["collapse_rfc2231_value", "decode_params", "decode_rfc2231",
           "encode_rfc2231", "formataddr", "formatdate", "format_datetime",
           "getaddresses", "make_msgid", "mktime_tz", "parseaddr",
           "parsedate", "parsedate_tz", "parsedate_to_datetime", "quote",
           "unquote", "localtime"]

COMMASPACE = ", "
EMPTYSTRING = ""
UEMPTYSTRING = ""
CRLF = "\r\n"
TICK = "'"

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

_DELIMITERS = '()<>@,:;."[]'
_NEEDS_QUOTES = re.compile(r'[][\\()<>@,:;".]')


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
        if ch in " \t\r\n":
            i += 1
        elif ch == '"':
            i, body = _closing(text, i, '"', '"', False)
            toks.append(("quoted", body))
        elif ch == "(":
            i, body = _closing(text, i, "(", ")", True)
            toks.append(("comment", body))
        elif ch == "[":
            i, body = _closing(text, i, "[", "]", False)
            toks.append(("literal", "[" + body + "]"))
        elif ch in _DELIMITERS:
            toks.append((ch, ch))
            i += 1
        else:
            j = i
            while j < n and text[j] not in _DELIMITERS and text[j] not in ' \t\r\n"':
                j += 1
            toks.append(("atom", text[i:j]))
            i = j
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
    joined = COMMASPACE.join(str(v) for v in fieldvalues)
    pairs = _pairs(joined, strict)
    if pairs is None:
        return [("", "")]
    return pairs


def parseaddr(addr, *, strict=True):
    """(realname, email) of a single address; ('', '') when *addr* is not
    one (in strict mode, also when it holds several)."""
    if isinstance(addr, list):
        addr = COMMASPACE.join(addr)
    pairs = _pairs(str(addr), strict)
    if not pairs or (strict and len(pairs) != 1):
        return ("", "")
    return pairs[0]


def formataddr(pair, charset="utf-8"):
    """"name <addr>" for the pair (name, addr); a non-ASCII name becomes an
    encoded word in *charset*, a name with special characters is quoted."""
    name, address = pair
    address.encode("ascii")
    if not name:
        return address
    try:
        name.encode("ascii")
    except UnicodeEncodeError:
        from email.charset import Charset
        if isinstance(charset, str):
            charset = Charset(charset)
        return "%s <%s>" % (charset.header_encode(name), address)
    if _NEEDS_QUOTES.search(name):
        return '"%s" <%s>' % (quote(name), address)
    return "%s <%s>" % (name, address)

# ---- dates -------------------------------------------------------------------

_DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
_MONTHS = ("jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep",
           "oct", "nov", "dec")
_ZONE_HOURS = {"UT": 0, "UTC": 0, "GMT": 0, "Z": 0, "EST": -5, "EDT": -4,
               "CST": -6, "CDT": -5, "MST": -7, "MDT": -6, "PST": -8,
               "PDT": -7}


def _month_of(word):
    w = word.lower()[:3]
    if len(word) >= 3 and w in _MONTHS and _MONTHS[_MONTHS.index(w)] == w:
        full = word.lower().rstrip(".")
        if full[:3] == w:
            return _MONTHS.index(w) + 1
    return None


def _date_fields(data):
    if not data:
        return None
    words = data.replace(",", " ").split()
    if not words:
        return None
    if words[0].rstrip(".").lower()[:3] in ("mon", "tue", "wed", "thu", "fri",
                                            "sat", "sun") and \
            _month_of(words[0]) is None:
        words = words[1:]
    # "25-Nov-2001" style.
    if len(words) >= 1 and words[0].count("-") == 2:
        words = words[0].split("-") + words[1:]
    if len(words) < 3:
        return None
    day, month, year = words[0], words[1], words[2]
    rest = words[3:]
    if _month_of(day) is not None and _month_of(month) is None:
        day, month = month, day
    mon = _month_of(month)
    if mon is None:
        return None
    clock = None
    # The time may come before the year ("Nov 25 10:00:00 2001").
    if ":" in year and rest:
        clock, year = year, rest[0]
        rest = rest[1:]
    elif rest:
        clock = rest[0]
        rest = rest[1:]
    zone = rest[0] if rest else None
    if clock is not None and ":" not in clock:
        # A zone or nothing where the time should be.
        zone, clock = clock, None
    digits = len(year)
    try:
        day = int(day)
        year = int(year)
    except ValueError:
        return None
    if digits <= 2:
        year += 2000 if year < 50 else 1900
    elif digits == 3:
        year += 1900
    hour = minute = second = 0
    if clock:
        parts = clock.split(":")
        try:
            if len(parts) == 2:
                hour, minute = int(parts[0]), int(parts[1])
            elif len(parts) == 3:
                hour, minute = int(parts[0]), int(parts[1])
                second = int(parts[2].partition(".")[0])
            else:
                return None
        except ValueError:
            return None
    offset = None
    if zone:
        z = zone.upper()
        if z in _ZONE_HOURS:
            offset = _ZONE_HOURS[z] * 3600
        elif z[:1] in "+-" and z[1:].isdigit() and len(z) == 5:
            if z != "-0000":
                mins = int(z[1:3]) * 60 + int(z[3:5])
                offset = (-mins if z[0] == "-" else mins) * 60
        elif z.isdigit() and len(z) == 4:
            offset = (int(z[:2]) * 60 + int(z[2:])) * 60
    return [year, mon, day, hour, minute, second, 0, 1, -1, offset]


def parsedate_tz(data):
    """The date text *data* as a 10-tuple: the 9 time.struct_time fields
    and the UTC offset in seconds (0 when the text has none); None when
    *data* is not a date."""
    fields = _date_fields(data)
    if fields is None:
        return None
    if fields[9] is None:
        fields[9] = 0
    return tuple(fields)


def parsedate(data):
    """The first nine items of parsedate_tz(data), or None."""
    fields = _date_fields(data)
    if fields is None:
        return None
    return tuple(fields[:9])


def mktime_tz(data):
    """Seconds since the epoch for a parsedate_tz 10-tuple (local time
    when the offset is None)."""
    if data[9] is None:
        return time.mktime(data[:8] + (-1,))
    import calendar
    return calendar.timegm(data) - data[9]


def parsedate_to_datetime(data):
    """A datetime for the date text *data*: aware, or naive when the zone
    is -0000 or missing.  ValueError when *data* is not a date."""
    fields = _date_fields(data)
    if fields is None:
        raise ValueError("Invalid date value or format %s" % str(data))
    *when, offset = fields
    if offset is None:
        return datetime.datetime(*when[:6])
    return datetime.datetime(*when[:6], tzinfo=datetime.timezone(
        datetime.timedelta(seconds=offset)))


def _stamp(dt, zone):
    return "%s, %02d %s %04d %02d:%02d:%02d %s" % (
        _DAYS[dt.weekday()], dt.day, _MONTHS[dt.month - 1].title(), dt.year,
        dt.hour, dt.minute, dt.second, zone)


def format_datetime(dt, usegmt=False):
    """RFC 5322 date text for the datetime *dt* (-0000 for a naive one;
    "GMT" when *usegmt* is true, which needs a UTC datetime)."""
    if dt.tzinfo is None:
        if usegmt:
            raise ValueError("usegmt option requires a UTC datetime")
        return _stamp(dt, "-0000")
    if usegmt:
        if dt.tzinfo != datetime.timezone.utc:
            raise ValueError("usegmt option requires a UTC datetime")
        return _stamp(dt, "GMT")
    off = dt.utcoffset()
    mins = int(off.total_seconds()) // 60
    sign = "-" if mins < 0 else "+"
    mins = abs(mins)
    return _stamp(dt, "%s%02d%02d" % (sign, mins // 60, mins % 60))


def formatdate(timeval=None, localtime=False, usegmt=False):
    """RFC 5322 date text for the epoch time *timeval* (now by default),
    in UTC ("-0000" or "GMT") or in the local zone."""
    if timeval is None:
        timeval = time.time()
    if localtime:
        dt = datetime.datetime.fromtimestamp(timeval,
                                             datetime.timezone.utc).astimezone()
        return format_datetime(dt)
    dt = datetime.datetime.fromtimestamp(timeval, datetime.timezone.utc)
    if usegmt:
        return format_datetime(dt, True)
    return format_datetime(dt.replace(tzinfo=None))


def localtime(dt=None):
    """An aware datetime in the local zone: now, or *dt* converted (a
    naive *dt* is taken as local time)."""
    if dt is None:
        return datetime.datetime.now(datetime.timezone.utc).astimezone()
    return dt.astimezone()


_msgid_count = 0


def make_msgid(idstring=None, domain=None):
    """A unique Message-ID of the form <stamp.pid.random[.idstring]@domain>."""
    import os
    import random
    global _msgid_count
    _msgid_count += 1
    stamp = int(time.time() * 100)
    tail = "" if idstring is None else "." + idstring
    if domain is None:
        import socket
        domain = socket.getfqdn()
    return "<%d.%d.%d%d%s@%s>" % (stamp, os.getpid(),
                                  random.getrandbits(40), _msgid_count,
                                  tail, domain)

# ---- RFC 2231 ----------------------------------------------------------------

def decode_rfc2231(s):
    """(charset, language, value) of an RFC 2231 extended value; charset
    and language are None when *s* has no such prefix."""
    parts = s.split(TICK, 2)
    if len(parts) < 3:
        return None, None, s
    return tuple(parts)


def encode_rfc2231(s, charset=None, language=None):
    """*s* percent-encoded, prefixed by charset'language' when a charset or
    language is given."""
    from urllib.parse import quote as pct
    s = pct(s, safe="", encoding=charset or "ascii")
    if charset is None and language is None:
        return s
    return "%s'%s'%s" % (charset or "", language or "", s)


def collapse_rfc2231_value(value, errors="replace",
                           fallback_charset="us-ascii"):
    """The str a parameter value stands for: a (charset, language, text)
    triple is decoded, a plain str is unquoted."""
    if not isinstance(value, tuple) or len(value) != 3:
        return unquote(value)
    charset, _lang, text = value
    if isinstance(text, str):
        # decode_params leaves the octets as latin-1 characters.
        text = unquote(text)
        try:
            raw = text.encode("latin-1")
        except UnicodeEncodeError:
            raw = text.encode("utf-8", "surrogateescape")
    else:
        raw = text
    if charset is None:
        charset = fallback_charset
    try:
        return str(raw, charset, errors)
    except LookupError:
        return str(raw, fallback_charset, errors)


_SECTION = re.compile(r"^(?P<name>[^*]+)\*(?P<num>\d+)(?P<star>\*?)$")


def decode_params(params):
    """Join RFC 2231 continuations in a list of (name, value) parameters.
    The first pair is kept as it is; an extended value becomes a
    (charset, language, '"text"') triple."""
    params = list(params)
    result = [params[0]]
    groups = {}
    order = []
    from urllib.parse import unquote as pct_unquote
    for name, value in params[1:]:
        extended = name.endswith("*")
        value = unquote(value)
        m = _SECTION.match(name)
        if m:
            base, num = m.group("name"), int(m.group("num"))
            extended = bool(m.group("star"))
        elif extended:
            base, num = name[:-1], None
        else:
            result.append((name, '"%s"' % quote(value)))
            continue
        if base not in groups:
            groups[base] = []
            order.append(base)
        groups[base].append((num if num is not None else 0, value, extended))
    for base in order:
        pieces = sorted(groups[base], key=lambda p: p[0])
        charset = language = None
        texts = []
        any_extended = False
        for i, (num, value, extended) in enumerate(pieces):
            if extended:
                if i == 0:
                    charset, language, value = decode_rfc2231(value)
                value = pct_unquote(value, encoding="latin-1")
                any_extended = True
            texts.append(value)
        joined = quote(EMPTYSTRING.join(texts))
        if any_extended:
            result.append((base, (charset, language, '"%s"' % joined)))
        else:
            result.append((base, '"%s"' % joined))
    return result
