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
    """The zone names %Z knows, each with the DST flag it implies: UTC and
    GMT (0), the standard zone's name (0) and the DST zone's name (1). A
    name both zones share says nothing about DST (-1)."""
    names = {}
    std, dst = _time.tzname
    if std:
        names[std.lower()] = 0
    if _time.daylight and dst:
        names[dst.lower()] = -1 if dst.lower() in names else 1
    names["utc"] = names["gmt"] = 0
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


# ---- from matched directives to a date and time -------------------------------
#
# Every directive's match is stored in one _Fields record, in format order
# (a directive met twice keeps its last value); nothing is interpreted yet.
# _resolve then checks the ISO combinations, picks the one source of the
# date (day of the year, week and weekday, ISO week, or year-month-day),
# turns it into a day number once, and reads every date field back from
# that number, so a week or day of the year that runs past either end of
# the year lands in the neighbouring year by itself.

class _Fields:
    __slots__ = ("year", "iso_year", "month", "day", "hour", "hour12", "pm",
                 "minute", "second", "micro", "weekday", "yday", "week",
                 "iso_week", "offset", "zone")

    def __init__(self):
        for name in self.__slots__:
            setattr(self, name, None)


def _two_digit_year(text, value):
    # POSIX: 69-99 are 1969-1999, 00-68 are 2000-2068.
    return value + (1900 if value >= 69 else 2000)


def _fraction(text, value):
    return int(text.ljust(6, "0"))


def _offset(text, value):
    """%z's text as (seconds, microseconds), both carrying the sign."""
    if text == "Z":
        return 0, 0
    sign = -1 if text[0] == "-" else 1
    digits = text[1:]
    colons = digits[2:3] == ":"
    if colons:
        digits = digits[:2] + digits[3:]
    # Either every separator is a colon or none is.
    if (digits[4:5] == ":") != (colons and len(digits) > 4):
        raise ValueError("Inconsistent use of : in %s" % text)
    if colons:
        digits = digits[:4] + digits[5:]
    seconds = int(digits[0:2]) * 3600 + int(digits[2:4]) * 60 + int(digits[4:6] or 0)
    micro = digits[7:]
    return sign * seconds, sign * int(micro.ljust(6, "0")) if micro else 0


# directive -> (field of _Fields, conversion of (matched text, value) or None)
_FIELD_OF = {
    "Y": ("year", None),
    "y": ("year", _two_digit_year),
    "G": ("iso_year", None),
    "m": ("month", None), "b": ("month", None), "B": ("month", None), "h": ("month", None),
    "d": ("day", None), "e": ("day", None),
    "H": ("hour", None),
    "I": ("hour12", None),
    "p": ("pm", None),
    "M": ("minute", None),
    "S": ("second", None),
    "f": ("micro", _fraction),
    "a": ("weekday", None), "A": ("weekday", None),
    "w": ("weekday", lambda text, value: (value + 6) % 7),   # Sunday is 0
    "u": ("weekday", lambda text, value: value - 1),         # Monday is 1
    "j": ("yday", None),
    "W": ("week", lambda text, value: (value, 0)),           # weeks from Monday
    "U": ("week", lambda text, value: (value, 6)),           # weeks from Sunday
    "V": ("iso_week", None),
    "z": ("offset", _offset),
    "Z": ("zone", lambda text, value: (text, value)),
}

_WEEKDAY_DIRECTIVES = "a weekday directive ('%A', '%a', '%w', or '%u')"

# The year reported when the text gives none.
_DEFAULT_YEAR = 1900


def _check_iso(f):
    """The ISO year and week only work together, with a weekday, and
    instead of the calendar year and the day of the year."""
    if f.year is None and f.iso_year is not None:
        if f.iso_week is None or f.weekday is None:
            raise ValueError("ISO year directive '%G' must be used with the ISO week directive '%V' and "
                             + _WEEKDAY_DIRECTIVES + ".")
        if f.yday is not None:
            raise ValueError("Day of the year directive '%j' is not compatible with ISO year directive "
                             "'%G'. Use '%Y' instead.")
    elif f.iso_week is not None:
        if f.year is None or f.weekday is None:
            raise ValueError("ISO week directive '%V' must be used with the ISO year directive '%G' and "
                             + _WEEKDAY_DIRECTIVES + ".")
        raise ValueError("ISO week directive '%V' is incompatible with the year directive '%Y'. "
                         "Use the ISO year '%G' instead.")


def _day_number(f, year):
    """The day number (see _ordinal) the fields name, reckoned in `year`."""
    if f.yday is not None:
        return _ordinal(year, 1, 1) + f.yday - 1
    if f.weekday is not None and f.week is not None:
        # Week 1 begins on the year's first Monday (%W) or Sunday (%U);
        # week 0 is the week before it, which may begin in the last year.
        week, first_weekday = f.week
        jan1 = _ordinal(year, 1, 1)
        week1 = jan1 + (first_weekday - _weekday(jan1)) % 7
        return week1 + 7 * (week - 1) + (f.weekday - first_weekday) % 7
    if f.weekday is not None and f.iso_week is not None:
        # ISO week 1 is the Monday-based week holding January 4.
        jan4 = _ordinal(f.iso_year, 1, 4)
        return jan4 - _weekday(jan4) + 7 * (f.iso_week - 1) + f.weekday
    return _ordinal(year, f.month or 1, f.day or 1)


def _resolve(f):
    _check_iso(f)
    year = f.year
    if year is None:
        # With no year the date is reported in the default year. That year
        # has no February 29, so that date is reckoned in the first leap
        # year after it (for its weekday) and reported as given.
        year = _DEFAULT_YEAR
        if f.month == 2 and f.day == 29 and f.iso_year is None:
            year += 4
    n = _day_number(f, year)
    y, month, day = _from_ordinal(n)
    yday = n - _ordinal(y, 1, 1) + 1
    weekday = _weekday(n) if f.weekday is None else f.weekday
    if f.year is None and year != _DEFAULT_YEAR:
        y = _DEFAULT_YEAR

    if f.hour12 is not None:
        hour = f.hour12 % 12 + (12 if f.pm else 0)
    else:
        hour = f.hour or 0
    zone, dst = f.zone if f.zone is not None else (None, -1)
    gmtoff, gmtoff_micro = f.offset if f.offset is not None else (None, 0)
    return ((y, month, day, hour, f.minute or 0, f.second or 0, weekday, yday,
             dst, zone, gmtoff), f.micro or 0, gmtoff_micro)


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

    fields = _Fields()
    for what in found:
        if what is not None:
            key, text, value = what
            name, convert = _FIELD_OF[key]
            setattr(fields, name, value if convert is None else convert(text, value))
    return _resolve(fields)


def _strptime_time(data_string, format="%a %b %d %H:%M:%S %Y"):
    """time.strptime: a struct_time, with the zone name and offset found."""
    tt = _strptime(data_string, format)[0]
    return _time.struct_time(tt)
