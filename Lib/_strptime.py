"""Parsing of date and time text by a format: the engine behind
time.strptime() and datetime's strptime().

The format is read directive by directive; each directive matches the text
by its own rules (digits within a range, a name from the C locale, a zone
offset), and a choice that leaves the rest of the format unmatched is taken
back and the next possibility tried. Letters match without regard to case,
and a run of whitespace in the format matches one or more whitespace
characters in the text.
"""

import time as _time

__all__ = []

_WEEKDAYS = ("monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday")
_MONTHS = ("january", "february", "march", "april", "may", "june", "july",
           "august", "september", "october", "november", "december")
_AM_PM = ("am", "pm")

# The composite directives, in the C locale.
_COMPOSITE = {
    "c": "%a %b %d %H:%M:%S %Y",
    "x": "%m/%d/%y",
    "X": "%H:%M:%S",
    "D": "%m/%d/%y",
    "T": "%H:%M:%S",
    "R": "%H:%M",
    "F": "%Y-%m-%d",
    "r": "%I:%M:%S %p",
}

# Numeric directives: the accepted spellings by width, widest first, as
# (width, smallest value, largest value); a space-padded single digit where
# the last item says so.
_NUMERIC = {
    "d": (((2, 1, 31), (1, 1, 9)), True),
    "e": (((2, 1, 31), (1, 1, 9)), True),
    "H": (((2, 0, 23), (1, 0, 9)), False),
    "I": (((2, 1, 12), (1, 1, 9)), True),
    "j": (((3, 1, 366), (2, 1, 99), (1, 1, 9)), False),
    "m": (((2, 1, 12), (1, 1, 9)), False),
    "M": (((2, 0, 59), (1, 0, 9)), False),
    "S": (((2, 0, 61), (1, 0, 9)), False),
    "U": (((2, 0, 53), (1, 0, 9)), False),
    "W": (((2, 0, 53), (1, 0, 9)), False),
    "V": (((2, 1, 53), (1, 0, 9)), False),
    "w": (((1, 0, 6),), False),
    "u": (((1, 1, 7),), False),
    "y": (((2, 0, 99),), False),
    "Y": (((4, 0, 9999),), False),
    "G": (((4, 0, 9999),), False),
    "f": (((6, 0, 999999), (5, 0, 99999), (4, 0, 9999), (3, 0, 999), (2, 0, 99), (1, 0, 9)), False),
}

_NAMES = {
    "a": tuple((name[:3], i) for i, name in enumerate(_WEEKDAYS)),
    "A": tuple((name, i) for i, name in enumerate(_WEEKDAYS)),
    "b": tuple((name[:3], i + 1) for i, name in enumerate(_MONTHS)),
    "h": tuple((name[:3], i + 1) for i, name in enumerate(_MONTHS)),
    "B": tuple((name, i + 1) for i, name in enumerate(_MONTHS)),
    "p": tuple((name, i) for i, name in enumerate(_AM_PM)),
}
_NAMES = {key: tuple(sorted(names, key=lambda item: -len(item[0]))) for key, names in _NAMES.items()}

_DIGITS = "0123456789"

# Token kinds of a read format.
_LITERAL, _SPACE, _NUMBER, _NAME, _OFFSET, _ZONE = range(6)


def _zone_names():
    """The zone names %Z knows, each with its DST flag: UTC and GMT, the
    standard zone's name, and the DST zone's name when the zone has one."""
    names = {"utc": 0, "gmt": 0}
    std, dst = _time.tzname
    if std:
        names.setdefault(std.lower(), 0)
    if _time.daylight and dst:
        names.setdefault(dst.lower(), 1)
    return tuple(sorted(names.items(), key=lambda item: -len(item[0])))


