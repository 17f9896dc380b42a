"""Dates, times and intervals: date, time, datetime, timedelta, tzinfo and
timezone.

Dates follow the proleptic Gregorian calendar; all calendar arithmetic is
done here on day ordinals (0001-01-01 is day 1), so the module needs the
``time`` module only to read the clock, to learn the local zone and for
``strftime``/``strptime``.
"""

import sys as _sys
from operator import index as _index
import operator as _operator

__all__ = ("date", "datetime", "time", "timedelta", "timezone", "tzinfo",
           "MINYEAR", "MAXYEAR", "UTC")

MINYEAR = 1
MAXYEAR = 9999

# Where each month begins, as a count of days into a common year (January is
# at 0); the last entry closes December, so month m spans
# _MONTH_STARTS[m-1] .. _MONTH_STARTS[m].  In a leap year every month after
# February begins one day later.
_MONTH_STARTS = (0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365)
_MONTH_ABBR = (None, "Jan", "Feb", "Mar", "Apr", "May", "Jun",
               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")
_DAY_ABBR = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")

_US_PER_SECOND = 1000000
_US_PER_DAY = 86400 * _US_PER_SECOND
_MAX_DELTA_DAYS = 999999999


# --- Calendar arithmetic on ordinals -------------------------------------

def _is_leap(year):
    return year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)


def _leap_shift(year, month):
    """1 when 29 February of `year` comes before the first of `month`."""
    return 1 if month > 2 and _is_leap(year) else 0


def _month_length(year, month):
    return (_MONTH_STARTS[month] - _MONTH_STARTS[month - 1]
            + _leap_shift(year, month + 1) - _leap_shift(year, month))


def _jan1_ordinal(year):
    """The ordinal of 1 January of `year`."""
    y = year - 1
    return y * 365 + y // 4 - y // 100 + y // 400 + 1


def _ymd_to_ord(year, month, day):
    return (_jan1_ordinal(year) + _MONTH_STARTS[month - 1] + _leap_shift(year, month)
            + day - 1)


def _ord_to_ymd(n):
    """(year, month, day) of day ordinal n (1 is 0001-01-01)."""
    # 146097 days make 400 years exactly; the estimate is off by at most one.
    year = (n - 1) * 400 // 146097 + 1
    while _jan1_ordinal(year) > n:
        year -= 1
    while _jan1_ordinal(year + 1) <= n:
        year += 1
    into_year = n - _jan1_ordinal(year)       # 0 on 1 January
    # No month is longer than 31 days, so this never overshoots; step on
    # while the following month has already begun.
    month = into_year // 31 + 1
    while month < 12 and into_year >= _MONTH_STARTS[month] + _leap_shift(year, month + 1):
        month += 1
    return year, month, into_year - _MONTH_STARTS[month - 1] - _leap_shift(year, month) + 1


def _weekday_of(n):
    """0 for Monday .. 6 for Sunday; ordinal 1 was a Monday."""
    return (n - 1) % 7


def _thursdays_from(year):
    """The ordinal of the first Thursday of `year`.  That Thursday lies in
    ISO week 1, so the ISO year counts its whole weeks from it."""
    jan1 = _jan1_ordinal(year)
    return jan1 + (3 - _weekday_of(jan1)) % 7


def _iso_week_date(n):
    """(ISO year, week, weekday) of ordinal n.  A week belongs to the year
    holding its Thursday, and is numbered from that year's first Thursday."""
    weekday = _weekday_of(n)
    thursday = n + 3 - weekday
    iso_year = _ord_to_ymd(thursday)[0]
    return iso_year, (thursday - _thursdays_from(iso_year)) // 7 + 1, weekday + 1


# --- Validating constructor arguments -----------------------------------------

def _valid_ymd(year, month, day):
    """year, month and day as ints, all within the calendar; ValueError
    names the first that is not."""
    year, month, day = _index(year), _index(month), _index(day)
    if not MINYEAR <= year <= MAXYEAR:
        raise ValueError("year %d is out of range" % year)
    if not 1 <= month <= 12:
        raise ValueError("month must be in 1..12")
    last = _month_length(year, month)
    if not 1 <= day <= last:
        raise ValueError("day %d must be in range 1..%d for month %d in year %d"
                         % (day, last, month, year))
    return year, month, day


# The clock's fields in order, each with the largest value it may hold.
_CLOCK_LIMITS = (("hour", 23), ("minute", 59), ("second", 59), ("microsecond", 999999))


def _valid_clock(hour, minute, second, microsecond):
    """The tuple (hour, minute, second, microsecond) of ints, checked one by
    one against _CLOCK_LIMITS once all have converted."""
    clock = (_index(hour), _index(minute), _index(second), _index(microsecond))
    for value, (name, top) in zip(clock, _CLOCK_LIMITS):
        if not 0 <= value <= top:
            raise ValueError("%s must be in 0..%d" % (name, top))
    return clock


def _valid_fold(fold):
    if fold not in (0, 1):
        raise ValueError("fold must be either 0 or 1")
    return fold


def _check_tzinfo(tz):
    if tz is not None and not isinstance(tz, tzinfo):
        raise TypeError("tzinfo argument must be None or of a tzinfo subclass, not type '%s'"
                        % type(tz).__name__)


def _round_half_even(num, den):
    """num / den rounded to an integer, ties to even (den > 0)."""
    q, r = divmod(num, den)
    r2 = 2 * r
    if r2 > den or (r2 == den and q & 1):
        q += 1
    return q


def _ask_zone(tz, question, dt):
    """tz's answer to `question` ("utcoffset", "dst" or "tzname") about dt,
    once it is of the kind the question allows; None without a tzinfo."""
    if tz is None:
        return None
    answer = getattr(tz, question)(dt)
    if answer is None:
        return None
    if question == "tzname":
        if not isinstance(answer, str):
            raise TypeError("tzinfo.tzname() must return None or a string, not '%s'"
                            % type(answer).__name__)
        return answer
    if not isinstance(answer, timedelta):
        raise TypeError("tzinfo.%s() must return None or timedelta, not '%s'"
                        % (question, type(answer).__name__))
    if not -_DAY_LIMIT < answer < _DAY_LIMIT:
        raise ValueError("offset must be a timedelta strictly between "
                         "-timedelta(hours=24) and timedelta(hours=24), not %r" % answer)
    return answer


# --- Text of times and offsets ----------------------------------------------

def _split_span(us):
    """(hours, minutes, seconds, microseconds) of a non-negative span of
    microseconds."""
    whole, fraction = divmod(us, _US_PER_SECOND)
    minutes, seconds = divmod(whole, 60)
    hours, minutes = divmod(minutes, 60)
    return hours, minutes, seconds, fraction


# isoformat()'s timespec values, from the coarsest: each shows one more
# field (the last two, the second's fraction to 3 or 6 digits).
_TIMESPECS = ("hours", "minutes", "seconds", "milliseconds", "microseconds")