def _read_format(format, zones, tokens, depth=0):
    """Appends the tokens of format to tokens."""
    i = 0
    n = len(format)
    literal = []

    def flush():
        if literal:
            tokens.append((_LITERAL, "".join(literal).lower()))
            literal.clear()

    while i < n:
        c = format[i]
        if c.isspace():
            flush()
            while i < n and format[i].isspace():
                i += 1
            tokens.append((_SPACE, None))
            continue
        if c != "%":
            literal.append(c)
            i += 1
            continue
        i += 1
        if i >= n:
            raise ValueError("stray %% in format '%s'" % format)
        d = format[i]
        i += 1
        if d == ":" and i < n and format[i] == "z":
            d = "z"
            i += 1
        if d == "%":
            literal.append("%")
        elif d in ("n", "t"):
            flush()
            tokens.append((_SPACE, None))
        elif d in _COMPOSITE and depth == 0:
            flush()
            _read_format(_COMPOSITE[d], zones, tokens, 1)
        elif d in _NUMERIC:
            flush()
            tokens.append((_NUMBER, d))
        elif d in _NAMES:
            flush()
            tokens.append((_NAME, d))
        elif d == "z":
            flush()
            tokens.append((_OFFSET, "z"))
        elif d == "Z":
            flush()
            tokens.append((_ZONE, zones))
        else:
            raise ValueError("'%s' is a bad directive in format '%s'" % (d, format))
    flush()
    return tokens


_cache = {}


def _tokens_for(format):
    zones = _zone_names()
    key = (format, zones)
    tokens = _cache.get(key)
    if tokens is None:
        tokens = tuple(_read_format(format, zones, []))
        if len(_cache) >= 100:
            _cache.clear()
        _cache[key] = tokens
    return tokens


def _number_choices(key, text, pos):
    widths, space_padded = _NUMERIC[key]
    choices = []
    for width, low, high in widths:
        digits = text[pos:pos + width]
        if len(digits) == width and all(ch in _DIGITS for ch in digits):
            value = int(digits)
            if low <= value <= high:
                choices.append((pos + width, (key, digits, value)))
    if space_padded and text[pos:pos + 1] == " ":
        ch = text[pos + 1:pos + 2]
        if ch and ch in "123456789":
            choices.append((pos + 2, (key, ch, int(ch))))
    return choices


def _offset_choices(text, pos):
    """%z: 'Z', or a sign, hours and minutes with optional seconds and
    microseconds, colons optional; the longest readings first."""
    if text[pos:pos + 1] == "Z":
        return [(pos + 1, ("z", "Z", None))]
    if text[pos:pos + 1] not in ("+", "-"):
        return []

    def digits_at(p, count):
        part = text[p:p + count]
        return len(part) == count and all(ch in _DIGITS for ch in part)

    p = pos + 1
    if not digits_at(p, 2):
        return []
    p += 2
    if text[p:p + 1] == ":":
        p += 1
    if not (digits_at(p, 2) and text[p] in "012345"):
        return []
    p += 2
    choices = [p]
    q = p
    if text[q:q + 1] == ":":
        q += 1
    if digits_at(q, 2) and text[q] in "012345":
        q += 2
        choices.append(q)
        if text[q:q + 1] == "." and digits_at(q + 1, 1):
            r = q + 1
            while r - q - 1 < 6 and digits_at(r, 1):
                r += 1
                choices.append(r)
    choices.reverse()
    return [(end, ("z", text[pos:end], None)) for end in choices]


def _name_choices(names, key, text, pos):
    """names: (lower-case name, value) pairs, longest names first."""
    choices = []
    for name, value in names:
        part = text[pos:pos + len(name)]
        if len(part) == len(name) and part.lower() == name:
            choices.append((pos + len(name), (key, part, value)))
    return choices


def _choices(token, text, pos):
    """The possible ends of a token matched at pos, in order of preference,
    each with what the token found (key, matched text, value)."""
    kind, data = token
    if kind == _LITERAL:
        part = text[pos:pos + len(data)]
        if len(part) == len(data) and all(a.lower() == b for a, b in zip(part, data)):
            return [(pos + len(data), None)]
        return []
    if kind == _SPACE:
        end = pos
        while end < len(text) and text[end].isspace():
            end += 1
        return [(e, None) for e in range(end, pos, -1)]
    if kind == _NUMBER:
        return _number_choices(data, text, pos)
    if kind == _NAME:
        return _name_choices(_NAMES[data], data, text, pos)
    if kind == _OFFSET:
        return _offset_choices(text, pos)
    return _name_choices(data, "Z", text, pos)


def _match(tokens, text):
    """Matches the tokens from the start of text: the end of the match and
    what each token found, or (-1, None). Positions already known to fail
    for a token are not tried again."""
    count = len(tokens)
    if count == 0:
        return 0, []
    found = [None] * count
    dead = set()
    stack = [[0, _choices(tokens[0], text, 0), 0]]
    while stack:
        i = len(stack) - 1
        frame = stack[i]
        start, choices, k = frame
        if k >= len(choices):
            dead.add((i, start))
            stack.pop()
            continue
        frame[2] = k + 1
        end, what = choices[k]
        found[i] = what
        if i + 1 == count:
            return end, found
        if (i + 1, end) in dead:
            continue
        stack.append([end, _choices(tokens[i + 1], text, end), 0])
    return -1, None


# ---- calendar arithmetic (proleptic Gregorian, ordinal 1 is 0001-01-01) ----

_DAYS_IN_MONTH = (0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)


def _is_leap(year):
    return year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)


def _month_days(year, month):
    return 29 if month == 2 and _is_leap(year) else _DAYS_IN_MONTH[month]


def _year_days(year):
    return 366 if _is_leap(year) else 365


def _ordinal(year, month, day):
    if not 1 <= year <= 9999:
        raise ValueError("year %d is out of range" % year)
    if not 1 <= day <= _month_days(year, month):
        raise ValueError("day is out of range for month")
    y = year - 1
    days = y * 365 + y // 4 - y // 100 + y // 400
    for m in range(1, month):
        days += _month_days(year, m)
    return days + day


def _from_ordinal(n):
    if not 1 <= n <= 3652059:
        raise ValueError("date value out of range")
    n -= 1
    cycles, n = divmod(n, 146097)
    year = cycles * 400 + 1
    while n >= _year_days(year):
        n -= _year_days(year)
        year += 1
    month = 1
    while n >= _month_days(year, month):
        n -= _month_days(year, month)
        month += 1
    return year, month, n + 1


def _weekday(ordinal):
    """Monday is 0; ordinal 1 was a Monday."""
    return (ordinal + 6) % 7


def _julian_from_week(year, week, weekday, sunday_first):
    """Day of the year (1-based, possibly outside the year) of a weekday
    (Monday 0) in week `week` of `year`, whose week 1 starts on the year's
    first Monday (%W) or Sunday (%U); week 0 holds the days before it."""
    first = _weekday(_ordinal(year, 1, 1))
    if sunday_first:
        first = (first + 1) % 7
        weekday = (weekday + 1) % 7
    if week == 0:
        return 1 + weekday - first
    week0_days = (7 - first) % 7
    return 1 + week0_days + 7 * (week - 1) + weekday


_ISO_WEEKDAY_NEEDED = "a weekday directive ('%A', '%a', '%w', or '%u')"