def _clock_text(clock, timespec):
    """HH[:MM[:SS[.fff|.ffffff]]] of a clock tuple, down to the unit asked for."""
    if timespec == "auto":
        timespec = "microseconds" if clock[3] else "seconds"
    if timespec not in _TIMESPECS:
        raise ValueError("Unknown timespec value")
    depth = _TIMESPECS.index(timespec)
    text = ":".join(["%02d" % v for v in clock[:min(depth, 2) + 1]])
    if depth == 3:
        text += ".%03d" % (clock[3] // 1000)
    elif depth == 4:
        text += ".%06d" % clock[3]
    return text


def _offset_text(offset, colons=True):
    """+HH:MM, with :SS and .ffffff only when they are not zero (no colons
    when `colons` is false); '' for None."""
    if offset is None:
        return ""
    span = offset._span
    hours, minutes, seconds, fraction = _split_span(abs(span))
    fields = ["%02d" % hours, "%02d" % minutes]
    if seconds or fraction:
        fields.append("%02d" % seconds)
    text = ("-" if span < 0 else "+") + (":" if colons else "").join(fields)
    if fraction:
        text += ".%06d" % fraction
    return text


# strftime directives answered from the formatted object itself; every
# other directive is left to time.strftime and the struct_time.
_OWN_CODES = ("f", "z", ":z", "Z")


def _own_code_text(code, clocked):
    """The text of one of _OWN_CODES for `clocked`, the time or datetime
    being formatted, or None for a date (no fraction, no zone)."""
    if code == "f":
        return format(0 if clocked is None else clocked._clock[3], "06d")
    if clocked is None:
        return ""
    if code == "Z":
        return clocked.tzname() or ""
    return _offset_text(clocked.utcoffset(), code == ":z")


def _strftime(fmt, fields, clocked):
    """fmt applied to `fields` (a struct_time) and, for _OWN_CODES, to
    `clocked` (see _own_code_text).  The stretches of fmt between those
    codes go to time.strftime one by one, so the text made here is never
    itself read as a format."""
    if not isinstance(fmt, str):
        raise TypeError("strftime() argument 1 must be str, not %s" % type(fmt).__name__)
    import time as _time
    out = []
    pending = 0                 # where the stretch not yet formatted begins
    last = len(fmt) - 1
    i = fmt.find("%")
    while 0 <= i < last:
        code = ":z" if fmt.startswith(":z", i + 1) else fmt[i + 1]
        if code in _OWN_CODES:
            if pending < i:
                out.append(_time.strftime(fmt[pending:i], fields))
            out.append(_own_code_text(code, clocked))
            pending = i + 1 + len(code)
        i = fmt.find("%", i + 1 + len(code))
    if pending < len(fmt):
        out.append(_time.strftime(fmt[pending:], fields))
    return "".join(out)


def _struct_time(fields):
    import time as _time
    return _time.struct_time(fields)


def _format_via_strftime(self, fmt):
    """__format__ of date and time: strftime(fmt), or str() for an empty fmt."""
    if not isinstance(fmt, str):
        raise TypeError("must be str, not %s" % type(fmt).__name__)
    if fmt:
        return self.strftime(fmt)
    return str(self)


# --- Ordering -------------------------------------------------------------------

def _ordered_by_keys(cls):
    """Class decorator: the six rich comparisons between instances of cls,
    each applying its operator to the pair of keys that
    self._keys_against(other, ordering) gives.  That method may instead
    return None, for two values that can never be equal (it raises itself
    when an ordering comparison is not allowed), or NotImplemented."""
    def make(test, ordering):
        def compare(self, other):
            if not isinstance(other, cls):
                return NotImplemented
            keys = self._keys_against(other, ordering)
            if keys is None:
                return test is _operator.ne
            if keys is NotImplemented:
                return keys
            return test(*keys)
        return compare

    for name, test, ordering in (("__eq__", _operator.eq, False),
                                 ("__ne__", _operator.ne, False),
                                 ("__lt__", _operator.lt, True),
                                 ("__le__", _operator.le, True),
                                 ("__gt__", _operator.gt, True),
                                 ("__ge__", _operator.ge, True)):
        method = make(test, ordering)
        method.__name__ = name
        method.__qualname__ = cls.__qualname__ + "." + name
        setattr(cls, name, method)
    return cls


def _memo_hash(self, compute):
    """hash of self, computed by compute(self) the first time and kept in
    the _hash_memo slot after that."""
    try:
        return self._hash_memo
    except AttributeError:
        self._hash_memo = value = compute(self)
        return value


def _reduce_packed(self):
    """__reduce__ of date, time and datetime: the class itself rebuilds the
    value from the arguments _packed_args() gives (their constructors
    accept that packed form)."""
    return type(self), self._packed_args()


# --- ISO 8601 parsing -------------------------------------------------------

def _digits(s, start, count):
    """The integer of s[start:start+count] when all are ASCII digits, else None."""
    end = start + count
    if end > len(s):
        return None
    value = 0
    for i in range(start, end):
        c = s[i]
        if not "0" <= c <= "9":
            return None
        value = value * 10 + (ord(c) - 48)
    return value


def _parse_iso_date(s):
    """(year, month, day) of an ISO 8601 date forming all of s, else None."""
    n = len(s)
    year = _digits(s, 0, 4)
    if year is None:
        return None
    if n == 10 and s[4] == "-" and s[7] == "-":                 # YYYY-MM-DD
        month, day = _digits(s, 5, 2), _digits(s, 8, 2)
    elif n == 8 and s[4] != "-" and s[4] != "W":                # YYYYMMDD
        month, day = _digits(s, 4, 2), _digits(s, 6, 2)
    elif n in (8, 10) and s[4:6] == "-W":                       # YYYY-Www[-D]
        week = _digits(s, 6, 2)
        wday = 1
        if n == 10:
            if s[8] != "-":
                return None
            wday = _digits(s, 9, 1)
        if week is None or wday is None:
            return None
        return _iso_to_ymd(year, week, wday)
    elif n in (7, 8) and s[4] == "W":                           # YYYYWww[D]
        week = _digits(s, 5, 2)
        wday = 1 if n == 7 else _digits(s, 7, 1)
        if week is None or wday is None:
            return None
        return _iso_to_ymd(year, week, wday)
    else:
        return None
    if month is None or day is None:
        return None
    if year < MINYEAR or not 1 <= month <= 12 or not 1 <= day <= _month_length(year, month):
        return None
    return year, month, day


def _iso_to_ymd(year, week, wday):
    """(year, month, day) of an ISO calendar date; raises ValueError when it
    does not exist."""
    if not MINYEAR <= year <= MAXYEAR:
        raise ValueError("Year is out of range: %d" % year)
    first_thursday = _thursdays_from(year)
    weeks_in_year = (_thursdays_from(year + 1) - first_thursday) // 7
    if week < 1 or week > weeks_in_year:
        raise ValueError("Invalid week: %d" % week)
    if wday < 1 or wday > 7:
        raise ValueError("Invalid weekday: %d (range is [1, 7])" % wday)
    # The Thursday of the week is its day 4.
    n = first_thursday + 7 * (week - 1) + wday - 4
    if n < 1 or n > _MAX_ORDINAL:
        raise ValueError("Year is out of range: %d" % year)
    return _ord_to_ymd(n)


def _parse_hms(s, start, end):
    """Hours, minutes, seconds and microseconds of s[start:end]: HH, HH:MM,
    HHMM, HH:MM:SS or HHMMSS, the seconds optionally with a fraction after
    '.' or ','.  None when the text is not of that form."""
    hh = _digits(s, start, 2)
    if hh is None:
        return None
    pos = start + 2
    mm = ss = us = 0
    if pos < end:
        colon = s[pos] == ":"
        if colon:
            pos += 1
        mm = _digits(s, pos, 2)
        if mm is None or pos + 2 > end:
            return None
        pos += 2
        if pos < end:
            if colon:
                if s[pos] != ":":
                    return None
                pos += 1
            ss = _digits(s, pos, 2)
            if ss is None or pos + 2 > end:
                return None
            pos += 2
            if pos < end:
                if s[pos] not in ".,":
                    return None
                pos += 1
                if pos >= end:
                    return None
                frac = 0
                count = 0
                while pos < end:
                    c = s[pos]
                    if not "0" <= c <= "9":
                        return None
                    if count < 6:
                        frac = frac * 10 + (ord(c) - 48)
                        count += 1
                    pos += 1
                us = frac * 10 ** (6 - count)
    if hh > 23 or mm > 59 or ss > 59:
        return None
    return hh, mm, ss, us


def _parse_iso_time(s, start):
    """(hour, minute, second, microsecond, tzinfo) of s[start:], else None."""
    n = len(s)
    end = n
    for i in range(start, n):
        if s[i] in "+-Z":
            end = i
            break
    hms = _parse_hms(s, start, end)
    if hms is None:
        return None
    tz = None
    if end < n:
        if s[end] == "Z":
            if end + 1 != n:
                return None
            tz = timezone.utc
        else:
            off = _parse_hms(s, end + 1, n)
            if off is None:
                return None
            us = ((off[0] * 60 + off[1]) * 60 + off[2]) * _US_PER_SECOND + off[3]
            if s[end] == "-":
                us = -us
            tz = timezone.utc if us == 0 else timezone(_td_from_us(us))
    return hms + (tz,)


def _bad_iso(s):
    return ValueError("Invalid isoformat string: %r" % (s,))


# --- timedelta ------------------------------------------------------------

_TD_UNITS = (("days", _US_PER_DAY), ("seconds", _US_PER_SECOND), ("microseconds", 1),
             ("milliseconds", 1000), ("minutes", 60 * _US_PER_SECOND),
             ("hours", 3600 * _US_PER_SECOND), ("weeks", 7 * _US_PER_DAY))


def _td_from_us(us, cls=None):
    """A timedelta (of class cls, timedelta by default) spanning `us`
    microseconds; OverflowError beyond the range of days."""
    days = us // _US_PER_DAY
    if not -_MAX_DELTA_DAYS <= days <= _MAX_DELTA_DAYS:
        raise OverflowError("days=%d; must have magnitude <= %d" % (days, _MAX_DELTA_DAYS))
    self = object.__new__(timedelta if cls is None else cls)
    self._span = us
    return self


@_ordered_by_keys
class timedelta:
    """A duration: the difference between two dates or times."""

    # The whole duration is one signed count of microseconds; days, seconds
    # and microseconds are read from it.
    __slots__ = ("_span",)

    def __new__(cls, days=0, seconds=0, microseconds=0, milliseconds=0,
                minutes=0, hours=0, weeks=0):
        num = 0
        den = 1
        values = (days, seconds, microseconds, milliseconds, minutes, hours, weeks)
        for (name, unit), value in zip(_TD_UNITS, values):
            if isinstance(value, int):
                if value:
                    num += value * unit * den
            elif isinstance(value, float):
                n, d = value.as_integer_ratio()
                if d > den:
                    num *= d // den
                    den = d
                num += n * unit * (den // d)
            else:
                raise TypeError("unsupported type for timedelta %s component: %s"
                                % (name, type(value).__name__))
        return _td_from_us(num if den == 1 else _round_half_even(num, den), cls)

    @property
    def days(self):
        return self._span // _US_PER_DAY

    @property
    def seconds(self):
        return self._span % _US_PER_DAY // _US_PER_SECOND

    @property
    def microseconds(self):
        return self._span % _US_PER_SECOND

    def _fields(self):
        """(days, seconds, microseconds): the normalized fields."""
        days, rest = divmod(self._span, _US_PER_DAY)
        return (days,) + divmod(rest, _US_PER_SECOND)

    def total_seconds(self):
        """The duration in seconds, as a float."""
        return self._span / _US_PER_SECOND

    def __repr__(self):
        shown = ["%s=%d" % pair for pair in zip(("days", "seconds", "microseconds"),
                                                 self._fields()) if pair[1]]
        return "%s.%s(%s)" % (type(self).__module__, type(self).__qualname__,
                              ", ".join(shown) or "0")

    def __str__(self):
        days, seconds, fraction = self._fields()
        text = "%d:%02d:%02d" % _split_span(seconds * _US_PER_SECOND)[:3]
        if days:
            text = "%d day%s, %s" % (days, "" if days in (1, -1) else "s", text)
        if fraction:
            text += ".%06d" % fraction
        return text

    def __add__(self, other):
        if isinstance(other, timedelta):
            return _td_from_us(self._span + other._span)
        return NotImplemented

    __radd__ = __add__

    def __sub__(self, other):
        if isinstance(other, timedelta):
            return _td_from_us(self._span - other._span)
        return NotImplemented

    def __rsub__(self, other):
        if isinstance(other, timedelta):
            return _td_from_us(other._span - self._span)
        return NotImplemented

    def __neg__(self):
        return _td_from_us(-self._span)

    def __pos__(self):
        return _td_from_us(self._span)

    def __abs__(self):
        return _td_from_us(abs(self._span))

    def __mul__(self, other):
        if isinstance(other, int):
            return _td_from_us(self._span * other)
        if isinstance(other, float):
            n, d = other.as_integer_ratio()
            return _td_from_us(_round_half_even(self._span * n, d))
        return NotImplemented

    __rmul__ = __mul__

    def __truediv__(self, other):
        if isinstance(other, timedelta):
            o = other._span
            if o == 0:
                raise ZeroDivisionError("division by zero")
            return self._span / o
        if isinstance(other, int):
            if other == 0:
                raise ZeroDivisionError("division by zero")
            if other < 0:
                return _td_from_us(_round_half_even(-self._span, -other))
            return _td_from_us(_round_half_even(self._span, other))
        if isinstance(other, float):
            n, d = other.as_integer_ratio()
            if n == 0:
                raise ZeroDivisionError("division by zero")
            if n < 0:
                n, d = -n, -d
            return _td_from_us(_round_half_even(self._span * d, n))
        return NotImplemented

    def __floordiv__(self, other):
        if isinstance(other, timedelta):
            o = other._span
            if o == 0:
                raise ZeroDivisionError("integer division or modulo by zero")
            return self._span // o
        if isinstance(other, int):
            if other == 0:
                raise ZeroDivisionError("integer division or modulo by zero")
            return _td_from_us(self._span // other)
        return NotImplemented

    def __mod__(self, other):
        if isinstance(other, timedelta):
            o = other._span
            if o == 0:
                raise ZeroDivisionError("integer division or modulo by zero")
            return _td_from_us(self._span % o)
        return NotImplemented

    def __divmod__(self, other):
        if isinstance(other, timedelta):
            o = other._span
            if o == 0:
                raise ZeroDivisionError("integer division or modulo by zero")
            q, r = divmod(self._span, o)
            return q, _td_from_us(r)
        return NotImplemented

    def _keys_against(self, other, ordering):
        return self._span, other._span

    def __hash__(self):
        return hash(self._span)

    def __bool__(self):
        return self._span != 0

    def __reduce__(self):
        return (type(self), self._fields())

    def __copy__(self):
        return self

    def __deepcopy__(self, memo):
        return self


timedelta.min = _td_from_us(-_MAX_DELTA_DAYS * _US_PER_DAY)
timedelta.max = _td_from_us((_MAX_DELTA_DAYS + 1) * _US_PER_DAY - 1)
timedelta.resolution = _td_from_us(1)

_MAX_ORDINAL = _ymd_to_ord(MAXYEAR, 12, 31)
_ZERO = _td_from_us(0)
_DAY_LIMIT = _td_from_us(_US_PER_DAY)


# --- date -----------------------------------------------------------------

@_ordered_by_keys
class date:
    """A date in the proleptic Gregorian calendar."""

    # _ymd is the tuple (year, month, day); it is also the sort key.
    __slots__ = ("_ymd",)

    def __new__(cls, year, month=None, day=None):
        if month is None and isinstance(year, bytes) and len(year) == 4 and 1 <= year[2] <= 12:
            # Pickled state: year (two bytes, big-endian), month, day.
            ymd = (year[0] * 256 + year[1], year[2], year[3])
        else:
            ymd = _valid_ymd(year, month, day)
        self = object.__new__(cls)
        self._ymd = ymd
        return self

    # Alternate constructors.

    @classmethod
    def fromtimestamp(cls, t):
        """The local date of a POSIX timestamp."""
        wall = _in_calendar(_wall_clock_us(_timestamp_us(t)))
        return cls(*_ord_to_ymd(wall // _US_PER_DAY + 1))

    @classmethod
    def today(cls):
        """The current local date."""
        import time as _time
        return cls.fromtimestamp(_time.time())

    @classmethod
    def fromordinal(cls, n):
        """The date of proleptic Gregorian ordinal n (1 is 0001-01-01)."""
        n = _index(n)
        if not 1 <= n <= _MAX_ORDINAL:
            raise ValueError("ordinal must be >= 1" if n < 1 else "year is out of range")
        return cls(*_ord_to_ymd(n))

    @classmethod
    def fromisoformat(cls, date_string):
        """The date of an ISO 8601 date text."""
        if not isinstance(date_string, str):
            raise TypeError("fromisoformat: argument must be str")
        ymd = _parse_iso_date(date_string)
        if ymd is None:
            raise _bad_iso(date_string)
        return cls(*ymd)

    @classmethod
    def fromisocalendar(cls, year, week, day):
        """The date of an ISO calendar year, week and weekday."""
        return cls(*_iso_to_ymd(_index(year), _index(week), _index(day)))

    @classmethod
    def strptime(cls, date_string, format):
        """The date parsed from date_string by format (as time.strptime)."""
        fields, _zone = _parsed(date_string, format)
        return cls(*fields[:3])

    # Fields.

    year = property(lambda self: self._ymd[0])
    month = property(lambda self: self._ymd[1])
    day = property(lambda self: self._ymd[2])

    # Views.

    def __repr__(self):
        return "%s.%s(%d, %d, %d)" % ((type(self).__module__, type(self).__qualname__) + self._ymd)

    def isoformat(self):
        return "%04d-%02d-%02d" % self._ymd

    __str__ = isoformat

    def ctime(self):
        return "%s %s %2d 00:00:00 %04d" % (_DAY_ABBR[self.weekday()], _MONTH_ABBR[self._ymd[1]],
                                            self._ymd[2], self._ymd[0])

    def strftime(self, format):
        return _strftime(format, self.timetuple(), None)

    __format__ = _format_via_strftime

    def timetuple(self):
        return _struct_time(self._ymd + (0, 0, 0, self.weekday(), self._yday(), -1))

    def _yday(self):
        return self.toordinal() - _jan1_ordinal(self._ymd[0]) + 1

    def toordinal(self):
        return _ymd_to_ord(*self._ymd)

    def weekday(self):
        """Monday is 0, Sunday is 6."""
        return _weekday_of(self.toordinal())

    def isoweekday(self):
        """Monday is 1, Sunday is 7."""
        return _weekday_of(self.toordinal()) + 1

    def isocalendar(self):
        """IsoCalendarDate(year, week, weekday) of the ISO 8601 calendar."""
        return IsoCalendarDate(*_iso_week_date(self.toordinal()))

    def replace(self, year=None, month=None, day=None):
        """A date with the given fields changed."""
        return type(self)(self._ymd[0] if year is None else year,
                          self._ymd[1] if month is None else month,
                          self._ymd[2] if day is None else day)

    __replace__ = replace

    # Comparisons and arithmetic.

    def _keys_against(self, other, ordering):
        # A datetime is a date too, yet the two never compare as equal
        # and cannot be ordered against each other.
        if isinstance(self, datetime) or isinstance(other, datetime):
            return NotImplemented
        return self._ymd, other._ymd

    def __hash__(self):
        return hash(self._ymd)

    def _days_later(self, days):
        """The date `days` days after this one, of this one's class."""
        n = self.toordinal() + days
        if not 1 <= n <= _MAX_ORDINAL:
            raise OverflowError("date value out of range")
        return type(self)(*_ord_to_ymd(n))

    def __add__(self, other):
        if isinstance(other, timedelta):
            return self._days_later(other.days)
        return NotImplemented

    __radd__ = __add__

    def __sub__(self, other):
        if isinstance(other, timedelta):
            # Only the days field counts: a date less a second is that
            # same date, less a negative second the next one.
            return self._days_later(-other.days)
        if isinstance(other, date) and not isinstance(other, datetime):
            return _td_from_us((self.toordinal() - other.toordinal()) * _US_PER_DAY)
        return NotImplemented

    __reduce__ = _reduce_packed

    def _packed_args(self):
        year, month, day = self._ymd
        return (bytes((year >> 8, year & 255, month, day)),)


date.min = date(MINYEAR, 1, 1)
date.max = date(MAXYEAR, 12, 31)
date.resolution = timedelta(days=1)


class IsoCalendarDate(tuple):
    """The (year, week, weekday) of date.isocalendar()."""

    __slots__ = ()

    def __new__(cls, year, week, weekday):
        return tuple.__new__(cls, (year, week, weekday))

    @property
    def year(self):
        return self[0]

    @property
    def week(self):
        return self[1]

    @property
    def weekday(self):
        return self[2]

    def __reduce__(self):
        # Pickles as a plain tuple, so unpickling needs no private name.
        return (tuple, (tuple(self),))

    def __repr__(self):
        return "%s.%s(year=%d, week=%d, weekday=%d)" % (
            type(self).__module__, type(self).__qualname__, self[0], self[1], self[2])


IsoCalendarDate.__module__ = "datetime"
IsoCalendarDate.__qualname__ = "IsoCalendarDate"


# --- tzinfo -----------------------------------------------------------------

class tzinfo:
    """Abstract base class of time zone information."""

    __slots__ = ()

    def tzname(self, dt):
        raise NotImplementedError("tzinfo subclass must override tzname()")

    def utcoffset(self, dt):
        raise NotImplementedError("tzinfo subclass must override utcoffset()")

    def dst(self, dt):
        raise NotImplementedError("tzinfo subclass must override dst()")

    def fromutc(self, dt):
        """The local time of dt, a UTC time with this tzinfo attached."""
        if not isinstance(dt, datetime):
            raise TypeError("fromutc() requires a datetime argument")
        if dt.tzinfo is not self:
            raise ValueError("fromutc: dt.tzinfo is not self")
        dtoff = dt.utcoffset()
        if dtoff is None:
            raise ValueError("fromutc: non-None utcoffset() result required")
        dtdst = dt.dst()
        if dtdst is None:
            raise ValueError("fromutc: non-None dst() result required")
        delta = dtoff - dtdst
        if delta:
            dt += delta
            dtdst = dt.dst()
            if dtdst is None:
                raise ValueError("fromutc: tz.dst() gave inconsistent results; cannot convert")
        return dt + dtdst

    def __reduce__(self):
        # A zone is rebuilt by calling its class with no arguments (the
        # documented requirement on subclasses; a class may still name
        # others with __getinitargs__) and then given back its state.
        hook = getattr(type(self), "__getinitargs__", None)
        rebuilt = (type(self), () if hook is None else tuple(hook(self)))
        state = self.__getstate__()
        return rebuilt + (state,) if state else rebuilt


# --- Shared by time and datetime --------------------------------------------

def _parsed(text, format):
    """What the time module's strptime engine reads from text: the seven
    fields year .. microsecond, and a tuple holding the fixed-offset zone
    when the text gave an offset (else empty, so the class gets no tzinfo
    argument at all)."""
    import _strptime
    found, micro, offset_micro = _strptime._strptime(text, format)
    # found is laid out as a struct_time: the zone name and the offset in
    # seconds close it.
    *_, zone_name, offset = found
    zone = ()
    if offset is not None:
        span = timedelta(seconds=offset, microseconds=offset_micro)
        zone = (timezone(span, zone_name) if zone_name else timezone(span),)
    return tuple(found[:6]) + (micro,), zone


# The time-of-day fields, read-only.
_HOUR = property(lambda self: self._clock[0])
_MINUTE = property(lambda self: self._clock[1])
_SECOND = property(lambda self: self._clock[2])
_MICROSECOND = property(lambda self: self._clock[3])
_TZINFO = property(lambda self: self._tzinfo)
_FOLD = property(lambda self: self._fold)


def _clock_us(clock):
    """Microseconds since midnight of a clock tuple."""
    hour, minute, second, micro = clock
    return ((hour * 60 + minute) * 60 + second) * _US_PER_SECOND + micro


def _set_clock(self, clock, tz, fold):
    self._clock = clock
    self._tzinfo = tz
    self._fold = fold
    return self


def _overlaid(current, given):
    """The values of `current`, each replaced by its counterpart in `given`
    unless that is None."""
    return tuple(old if new is None else new for old, new in zip(current, given))


def _numbers_text(values, keep):
    """The values joined by ", ", trailing zeros left out beyond the first
    `keep`."""
    end = len(values)
    while end > keep and not values[end - 1]:
        end -= 1
    return ", ".join(["%d" % v for v in values[:end]])


def _repr_with_zone(self, fields):
    """repr() of a time or datetime whose positional fields read `fields`."""
    if self._tzinfo is not None:
        fields += ", tzinfo=%r" % (self._tzinfo,)
    if self._fold:
        fields += ", fold=1"
    return "%s.%s(%s)" % (type(self).__module__, type(self).__qualname__, fields)


def _zoned_args(packed, tz):
    """_packed_args() of a time or datetime: the packed bytes, then the
    tzinfo when there is one."""
    return (packed,) if tz is None else (packed, tz)


def _unpack_clock(packed):
    """The clock tuple of the last six bytes of a pickled time or datetime:
    hour, minute, second, then the microsecond as three big-endian bytes."""
    return (packed[-6], packed[-5], packed[-4], int.from_bytes(packed[-3:], "big"))


def _pack_clock(clock, hour_flag=0):
    """Six bytes: hour (with hour_flag or-ed in), minute, second, then the
    microsecond in three big-endian bytes."""
    hour, minute, second, micro = clock
    return bytes((hour | hour_flag, minute, second)) + micro.to_bytes(3, "big")


def _utc_keys(self, other, ordering, mixed_error):
    """Sort keys for two times or two datetimes: their microsecond counts
    (_micros()) as they stand when both are naive or share a tzinfo, else
    less their UTC offsets.  When one is naive and the other aware there
    are none: TypeError(mixed_error) if `ordering`, else None."""
    mine, theirs = self._micros(), other._micros()
    if self._tzinfo is other._tzinfo:
        return mine, theirs
    my_offset, their_offset = self.utcoffset(), other.utcoffset()
    if my_offset is None and their_offset is None:
        return mine, theirs
    if my_offset is None or their_offset is None:
        if ordering:
            raise TypeError(mixed_error)
        return None
    return mine - my_offset._span, theirs - their_offset._span


def _hash_as_utc(self):
    """Hash of a time or datetime through its UTC microsecond count, so
    that equal values in different zones agree; the first of two repeated
    wall times decides the offset."""
    plain = self.replace(fold=0) if self._fold else self
    offset = plain.utcoffset()
    return hash(plain._micros() - (0 if offset is None else offset._span))


# --- time -------------------------------------------------------------------

@_ordered_by_keys
class time:
    """A time of day, optionally with a tzinfo."""

    # _clock is the tuple (hour, minute, second, microsecond).
    __slots__ = ("_clock", "_tzinfo", "_fold", "_hash_memo")

    def __new__(cls, hour=0, minute=0, second=0, microsecond=0, tzinfo=None, *, fold=0):
        if isinstance(hour, bytes) and len(hour) == 6 and (hour[0] & 127) < 24:
            # Pickled state: the hour byte carries the fold in its top bit;
            # the tzinfo, if any, comes second.
            tz = None if isinstance(minute, int) else minute
            _check_tzinfo(tz)
            clock = _unpack_clock(hour)
            return _set_clock(object.__new__(cls), (clock[0] & 127,) + clock[1:], tz,
                              hour[0] >> 7)
        clock = _valid_clock(hour, minute, second, microsecond)
        fold = _valid_fold(fold)
        _check_tzinfo(tzinfo)
        return _set_clock(object.__new__(cls), clock, tzinfo, fold)

    @classmethod
    def fromisoformat(cls, time_string):
        """The time of an ISO 8601 time text (a leading 'T' is allowed)."""
        if not isinstance(time_string, str):
            raise TypeError("fromisoformat: argument must be str")
        start = 1 if time_string[:1] == "T" else 0
        parsed = _parse_iso_time(time_string, start)
        if parsed is None:
            raise _bad_iso(time_string)
        return cls(*parsed)

    @classmethod
    def strptime(cls, date_string, format):
        """The time parsed from date_string by format (as time.strptime)."""
        fields, zone = _parsed(date_string, format)
        return cls(*fields[3:], *zone)

    hour = _HOUR
    minute = _MINUTE
    second = _SECOND
    microsecond = _MICROSECOND
    tzinfo = _TZINFO
    fold = _FOLD

    # Zone.

    def utcoffset(self):
        return _ask_zone(self._tzinfo, "utcoffset", None)

    def dst(self):
        return _ask_zone(self._tzinfo, "dst", None)

    def tzname(self):
        return _ask_zone(self._tzinfo, "tzname", None)

    # Views.

    def __repr__(self):
        return _repr_with_zone(self, _numbers_text(self._clock, 2))

    def isoformat(self, timespec="auto"):
        return _clock_text(self._clock, timespec) + _offset_text(self.utcoffset())

    __str__ = isoformat

    def strftime(self, format):
        return _strftime(format, _struct_time((1900, 1, 1) + self._clock[:3] + (0, 1, -1)),
                         self)

    __format__ = _format_via_strftime

    def replace(self, hour=None, minute=None, second=None, microsecond=None,
                tzinfo=True, *, fold=None):
        """A time with the given fields changed."""
        return type(self)(*_overlaid(self._clock, (hour, minute, second, microsecond)),
                          self._tzinfo if tzinfo is True else tzinfo,
                          fold=self._fold if fold is None else fold)

    __replace__ = replace

    # Comparisons.

    def _micros(self):
        return _clock_us(self._clock)

    def _keys_against(self, other, ordering):
        return _utc_keys(self, other, ordering,
                         "can't compare offset-naive and offset-aware times")

    def __hash__(self):
        return _memo_hash(self, _hash_as_utc)

    def __bool__(self):
        return True

    __reduce__ = _reduce_packed

    def _packed_args(self):
        # The fold rides in the top bit of the hour byte.
        return _zoned_args(_pack_clock(self._clock, self._fold << 7), self._tzinfo)


time.min = time(0, 0, 0)
time.max = time(23, 59, 59, 999999)
time.resolution = timedelta(microseconds=1)


# --- datetime -----------------------------------------------------------------

def _localtime(secs):
    """time.localtime(secs), with the platform's failure as OverflowError."""
    import time as _time
    try:
        return _time.localtime(secs)
    except (OverflowError, OSError) as e:
        raise OverflowError("timestamp out of range for platform time_t") from e


def _timestamp_us(t):
    """POSIX timestamp t (an int, a float or an object with __float__) as
    a whole number of microseconds, halves rounded to even."""
    if isinstance(t, int):
        return t * _US_PER_SECOND
    if not isinstance(t, float):
        to_float = getattr(type(t), "__float__", None)
        if to_float is None:
            raise TypeError("'%s' object cannot be interpreted as a timestamp"
                            % type(t).__name__)
        t = to_float(t)
    if t != t:
        raise ValueError("Invalid value NaN (not a number)")
    if t in (float("inf"), float("-inf")):
        raise OverflowError("cannot convert float infinity to integer")
    num, den = t.as_integer_ratio()
    return _round_half_even(num * _US_PER_SECOND, den)


def _wall_clock_us(posix_us):
    """The local wall clock at POSIX time posix_us (in microseconds), as
    microseconds since 0001-01-01 00:00: the instant moved by the local
    zone's offset then in force."""
    seconds = posix_us // _US_PER_SECOND
    return posix_us + _localtime(seconds).tm_gmtoff * _US_PER_SECOND + _POSIX_START_US


def _in_calendar(us):
    """us (microseconds since 0001-01-01 00:00) when its day lies between
    date.min and date.max; else ValueError naming the year it falls in."""
    day = us // _US_PER_DAY + 1
    if not 1 <= day <= _MAX_ORDINAL:
        raise ValueError("year %d is out of range" % _ord_to_ymd(day)[0])
    return us


_EPOCH_ORD = 719163          # 1970-01-01
# Microseconds from 0001-01-01 00:00 to the start of POSIX time.
_POSIX_START_US = (_EPOCH_ORD - 1) * _US_PER_DAY


def _local_offset(u):
    """The local UTC offset in seconds at POSIX time u, and the zone name."""
    import time as _time
    tm = _time.localtime(u)
    return tm.tm_gmtoff, tm.tm_zone


def _offset_near(u, fallback):
    """The local UTC offset at u, or `fallback` when the platform cannot
    convert u (a day beyond the range of its time_t)."""
    try:
        return _local_offset(u)[0]
    except (OverflowError, OSError, ValueError):
        return fallback


def _local_to_utc(local, fold):
    """The POSIX time whose local wall time is `local` (seconds since the
    epoch as if local time were UTC): the earlier of two candidates for fold
    0, the later for fold 1; in a gap, fold 0 uses the offset in force
    before it and fold 1 the one after."""
    here = _offset_near(local, None)
    before = _offset_near(local - 86400, here)
    after = _offset_near(local + 86400, here)
    offsets = {off for off in (before, after, here) if off is not None}
    if not offsets:
        _local_offset(local)            # raises the platform's error
    found = []
    for off in sorted(offsets, reverse=True):
        u = local - off
        if _offset_near(u, None) == off and u not in found:
            found.append(u)
    if not found:
        if before is None or after is None:
            return local - (before if after is None else after), False
        return (local - before if fold == 0 else local - after), False
    if len(found) == 1:
        return found[0], False
    return (found[0] if fold == 0 else found[-1]), True


@_ordered_by_keys
class datetime(date):
    """A date and a time of day, optionally with a tzinfo."""

    # _ymd comes from date; _clock is (hour, minute, second, microsecond).
    __slots__ = ("_clock", "_tzinfo", "_fold", "_hash_memo")

    def __new__(cls, year, month=None, day=None, hour=0, minute=0, second=0,
                microsecond=0, tzinfo=None, *, fold=0):
        if isinstance(year, bytes) and len(year) == 10 and 1 <= (year[2] & 127) <= 12:
            # Pickled state: the four bytes of a date, whose month byte
            # carries the fold in its top bit, then the six of a time; the
            # tzinfo, if any, comes second.
            _check_tzinfo(month)
            self = object.__new__(cls)
            self._ymd = (year[0] * 256 + year[1], year[2] & 127, year[3])
            return _set_clock(self, _unpack_clock(year), month, year[2] >> 7)
        ymd = _valid_ymd(year, month, day)
        clock = _valid_clock(hour, minute, second, microsecond)
        fold = _valid_fold(fold)
        _check_tzinfo(tzinfo)
        self = object.__new__(cls)
        self._ymd = ymd
        return _set_clock(self, clock, tzinfo, fold)

    hour = _HOUR
    minute = _MINUTE
    second = _SECOND
    microsecond = _MICROSECOND
    tzinfo = _TZINFO
    fold = _FOLD

    # Alternate constructors.

    @classmethod
    def _from_us(cls, us, tz, fold=0):
        """The datetime `us` microseconds after 0001-01-01 00:00."""
        days, rem = divmod(us, _US_PER_DAY)
        if not 0 <= days < _MAX_ORDINAL:
            raise OverflowError("date value out of range")
        y, m, d = _ord_to_ymd(days + 1)
        secs, frac = divmod(rem, _US_PER_SECOND)
        mm, ss = divmod(secs, 60)
        hh, mm = divmod(mm, 60)
        return cls(y, m, d, hh, mm, ss, frac, tz, fold=fold)

    def _micros(self):
        """Microseconds since 0001-01-01 00:00 of the wall time."""
        return (_ymd_to_ord(*self._ymd) - 1) * _US_PER_DAY + _clock_us(self._clock)

    @classmethod
    def _at_instant(cls, posix_us, tz):
        """The datetime of POSIX time posix_us (in microseconds): tz's local
        time of it when tz is given, else the naive local wall time, with
        fold 1 when that wall time is passing for the second time."""
        if tz is not None:
            return tz.fromutc(cls._from_us(_in_calendar(posix_us + _POSIX_START_US), tz))
        wall = _in_calendar(_wall_clock_us(posix_us))
        seconds = posix_us // _US_PER_SECOND
        first, repeated = _local_to_utc((wall - _POSIX_START_US) // _US_PER_SECOND, 0)
        return cls._from_us(wall, None, 1 if repeated and first < seconds else 0)

    @classmethod
    def _naive_utc(cls, posix_us):
        """The naive UTC datetime of POSIX time posix_us (in microseconds)."""
        return cls._from_us(_in_calendar(posix_us + _POSIX_START_US), None)

    @classmethod
    def fromtimestamp(cls, t, tz=None):
        """The local time of POSIX timestamp t, or its time in zone tz."""
        _check_tzinfo(tz)
        return cls._at_instant(_timestamp_us(t), tz)

    @classmethod
    def utcfromtimestamp(cls, t):
        """The naive UTC time of POSIX timestamp t (deprecated)."""
        import warnings
        warnings.warn("datetime.datetime.utcfromtimestamp() is deprecated and scheduled "
                      "for removal in a future version. Use timezone-aware objects to "
                      "represent datetimes in UTC: "
                      "datetime.datetime.fromtimestamp(timestamp, datetime.UTC).",
                      DeprecationWarning, stacklevel=2)
        return cls._naive_utc(_timestamp_us(t))

    @classmethod
    def now(cls, tz=None):
        """The current local time, or the current time in zone tz."""
        import time as _time
        _check_tzinfo(tz)
        return cls._at_instant(_timestamp_us(_time.time()), tz)

    @classmethod
    def today(cls):
        import time as _time
        return cls._at_instant(_timestamp_us(_time.time()), None)

    @classmethod
    def utcnow(cls):
        """The current naive UTC time (deprecated)."""
        import warnings
        import time as _time
        warnings.warn("datetime.datetime.utcnow() is deprecated and scheduled for removal "
                      "in a future version. Use timezone-aware objects to represent "
                      "datetimes in UTC: datetime.datetime.now(datetime.UTC).",
                      DeprecationWarning, stacklevel=2)
        return cls._naive_utc(_timestamp_us(_time.time()))

    @classmethod
    def fromordinal(cls, n):
        n = _index(n)
        if not 1 <= n <= _MAX_ORDINAL:
            raise ValueError("ordinal must be >= 1" if n < 1 else "year is out of range")
        return cls(*_ord_to_ymd(n))

    @classmethod
    def combine(cls, date, time, tzinfo=True):
        """The datetime of a date and a time (and the time's tzinfo unless
        one is given)."""
        return _join_day_and_clock(cls, date, time, tzinfo)

    @classmethod
    def fromisoformat(cls, date_string):
        """The datetime of an ISO 8601 text: a date, optionally followed by
        one separator character and a time."""
        if not isinstance(date_string, str):
            raise TypeError("fromisoformat: argument must be str")
        s = date_string
        n = len(s)
        # The date part's length follows from its form.
        if n >= 5 and s[4] == "-":
            if n >= 6 and s[5] == "W":
                dlen = 10 if n >= 9 and s[8] == "-" else 8
            else:
                dlen = 10
        elif n >= 5 and s[4] == "W":
            dlen = 8 if n >= 8 and "0" <= s[7] <= "9" else 7
        else:
            dlen = 8
        try:
            ymd = _parse_iso_date(s[:dlen])
        except ValueError:
            raise _bad_iso(s) from None
        if ymd is None:
            raise _bad_iso(s)
        if n == dlen:
            return cls(*ymd)
        if n < dlen + 2:
            raise _bad_iso(s)
        parsed = _parse_iso_time(s, dlen + 1)
        if parsed is None:
            raise _bad_iso(s)
        return cls(*(ymd + parsed))

    @classmethod
    def strptime(cls, date_string, format):
        """The datetime parsed from date_string by format (as time.strptime)."""
        fields, zone = _parsed(date_string, format)
        return cls(*fields, *zone)

    # Parts.  In these methods `date` and `time` are the module's classes:
    # a class body is no enclosing scope for the functions defined in it.

    def date(self):
        return date(*self._ymd)

    def time(self):
        return time(*self._clock, fold=self._fold)

    def timetz(self):
        return time(*self._clock, self._tzinfo, fold=self._fold)

    def replace(self, year=None, month=None, day=None, hour=None, minute=None,
                second=None, microsecond=None, tzinfo=True, *, fold=None):
        """A datetime with the given fields changed."""
        given = (year, month, day, hour, minute, second, microsecond)
        return type(self)(*_overlaid(self._ymd + self._clock, given),
                          self._tzinfo if tzinfo is True else tzinfo,
                          fold=self._fold if fold is None else fold)

    __replace__ = replace

    # Zone.

    def utcoffset(self):
        return _ask_zone(self._tzinfo, "utcoffset", self)

    def dst(self):
        return _ask_zone(self._tzinfo, "dst", self)

    def tzname(self):
        return _ask_zone(self._tzinfo, "tzname", self)

    def _local_timestamp_us(self):
        """POSIX time in microseconds of this naive datetime read as local
        time, and whether the wall time occurs twice."""
        local = self._micros() - _POSIX_START_US
        secs, frac = divmod(local, _US_PER_SECOND)
        u, ambiguous = _local_to_utc(secs, self._fold)
        return u * _US_PER_SECOND + frac, ambiguous

    def timestamp(self):
        """POSIX time of this datetime (naive ones are local time)."""
        if self._tzinfo is None or self.utcoffset() is None:
            return self._local_timestamp_us()[0] / _US_PER_SECOND
        return (self._micros() - self.utcoffset()._span - _POSIX_START_US) / _US_PER_SECOND

    def astimezone(self, tz=None):
        """The same instant in zone tz (the local zone when None)."""
        _check_tzinfo(tz)
        offset = None if self._tzinfo is None else self.utcoffset()
        if offset is None:
            utc_us = self._local_timestamp_us()[0] + _POSIX_START_US
        else:
            if tz is self._tzinfo:
                return self
            utc_us = self._micros() - offset._span
        if tz is None:
            secs = (utc_us - _POSIX_START_US) // _US_PER_SECOND
            gmtoff, zone = _local_offset(secs)
            tz = timezone(timedelta(seconds=gmtoff), zone)
        utc = type(self)._from_us(utc_us, tz)
        return tz.fromutc(utc)

    # Views.

    def __repr__(self):
        return _repr_with_zone(self, _numbers_text(self._ymd + self._clock, 5))

    def isoformat(self, sep="T", timespec="auto"):
        if not isinstance(sep, str) or len(sep) != 1:
            raise TypeError("isoformat() argument 1 must be a unicode character, not %s"
                            % type(sep).__name__)
        return ("%04d-%02d-%02d" % self._ymd + sep + _clock_text(self._clock, timespec)
                + _offset_text(self.utcoffset()))

    def __str__(self):
        return self.isoformat(" ")

    def ctime(self):
        return "%s %s %2d %02d:%02d:%02d %04d" % (
            _DAY_ABBR[self.weekday()], _MONTH_ABBR[self._ymd[1]], self._ymd[2],
            self._clock[0], self._clock[1], self._clock[2], self._ymd[0])

    def timetuple(self):
        dst = self.dst()
        flag = -1 if dst is None else (1 if dst else 0)
        return _struct_time(self._ymd + self._clock[:3] + (self.weekday(), self._yday(), flag))

    def utctimetuple(self):
        off = self.utcoffset()
        t = self
        if off:
            t = self - off
        return _struct_time(t._ymd + t._clock[:3] + (t.weekday(), t._yday(), 0))

    def strftime(self, format):
        return _strftime(format, self.timetuple(), self)

    # Comparisons and arithmetic.

    def _keys_against(self, other, ordering):
        keys = _utc_keys(self, other, ordering,
                         "can't compare offset-naive and offset-aware datetimes")
        if (keys is not None and not ordering and self._tzinfo is not other._tzinfo
                and (self._fold_shifts_offset() or other._fold_shifts_offset())):
            # A wall time that occurs twice with different offsets equals
            # nothing in another zone.
            return None
        return keys

    def _fold_shifts_offset(self):
        return self.replace(fold=1 - self._fold).utcoffset() != self.utcoffset()

    def __hash__(self):
        return _memo_hash(self, _hash_as_utc)

    def __add__(self, other):
        if isinstance(other, timedelta):
            return type(self)._from_us(self._micros() + other._span, self._tzinfo)
        return NotImplemented

    __radd__ = __add__

    def __sub__(self, other):
        if isinstance(other, timedelta):
            return type(self)._from_us(self._micros() - other._span, self._tzinfo)
        if isinstance(other, datetime):
            mine, theirs = _utc_keys(
                self, other, True, "can't subtract offset-naive and offset-aware datetimes")
            return _td_from_us(mine - theirs)
        return NotImplemented

    __reduce__ = _reduce_packed

    def _packed_args(self):
        # The four bytes of a date, the fold riding in the top bit of the
        # month byte, then the six of the clock.
        year, month, day = self._ymd
        packed = bytes((year >> 8, year & 255, month | self._fold << 7, day))
        return _zoned_args(packed + _pack_clock(self._clock), self._tzinfo)


def _join_day_and_clock(cls, day, clock, tz):
    """datetime.combine(): its parameters are named after the classes they
    must be instances of, so the checks live out here where those names
    still mean the classes."""
    if not isinstance(day, date):
        raise TypeError("combine() argument 1 must be datetime.date, not %s"
                        % type(day).__name__)
    if not isinstance(clock, time):
        raise TypeError("combine() argument 2 must be datetime.time, not %s"
                        % type(clock).__name__)
    return cls(*day._ymd, *clock._clock,
               clock._tzinfo if tz is True else tz, fold=clock._fold)


datetime.min = datetime(MINYEAR, 1, 1)
datetime.max = datetime(MAXYEAR, 12, 31, 23, 59, 59, 999999)
datetime.resolution = timedelta(microseconds=1)


# --- timezone -------------------------------------------------------------------

class timezone(tzinfo):
    """A fixed offset from UTC, with an optional name."""

    __slots__ = ("_offset", "_name")

    def __new__(cls, offset, name=None):
        if not isinstance(offset, timedelta):
            raise TypeError("timezone() argument 1 must be datetime.timedelta, not %s"
                            % type(offset).__name__)
        if name is not None and not isinstance(name, str):
            raise TypeError("timezone() argument 2 must be str, not %s" % type(name).__name__)
        if name is None and cls is timezone and not offset and _UTC is not None:
            return _UTC
        if not -_DAY_LIMIT < offset < _DAY_LIMIT:
            raise ValueError("offset must be a timedelta strictly between "
                             "-timedelta(hours=24) and timedelta(hours=24), not %r" % offset)
        self = object.__new__(cls)
        self._offset = offset
        self._name = name
        return self

    def __reduce__(self):
        named = () if self._name is None else (self._name,)
        return (type(self), (self._offset,) + named)

    def __eq__(self, other):
        if isinstance(other, timezone):
            return self._offset == other._offset
        return NotImplemented

    def __hash__(self):
        return hash(self._offset)

    def __repr__(self):
        if self is _UTC:
            return "%s.%s.utc" % (type(self).__module__, type(self).__qualname__)
        if self._name is None:
            return "%s.%s(%r)" % (type(self).__module__, type(self).__qualname__, self._offset)
        return "%s.%s(%r, %r)" % (type(self).__module__, type(self).__qualname__,
                                  self._offset, self._name)

    def __str__(self):
        return self.tzname(None)

    def _check_dt(self, dt, what):
        if dt is not None and not isinstance(dt, datetime):
            raise TypeError("%s(dt) argument must be a datetime instance or None, not %s"
                            % (what, type(dt).__name__))

    def utcoffset(self, dt):
        self._check_dt(dt, "utcoffset")
        return self._offset

    def tzname(self, dt):
        self._check_dt(dt, "tzname")
        if self._name is not None:
            return self._name
        if not self._offset:
            return "UTC"
        return "UTC" + _offset_text(self._offset)

    def dst(self, dt):
        self._check_dt(dt, "dst")
        return None

    def fromutc(self, dt):
        if not isinstance(dt, datetime):
            raise TypeError("fromutc() argument must be a datetime instance, not %s"
                            % type(dt).__name__)
        if dt.tzinfo is not self:
            raise ValueError("fromutc: dt.tzinfo is not self")
        return dt + self._offset

    def __copy__(self):
        return self

    def __deepcopy__(self, memo):
        return self


_UTC = None
_UTC = timezone(_ZERO)
timezone.utc = UTC = _UTC
timezone.min = timezone(-timedelta(hours=23, minutes=59))
timezone.max = timezone(timedelta(hours=23, minutes=59))