def _strptime(data_string, format="%a %b %d %H:%M:%S %Y"):
    """Parses data_string by format. Returns the 11 items of a time tuple
    (year, month, day, hour, minute, second, weekday, day of the year, DST
    flag, zone name, UTC offset in seconds), the microseconds and the
    microseconds of the UTC offset."""
    for index, arg in enumerate((data_string, format)):
        if not isinstance(arg, str):
            raise TypeError("strptime() argument %d must be str, not %s" % (index, type(arg).__name__))
    tokens = _tokens_for(format)
    end, found = _match(tokens, data_string)
    if end < 0:
        raise ValueError("time data %r does not match format %r" % (data_string, format))
    if end != len(data_string):
        raise ValueError("unconverted data remains: %s" % data_string[end:])

    values = {}
    order = []
    for what in found:
        if what is not None:
            key, text, value = what
            if key not in values:
                order.append(key)
            values[key] = (text, value)

    year = None
    month = day = 1
    hour = minute = second = fraction = 0
    tz = -1
    gmtoff = None
    gmtoff_fraction = 0
    tzname = None
    iso_year = iso_week = None
    week_of_year = None
    sunday_first = False
    weekday = julian = None
    for key in order:
        text, value = values[key]
        if key == "y":
            year = value + (2000 if value <= 68 else 1900)
        elif key == "Y":
            year = value
        elif key == "G":
            iso_year = value
        elif key in ("m", "b", "B", "h"):
            month = value
        elif key in ("d", "e"):
            day = value
        elif key == "H":
            hour = value
        elif key == "I":
            hour = value
            ampm = values["p"][1] if "p" in values else 0
            if ampm == 0:
                if hour == 12:
                    hour = 0
            elif hour != 12:
                hour += 12
        elif key == "M":
            minute = value
        elif key == "S":
            second = value
        elif key == "f":
            fraction = int(text + "0" * (6 - len(text)))
        elif key in ("a", "A"):
            weekday = value
        elif key == "w":
            weekday = 6 if value == 0 else value - 1
        elif key == "u":
            weekday = value - 1
        elif key == "j":
            julian = value
        elif key in ("U", "W"):
            week_of_year = value
            sunday_first = key == "U"
        elif key == "V":
            iso_week = value
        elif key == "z":
            if text == "Z":
                gmtoff = 0
            else:
                sign = -1 if text[0] == "-" else 1
                body = text[1:]
                if body[2:3] == ":":
                    body = body[:2] + body[3:]
                    if len(body) > 4 and body[4] != ":":
                        raise ValueError("Inconsistent use of : in %s" % text)
                    body = body[:4] + body[5:]
                elif body[4:5] == ":":
                    raise ValueError("Inconsistent use of : in %s" % text)
                hours = int(body[0:2])
                minutes = int(body[2:4])
                seconds = int(body[4:6] or 0)
                micro = body[7:]
                gmtoff = sign * (hours * 3600 + minutes * 60 + seconds)
                gmtoff_fraction = sign * int(micro + "0" * (6 - len(micro))) if micro else 0
        elif key == "Z":
            tzname = text
            std, dst = _time.tzname
            lowered = text.lower()
            # Equal names for both zones of a DST zone leave the flag open.
            if not (std == dst and _time.daylight and lowered not in ("utc", "gmt")):
                tz = value

    if year is None and iso_year is not None:
        if iso_week is None or weekday is None:
            raise ValueError("ISO year directive '%G' must be used with the ISO week directive '%V' and "
                             + _ISO_WEEKDAY_NEEDED + ".")
        if julian is not None:
            raise ValueError("Day of the year directive '%j' is not compatible with ISO year directive "
                             "'%G'. Use '%Y' instead.")
    elif iso_week is not None:
        if year is None or weekday is None:
            raise ValueError("ISO week directive '%V' must be used with the ISO year directive '%G' and "
                             + _ISO_WEEKDAY_NEEDED + ".")
        raise ValueError("ISO week directive '%V' is incompatible with the year directive '%Y'. "
                         "Use the ISO year '%G' instead.")

    # Without a year, February 29 is read in a leap year and reported in 1900.
    leap_day_fix = False
    if year is None:
        if month == 2 and day == 29 and iso_year is None:
            year = 1904
            leap_day_fix = True
        else:
            year = 1900

    if julian is None and weekday is not None:
        if week_of_year is not None:
            julian = _julian_from_week(year, week_of_year, weekday, sunday_first)
        elif iso_year is not None and iso_week is not None:
            jan4 = _ordinal(iso_year, 1, 4)
            year, month, day = _from_ordinal(jan4 - _weekday(jan4) + 7 * (iso_week - 1) + weekday)
        if julian is not None and julian <= 0:
            year -= 1
            julian += _year_days(year)
    if julian is None:
        julian = _ordinal(year, month, day) - _ordinal(year, 1, 1) + 1
    else:
        year, month, day = _from_ordinal(_ordinal(year, 1, 1) + julian - 1)
    if weekday is None:
        weekday = _weekday(_ordinal(year, month, day))
    if leap_day_fix:
        year = 1900
    return ((year, month, day, hour, minute, second, weekday, julian, tz, tzname, gmtoff),
            fraction, gmtoff_fraction)


def _strptime_time(data_string, format="%a %b %d %H:%M:%S %Y"):
    """time.strptime: a struct_time, with the zone name and offset found."""
    tt = _strptime(data_string, format)[0]
    return _time.struct_time(tt)
