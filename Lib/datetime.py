"""Dates, times and intervals: date, time, datetime, timedelta, tzinfo and
timezone.

Dates follow the proleptic Gregorian calendar; all calendar arithmetic is
done here on day ordinals (0001-01-01 is day 1), so the module needs the
``time`` module only to read the clock, to learn the local zone and for
``strftime``/``strptime``.
"""

import sys as _sys
from operator import index as _index

__all__ = ("date", "datetime", "time", "timedelta", "timezone", "tzinfo",
           "MINYEAR", "MAXYEAR", "UTC")

MINYEAR = 1
MAXYEAR = 9999

_DAYS_IN_MONTH = (0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)
_DAYS_BEFORE_MONTH = (0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334)
_MONTH_ABBR = (None, "Jan", "Feb", "Mar", "Apr", "May", "Jun",
               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")
_DAY_ABBR = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")

_US_PER_SECOND = 1000000
_US_PER_DAY = 86400 * _US_PER_SECOND
_MAX_DELTA_DAYS = 999999999


# --- Calendar arithmetic on ordinals -------------------------------------

def _is_leap(year):
    return year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)


def _days_in_month(year, month):
    if month == 2 and _is_leap(year):
        return 29
    return _DAYS_IN_MONTH[month]


def _days_before_year(year):
    """Days in the years 1 .. year-1."""
    y = year - 1
    return y * 365 + y // 4 - y // 100 + y // 400


def _ymd_to_ord(year, month, day):
    before = _DAYS_BEFORE_MONTH[month]
    if month > 2 and _is_leap(year):
        before += 1
    return _days_before_year(year) + before + day


def _ord_to_ymd(n):
    """(year, month, day) of day ordinal n (1 is 0001-01-01)."""
    # 146097 days make 400 years exactly; the estimate is off by at most one.
    year = (n - 1) * 400 // 146097 + 1
    while _days_before_year(year) >= n:
        year -= 1
    while _days_before_year(year + 1) < n:
        year += 1
    doy = n - _days_before_year(year)          # 1-based day of the year
    leap = 1 if _is_leap(year) else 0
    month = 12
    while True:
        before = _DAYS_BEFORE_MONTH[month] + (leap if month > 2 else 0)
        if before < doy:
            return year, month, doy - before
        month -= 1


def _iso_week1_monday(year):
    first = _ymd_to_ord(year, 1, 1)
    weekday = (first + 6) % 7
    monday = first - weekday
    if weekday > 3:          # 1 January falls on Friday..Sunday: week 1 starts later
        monday += 7
    return monday


def _check_date_fields(year, month, day):
    year = _index(year)
    month = _index(month)
    day = _index(day)
    if not MINYEAR <= year <= MAXYEAR:
        raise ValueError("year %d is out of range" % year)
    if not 1 <= month <= 12:
        raise ValueError("month must be in 1..12")
    dim = _days_in_month(year, month)
    if not 1 <= day <= dim:
        raise ValueError("day %d must be in range 1..%d for month %d in year %d"
                         % (day, dim, month, year))
    return year, month, day


def _check_time_fields(hour, minute, second, microsecond, fold):
    hour = _index(hour)
    minute = _index(minute)
    second = _index(second)
    microsecond = _index(microsecond)
    if not 0 <= hour <= 23:
        raise ValueError("hour must be in 0..23")
    if not 0 <= minute <= 59:
        raise ValueError("minute must be in 0..59")
    if not 0 <= second <= 59:
        raise ValueError("second must be in 0..59")
    if not 0 <= microsecond <= 999999:
        raise ValueError("microsecond must be in 0..999999")
    if fold not in (0, 1):
        raise ValueError("fold must be either 0 or 1")
    return hour, minute, second, microsecond, fold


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


def _cmp(a, b):
    return 0 if a == b else (1 if a > b else -1)


def _check_offset(name, offset):
    """Checks what utcoffset() or dst() returned."""
    if offset is None:
        return None
    if not isinstance(offset, timedelta):
        raise TypeError("tzinfo.%s() must return None or timedelta, not '%s'"
                        % (name, type(offset).__name__))
    if not -timedelta(1) < offset < timedelta(1):
        raise ValueError("offset must be a timedelta strictly between "
                         "-timedelta(hours=24) and timedelta(hours=24), not %r" % offset)
    return offset


def _check_tzname(name):
    if name is not None and not isinstance(name, str):
        raise TypeError("tzinfo.tzname() must return None or a string, not '%s'"
                        % type(name).__name__)
    return name


def _format_offset(off, sep=":"):
    """+HH:MM[:SS[.ffffff]] for an offset, '' for None."""
    if off is None:
        return ""
    us = off._us()
    sign = "+"
    if us < 0:
        sign = "-"
        us = -us
    secs, frac = divmod(us, _US_PER_SECOND)
    mm, ss = divmod(secs, 60)
    hh, mm = divmod(mm, 60)
    s = "%s%02d%s%02d" % (sign, hh, sep, mm)
    if ss or frac:
        s += "%s%02d" % (sep, ss)
        if frac:
            s += ".%06d" % frac
    return s


def _format_time(hh, mm, ss, us, timespec):
    if timespec == "auto":
        timespec = "microseconds" if us else "seconds"
    if timespec == "hours":
        return "%02d" % hh
    if timespec == "minutes":
        return "%02d:%02d" % (hh, mm)
    if timespec == "seconds":
        return "%02d:%02d:%02d" % (hh, mm, ss)
    if timespec == "milliseconds":
        return "%02d:%02d:%02d.%03d" % (hh, mm, ss, us // 1000)
    if timespec == "microseconds":
        return "%02d:%02d:%02d.%06d" % (hh, mm, ss, us)
    raise ValueError("Unknown timespec value")


def _wrap_strftime(obj, fmt, timetuple):
    """Expands %f, %z, %:z and %Z from obj, then formats the rest with
    time.strftime."""
    if not isinstance(fmt, str):
        raise TypeError("strftime() argument 1 must be str, not %s" % type(fmt).__name__)
    out = []
    i = 0
    n = len(fmt)
    while i < n:
        ch = fmt[i]
        i += 1
        if ch != "%" or i >= n:
            out.append(ch)
            continue
        ch = fmt[i]
        i += 1
        if ch == "f":
            out.append("%06d" % getattr(obj, "microsecond", 0))
        elif ch == "z":
            out.append(_format_offset(obj.utcoffset(), "") if hasattr(obj, "utcoffset") else "")
        elif ch == ":" and i < n and fmt[i] == "z":
            i += 1
            out.append(_format_offset(obj.utcoffset()) if hasattr(obj, "utcoffset") else "")
        elif ch == "Z":
            name = obj.tzname() if hasattr(obj, "tzname") else None
            out.append("" if name is None else name.replace("%", "%%"))
        else:
            out.append("%" + ch)
    import time as _time
    return _time.strftime("".join(out), timetuple)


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
    if year < MINYEAR or not 1 <= month <= 12 or not 1 <= day <= _days_in_month(year, month):
        return None
    return year, month, day


def _iso_to_ymd(year, week, wday):
    """(year, month, day) of an ISO calendar date; raises ValueError when it
    does not exist."""
    if not MINYEAR <= year <= MAXYEAR:
        raise ValueError("Year is out of range: %d" % year)
    if not 0 < week < 53:
        weeks = 52
        first = (_ymd_to_ord(year, 1, 1) + 6) % 7
        if first == 3 or (first == 2 and _is_leap(year)):
            weeks = 53
        if week != 53 or weeks != 53:
            raise ValueError("Invalid week: %d" % week)
    if not 0 < wday < 8:
        raise ValueError("Invalid weekday: %d (range is [1, 7])" % wday)
    n = _iso_week1_monday(year) + (week - 1) * 7 + (wday - 1)
    if not 1 <= n <= _MAX_ORDINAL:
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


def _td_from_us(us):
    days, rem = divmod(us, _US_PER_DAY)
    if not -_MAX_DELTA_DAYS <= days <= _MAX_DELTA_DAYS:
        raise OverflowError("days=%d; must have magnitude <= %d" % (days, _MAX_DELTA_DAYS))
    seconds, micro = divmod(rem, _US_PER_SECOND)
    self = object.__new__(timedelta)
    self._days = days
    self._seconds = seconds
    self._microseconds = micro
    self._hashcode = -1
    return self


class timedelta:
    """A duration: the difference between two dates or times."""

    __slots__ = ("_days", "_seconds", "_microseconds", "_hashcode")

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
        us = num if den == 1 else _round_half_even(num, den)
        d, rem = divmod(us, _US_PER_DAY)
        if not -_MAX_DELTA_DAYS <= d <= _MAX_DELTA_DAYS:
            raise OverflowError("days=%d; must have magnitude <= %d" % (d, _MAX_DELTA_DAYS))
        self = object.__new__(cls)
        self._days = d
        self._seconds, self._microseconds = divmod(rem, _US_PER_SECOND)
        self._hashcode = -1
        return self

    @property
    def days(self):
        return self._days

    @property
    def seconds(self):
        return self._seconds

    @property
    def microseconds(self):
        return self._microseconds

    def _us(self):
        return (self._days * 86400 + self._seconds) * _US_PER_SECOND + self._microseconds

    def total_seconds(self):
        """The duration in seconds, as a float."""
        return self._us() / _US_PER_SECOND

    def __repr__(self):
        parts = []
        if self._days:
            parts.append("days=%d" % self._days)
        if self._seconds:
            parts.append("seconds=%d" % self._seconds)
        if self._microseconds:
            parts.append("microseconds=%d" % self._microseconds)
        return "%s.%s(%s)" % (type(self).__module__, type(self).__qualname__,
                              ", ".join(parts) if parts else "0")

    def __str__(self):
        mm, ss = divmod(self._seconds, 60)
        hh, mm = divmod(mm, 60)
        s = "%d:%02d:%02d" % (hh, mm, ss)
        if self._days:
            s = "%d day%s, %s" % (self._days, "" if abs(self._days) == 1 else "s", s)
        if self._microseconds:
            s += ".%06d" % self._microseconds
        return s

    def __add__(self, other):
        if isinstance(other, timedelta):
            return _td_from_us(self._us() + other._us())
        return NotImplemented

    __radd__ = __add__

    def __sub__(self, other):
        if isinstance(other, timedelta):
            return _td_from_us(self._us() - other._us())
        return NotImplemented

    def __rsub__(self, other):
        if isinstance(other, timedelta):
            return _td_from_us(other._us() - self._us())
        return NotImplemented

    def __neg__(self):
        return _td_from_us(-self._us())

    def __pos__(self):
        return _td_from_us(self._us())

    def __abs__(self):
        return _td_from_us(abs(self._us()))

    def __mul__(self, other):
        if isinstance(other, int):
            return _td_from_us(self._us() * other)
        if isinstance(other, float):
            n, d = other.as_integer_ratio()
            return _td_from_us(_round_half_even(self._us() * n, d))
        return NotImplemented

    __rmul__ = __mul__

    def __truediv__(self, other):
        if isinstance(other, timedelta):
            o = other._us()
            if o == 0:
                raise ZeroDivisionError("division by zero")
            return self._us() / o
        if isinstance(other, int):
            if other == 0:
                raise ZeroDivisionError("division by zero")
            if other < 0:
                return _td_from_us(_round_half_even(-self._us(), -other))
            return _td_from_us(_round_half_even(self._us(), other))
        if isinstance(other, float):
            n, d = other.as_integer_ratio()
            if n == 0:
                raise ZeroDivisionError("division by zero")
            if n < 0:
                n, d = -n, -d
            return _td_from_us(_round_half_even(self._us() * d, n))
        return NotImplemented

    def __floordiv__(self, other):
        if isinstance(other, timedelta):
            o = other._us()
            if o == 0:
                raise ZeroDivisionError("integer division or modulo by zero")
            return self._us() // o
        if isinstance(other, int):
            if other == 0:
                raise ZeroDivisionError("integer division or modulo by zero")
            return _td_from_us(self._us() // other)
        return NotImplemented

    def __mod__(self, other):
        if isinstance(other, timedelta):
            o = other._us()
            if o == 0:
                raise ZeroDivisionError("integer division or modulo by zero")
            return _td_from_us(self._us() % o)
        return NotImplemented

    def __divmod__(self, other):
        if isinstance(other, timedelta):
            o = other._us()
            if o == 0:
                raise ZeroDivisionError("integer division or modulo by zero")
            q, r = divmod(self._us(), o)
            return q, _td_from_us(r)
        return NotImplemented

    def __eq__(self, other):
        if isinstance(other, timedelta):
            return self._us() == other._us()
        return NotImplemented

    def __ne__(self, other):
        if isinstance(other, timedelta):
            return self._us() != other._us()
        return NotImplemented

    def __lt__(self, other):
        if isinstance(other, timedelta):
            return self._us() < other._us()
        return NotImplemented

    def __le__(self, other):
        if isinstance(other, timedelta):
            return self._us() <= other._us()
        return NotImplemented

    def __gt__(self, other):
        if isinstance(other, timedelta):
            return self._us() > other._us()
        return NotImplemented

    def __ge__(self, other):
        if isinstance(other, timedelta):
            return self._us() >= other._us()
        return NotImplemented

    def __hash__(self):
        if self._hashcode == -1:
            self._hashcode = hash((self._days, self._seconds, self._microseconds))
        return self._hashcode

    def __bool__(self):
        return bool(self._days or self._seconds or self._microseconds)

    def __reduce__(self):
        return (type(self), (self._days, self._seconds, self._microseconds))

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

class date:
    """A date in the proleptic Gregorian calendar."""

    __slots__ = ("_year", "_month", "_day", "_hashcode")

    def __new__(cls, year, month=None, day=None):
        if month is None and isinstance(year, bytes) and len(year) == 4 and 1 <= year[2] <= 12:
            # Pickled state: year (two bytes, big-endian), month, day.
            self = object.__new__(cls)
            self._year = year[0] * 256 + year[1]
            self._month = year[2]
            self._day = year[3]
            self._hashcode = -1
            return self
        year, month, day = _check_date_fields(year, month, day)
        self = object.__new__(cls)
        self._year = year
        self._month = month
        self._day = day
        self._hashcode = -1
        return self

    # Alternate constructors.

    @classmethod
    def fromtimestamp(cls, t):
        """The local date of a POSIX timestamp."""
        y, m, d = _local_fields(t)[:3]
        return cls(y, m, d)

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
        import _strptime
        tt = _strptime._strptime(date_string, format)[0]
        return cls(*tt[0:3])

    # Fields.

    @property
    def year(self):
        return self._year

    @property
    def month(self):
        return self._month

    @property
    def day(self):
        return self._day

    # Views.

    def __repr__(self):
        return "%s.%s(%d, %d, %d)" % (type(self).__module__, type(self).__qualname__,
                                      self._year, self._month, self._day)

    def isoformat(self):
        return "%04d-%02d-%02d" % (self._year, self._month, self._day)

    __str__ = isoformat

    def ctime(self):
        return "%s %s %2d 00:00:00 %04d" % (_DAY_ABBR[self.weekday()], _MONTH_ABBR[self._month],
                                            self._day, self._year)

    def strftime(self, format):
        return _wrap_strftime(self, format, self.timetuple())

    __format__ = _format_via_strftime

    def timetuple(self):
        return _struct_time((self._year, self._month, self._day, 0, 0, 0, self.weekday(),
                             self._yday(), -1))

    def _yday(self):
        return _ymd_to_ord(self._year, self._month, self._day) - _days_before_year(self._year)

    def toordinal(self):
        return _ymd_to_ord(self._year, self._month, self._day)

    def weekday(self):
        """Monday is 0, Sunday is 6."""
        return (self.toordinal() + 6) % 7

    def isoweekday(self):
        """Monday is 1, Sunday is 7."""
        return (self.toordinal() + 6) % 7 + 1

    def isocalendar(self):
        """IsoCalendarDate(year, week, weekday) of the ISO 8601 calendar."""
        n = self.toordinal()
        year = self._year
        monday = _iso_week1_monday(year)
        if n < monday:
            year -= 1
            monday = _iso_week1_monday(year)
        else:
            following = _iso_week1_monday(year + 1)
            if n >= following:
                year += 1
                monday = following
        return IsoCalendarDate(year, (n - monday) // 7 + 1, (n + 6) % 7 + 1)

    def replace(self, year=None, month=None, day=None):
        """A date with the given fields changed."""
        return type(self)(self._year if year is None else year,
                          self._month if month is None else month,
                          self._day if day is None else day)

    __replace__ = replace

    # Comparisons and arithmetic.

    def _cmpkey(self):
        return (self._year, self._month, self._day)

    def _comparable(self, other):
        return isinstance(other, date) and not isinstance(other, datetime) \
            and not isinstance(self, datetime)

    def __eq__(self, other):
        if self._comparable(other):
            return self._cmpkey() == other._cmpkey()
        return NotImplemented

    def __ne__(self, other):
        if self._comparable(other):
            return self._cmpkey() != other._cmpkey()
        return NotImplemented

    def __lt__(self, other):
        if self._comparable(other):
            return self._cmpkey() < other._cmpkey()
        return NotImplemented

    def __le__(self, other):
        if self._comparable(other):
            return self._cmpkey() <= other._cmpkey()
        return NotImplemented

    def __gt__(self, other):
        if self._comparable(other):
            return self._cmpkey() > other._cmpkey()
        return NotImplemented

    def __ge__(self, other):
        if self._comparable(other):
            return self._cmpkey() >= other._cmpkey()
        return NotImplemented

    def __hash__(self):
        if self._hashcode == -1:
            self._hashcode = hash(self._cmpkey())
        return self._hashcode

    def __add__(self, other):
        if isinstance(other, timedelta):
            n = self.toordinal() + other._days
            if not 1 <= n <= _MAX_ORDINAL:
                raise OverflowError("date value out of range")
            return type(self)(*_ord_to_ymd(n))
        return NotImplemented

    __radd__ = __add__

    def __sub__(self, other):
        if isinstance(other, timedelta):
            return self + timedelta(-other._days)
        if isinstance(other, date) and not isinstance(other, datetime):
            return _td_from_us((self.toordinal() - other.toordinal()) * _US_PER_DAY)
        return NotImplemented

    def __reduce__(self):
        return (type(self), (self._state(),))

    def _state(self):
        return bytes((self._year >> 8, self._year & 255, self._month, self._day))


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
        getinitargs = getattr(self, "__getinitargs__", None)
        args = getinitargs() if getinitargs else ()
        getstate = getattr(self, "__getstate__", None)
        state = getstate() if getstate else getattr(self, "__dict__", None)
        if state:
            return (type(self), args, state)
        return (type(self), args)


# --- Shared by time and datetime --------------------------------------------

# The time-of-day fields, read-only.
_HOUR = property(lambda self: self._hour)
_MINUTE = property(lambda self: self._minute)
_SECOND = property(lambda self: self._second)
_MICROSECOND = property(lambda self: self._microsecond)
_TZINFO = property(lambda self: self._tzinfo)
_FOLD = property(lambda self: self._fold)


def _zone_utcoffset(tz, dt):
    """tz.utcoffset(dt), checked; None without a tzinfo."""
    if tz is None:
        return None
    return _check_offset("utcoffset", tz.utcoffset(dt))


def _zone_dst(tz, dt):
    if tz is None:
        return None
    return _check_offset("dst", tz.dst(dt))


def _zone_tzname(tz, dt):
    if tz is None:
        return None
    return _check_tzname(tz.tzname(dt))


def _replaced_time(self, hour, minute, second, microsecond, tzinfo, fold):
    """The time-of-day arguments for replace(): (hour, minute, second,
    microsecond, tzinfo) and fold, self's where an argument is left out."""
    return (self._hour if hour is None else hour,
            self._minute if minute is None else minute,
            self._second if second is None else second,
            self._microsecond if microsecond is None else microsecond,
            self._tzinfo if tzinfo is True else tzinfo), \
        self._fold if fold is None else fold


def _repr_with_zone(self, fields):
    """repr() of a time or datetime whose positional fields read `fields`."""
    if self._tzinfo is not None:
        fields += ", tzinfo=%r" % (self._tzinfo,)
    if self._fold:
        fields += ", fold=1"
    return "%s.%s(%s)" % (type(self).__module__, type(self).__qualname__, fields)


def _reduce_with_zone(self, protocol):
    """Pickles as the packed fields, then the tzinfo when there is one."""
    if self._tzinfo is None:
        return (type(self), (self._state(),))
    return (type(self), (self._state(), self._tzinfo))


def _strptime_fields(date_string, format):
    """time.strptime's fields of date_string, the microseconds and the
    fixed-offset timezone it names (None when it names none)."""
    import _strptime
    tt, fraction, gmtoff_fraction = _strptime._strptime(date_string, format)
    tz = None
    if tt[10] is not None:
        off = timedelta(seconds=tt[10], microseconds=gmtoff_fraction)
        tz = timezone(off, tt[9]) if tt[9] else timezone(off)
    return tt, fraction, tz


def _compared_through(cls):
    """Gives cls the six rich comparisons against instances of cls, through
    its _compare(other, ordering): -1, 0 or 1, or None when the two can never
    be equal (an ordering comparison raises in _compare instead)."""
    def __eq__(self, other):
        if isinstance(other, cls):
            return self._compare(other, False) == 0
        return NotImplemented

    def __ne__(self, other):
        if isinstance(other, cls):
            return self._compare(other, False) != 0
        return NotImplemented

    def __lt__(self, other):
        if isinstance(other, cls):
            return self._compare(other, True) < 0
        return NotImplemented

    def __le__(self, other):
        if isinstance(other, cls):
            return self._compare(other, True) <= 0
        return NotImplemented

    def __gt__(self, other):
        if isinstance(other, cls):
            return self._compare(other, True) > 0
        return NotImplemented

    def __ge__(self, other):
        if isinstance(other, cls):
            return self._compare(other, True) >= 0
        return NotImplemented

    for method in (__eq__, __ne__, __lt__, __le__, __gt__, __ge__):
        method.__qualname__ = cls.__qualname__ + "." + method.__name__
        setattr(cls, method.__name__, method)
    return cls


# --- time -------------------------------------------------------------------

@_compared_through
class time:
    """A time of day, optionally with a tzinfo."""

    __slots__ = ("_hour", "_minute", "_second", "_microsecond", "_tzinfo", "_fold",
                 "_hashcode")

    def __new__(cls, hour=0, minute=0, second=0, microsecond=0, tzinfo=None, *, fold=0):
        if isinstance(hour, bytes) and len(hour) == 6 and (hour[0] & 127) < 24:
            # Pickled state: hour (+128 for fold 1), minute, second,
            # microsecond in three bytes big-endian; the tzinfo follows.
            self = object.__new__(cls)
            state = hour
            if isinstance(minute, int):
                minute = None
            _check_tzinfo(minute)
            self._hour = state[0] & 127
            self._fold = state[0] >> 7
            self._minute = state[1]
            self._second = state[2]
            self._microsecond = (state[3] << 16) | (state[4] << 8) | state[5]
            self._tzinfo = minute
            self._hashcode = -1
            return self
        hour, minute, second, microsecond, fold = _check_time_fields(
            hour, minute, second, microsecond, fold)
        _check_tzinfo(tzinfo)
        self = object.__new__(cls)
        self._hour = hour
        self._minute = minute
        self._second = second
        self._microsecond = microsecond
        self._tzinfo = tzinfo
        self._fold = fold
        self._hashcode = -1
        return self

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
        tt, fraction, tz = _strptime_fields(date_string, format)
        return cls(tt[3], tt[4], tt[5], fraction, tz)

    hour = _HOUR
    minute = _MINUTE
    second = _SECOND
    microsecond = _MICROSECOND
    tzinfo = _TZINFO
    fold = _FOLD

    # Zone.

    def utcoffset(self):
        return _zone_utcoffset(self._tzinfo, None)

    def dst(self):
        return _zone_dst(self._tzinfo, None)

    def tzname(self):
        return _zone_tzname(self._tzinfo, None)

    # Views.

    def __repr__(self):
        if self._microsecond:
            s = "%d, %d, %d, %d" % (self._hour, self._minute, self._second, self._microsecond)
        elif self._second:
            s = "%d, %d, %d" % (self._hour, self._minute, self._second)
        else:
            s = "%d, %d" % (self._hour, self._minute)
        return _repr_with_zone(self, s)

    def isoformat(self, timespec="auto"):
        s = _format_time(self._hour, self._minute, self._second, self._microsecond, timespec)
        return s + _format_offset(self.utcoffset())

    __str__ = isoformat

    def strftime(self, format):
        return _wrap_strftime(self, format, _struct_time(
            (1900, 1, 1, self._hour, self._minute, self._second, 0, 1, -1)))

    __format__ = _format_via_strftime

    def replace(self, hour=None, minute=None, second=None, microsecond=None,
                tzinfo=True, *, fold=None):
        """A time with the given fields changed."""
        fields, fold = _replaced_time(self, hour, minute, second, microsecond, tzinfo, fold)
        return type(self)(*fields, fold=fold)

    __replace__ = replace

    # Comparisons.

    def _compare(self, other, ordering):
        """-1, 0 or 1; None when one is naive and the other aware (an error
        for an ordering comparison)."""
        a = ((self._hour * 60 + self._minute) * 60 + self._second) * _US_PER_SECOND \
            + self._microsecond
        b = ((other._hour * 60 + other._minute) * 60 + other._second) * _US_PER_SECOND \
            + other._microsecond
        if self._tzinfo is not other._tzinfo:
            off1 = self.utcoffset()
            off2 = other.utcoffset()
            if (off1 is None) != (off2 is None):
                if ordering:
                    raise TypeError("can't compare offset-naive and offset-aware times")
                return None
            if off1 is not None:
                a -= off1._us()
                b -= off2._us()
        return _cmp(a, b)

    def __hash__(self):
        if self._hashcode == -1:
            t = self.replace(fold=0) if self._fold else self
            us = ((t._hour * 60 + t._minute) * 60 + t._second) * _US_PER_SECOND + t._microsecond
            off = t.utcoffset()
            if off is None:
                self._hashcode = hash((us, None))
            else:
                self._hashcode = hash(us - off._us())
        return self._hashcode

    def __bool__(self):
        return True

    def _state(self):
        us = self._microsecond
        return bytes((self._hour + 128 * self._fold, self._minute, self._second,
                      us >> 16, (us >> 8) & 255, us & 255))

    __reduce_ex__ = _reduce_with_zone

    def __reduce__(self):
        return self.__reduce_ex__(2)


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


def _local_fields(t):
    """(year, month, day, hour, minute, second, microsecond) of the local
    time of POSIX timestamp t, with the microseconds rounded half to even."""
    secs, us = _split_timestamp(t)
    tm = _localtime(secs)
    return tm[0], tm[1], tm[2], tm[3], tm[4], min(tm[5], 59), us


def _split_timestamp(t):
    """Whole seconds and microseconds (rounded half to even) of timestamp t."""
    if isinstance(t, int):
        return t, 0
    if isinstance(t, float):
        if t != t or t in (float("inf"), float("-inf")):
            raise ValueError("Invalid value %r for a timestamp" % t) if t != t \
                else OverflowError("cannot convert float infinity to integer")
        n, d = t.as_integer_ratio()
        us = _round_half_even(n * _US_PER_SECOND, d)
        return divmod(us, _US_PER_SECOND)
    try:
        t = t.__float__()
    except AttributeError:
        raise TypeError("'%s' object cannot be interpreted as a timestamp"
                        % type(t).__name__) from None
    return _split_timestamp(t)


_EPOCH_ORD = 719163          # 1970-01-01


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


@_compared_through
class datetime(date):
    """A date and a time of day, optionally with a tzinfo."""

    __slots__ = ("_hour", "_minute", "_second", "_microsecond", "_tzinfo", "_fold")

    def __new__(cls, year, month=None, day=None, hour=0, minute=0, second=0,
                microsecond=0, tzinfo=None, *, fold=0):
        if isinstance(year, bytes) and len(year) == 10 and 1 <= (year[2] & 127) <= 12:
            # Pickled state: year (two bytes), month (+128 for fold 1), day,
            # hour, minute, second, microsecond in three bytes; the tzinfo
            # follows.
            state = year
            _check_tzinfo(month)
            self = object.__new__(cls)
            self._year = state[0] * 256 + state[1]
            self._month = state[2] & 127
            self._fold = state[2] >> 7
            self._day = state[3]
            self._hour = state[4]
            self._minute = state[5]
            self._second = state[6]
            self._microsecond = (state[7] << 16) | (state[8] << 8) | state[9]
            self._tzinfo = month
            self._hashcode = -1
            return self
        year, month, day = _check_date_fields(year, month, day)
        hour, minute, second, microsecond, fold = _check_time_fields(
            hour, minute, second, microsecond, fold)
        _check_tzinfo(tzinfo)
        self = object.__new__(cls)
        self._year = year
        self._month = month
        self._day = day
        self._hour = hour
        self._minute = minute
        self._second = second
        self._microsecond = microsecond
        self._tzinfo = tzinfo
        self._fold = fold
        self._hashcode = -1
        return self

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

    def _to_us(self):
        return ((((_ymd_to_ord(self._year, self._month, self._day) - 1) * 24 + self._hour) * 60
                 + self._minute) * 60 + self._second) * _US_PER_SECOND + self._microsecond

    @classmethod
    def _from_timestamp(cls, t, utc, tz):
        secs, us = _split_timestamp(t)
        if utc or tz is not None:
            total = (secs + (_EPOCH_ORD - 1) * 86400) * _US_PER_SECOND + us
            try:
                result = cls._from_us(total, tz)
            except OverflowError:
                raise ValueError("year is out of range") from None
            if tz is not None:
                result = tz.fromutc(result)
            return result
        tm = _localtime(secs)
        result = cls(tm[0], tm[1], tm[2], tm[3], tm[4], min(tm[5], 59), us)
        local = secs + tm.tm_gmtoff
        u, ambiguous = _local_to_utc(local, 1)
        if ambiguous and u == secs:
            probe, _ = _local_to_utc(local, 0)
            if probe != secs:
                result = result.replace(fold=1)
        return result

    @classmethod
    def fromtimestamp(cls, t, tz=None):
        """The local time of POSIX timestamp t, or its time in zone tz."""
        _check_tzinfo(tz)
        return cls._from_timestamp(t, False, tz)

    @classmethod
    def utcfromtimestamp(cls, t):
        """The naive UTC time of POSIX timestamp t (deprecated)."""
        import warnings
        warnings.warn("datetime.datetime.utcfromtimestamp() is deprecated and scheduled "
                      "for removal in a future version. Use timezone-aware objects to "
                      "represent datetimes in UTC: "
                      "datetime.datetime.fromtimestamp(timestamp, datetime.UTC).",
                      DeprecationWarning, stacklevel=2)
        return cls._from_timestamp(t, True, None)

    @classmethod
    def now(cls, tz=None):
        """The current local time, or the current time in zone tz."""
        import time as _time
        _check_tzinfo(tz)
        return cls._from_timestamp(_time.time(), False, tz)

    @classmethod
    def today(cls):
        import time as _time
        return cls._from_timestamp(_time.time(), False, None)

    @classmethod
    def utcnow(cls):
        """The current naive UTC time (deprecated)."""
        import warnings
        import time as _time
        warnings.warn("datetime.datetime.utcnow() is deprecated and scheduled for removal "
                      "in a future version. Use timezone-aware objects to represent "
                      "datetimes in UTC: datetime.datetime.now(datetime.UTC).",
                      DeprecationWarning, stacklevel=2)
        return cls._from_timestamp(_time.time(), True, None)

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
        if not isinstance(date, _date_class):
            raise TypeError("combine() argument 1 must be datetime.date, not %s"
                            % type(date).__name__)
        if not isinstance(time, _time_class):
            raise TypeError("combine() argument 2 must be datetime.time, not %s"
                            % type(time).__name__)
        if tzinfo is True:
            tzinfo = time.tzinfo
        return cls(date.year, date.month, date.day, time.hour, time.minute, time.second,
                   time.microsecond, tzinfo, fold=time.fold)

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
        tt, fraction, tz = _strptime_fields(date_string, format)
        return cls(tt[0], tt[1], tt[2], tt[3], tt[4], tt[5], fraction, tz)

    # Parts.

    def date(self):
        return _date_class(self._year, self._month, self._day)

    def time(self):
        return _time_class(self._hour, self._minute, self._second, self._microsecond,
                           fold=self._fold)

    def timetz(self):
        return _time_class(self._hour, self._minute, self._second, self._microsecond,
                           self._tzinfo, fold=self._fold)

    def replace(self, year=None, month=None, day=None, hour=None, minute=None,
                second=None, microsecond=None, tzinfo=True, *, fold=None):
        """A datetime with the given fields changed."""
        fields, fold = _replaced_time(self, hour, minute, second, microsecond, tzinfo, fold)
        return type(self)(self._year if year is None else year,
                          self._month if month is None else month,
                          self._day if day is None else day,
                          *fields, fold=fold)

    __replace__ = replace

    # Zone.

    def utcoffset(self):
        return _zone_utcoffset(self._tzinfo, self)

    def dst(self):
        return _zone_dst(self._tzinfo, self)

    def tzname(self):
        return _zone_tzname(self._tzinfo, self)

    def _local_timestamp_us(self):
        """POSIX time in microseconds of this naive datetime read as local
        time, and whether the wall time occurs twice."""
        local = self._to_us() - (_EPOCH_ORD - 1) * _US_PER_DAY
        secs, frac = divmod(local, _US_PER_SECOND)
        u, ambiguous = _local_to_utc(secs, self._fold)
        return u * _US_PER_SECOND + frac, ambiguous

    def timestamp(self):
        """POSIX time of this datetime (naive ones are local time)."""
        if self._tzinfo is None or self.utcoffset() is None:
            return self._local_timestamp_us()[0] / _US_PER_SECOND
        return (self - _EPOCH).total_seconds()

    def astimezone(self, tz=None):
        """The same instant in zone tz (the local zone when None)."""
        _check_tzinfo(tz)
        offset = None if self._tzinfo is None else self.utcoffset()
        if offset is None:
            utc_us = self._local_timestamp_us()[0] + (_EPOCH_ORD - 1) * _US_PER_DAY
        else:
            if tz is self._tzinfo:
                return self
            utc_us = self._to_us() - offset._us()
        if tz is None:
            secs = (utc_us - (_EPOCH_ORD - 1) * _US_PER_DAY) // _US_PER_SECOND
            gmtoff, zone = _local_offset(secs)
            tz = timezone(timedelta(seconds=gmtoff), zone)
        utc = type(self)._from_us(utc_us, tz)
        return tz.fromutc(utc)

    # Views.

    def __repr__(self):
        s = "%d, %d, %d, %d, %d" % (self._year, self._month, self._day, self._hour, self._minute)
        if self._microsecond:
            s += ", %d, %d" % (self._second, self._microsecond)
        elif self._second:
            s += ", %d" % self._second
        return _repr_with_zone(self, s)

    def isoformat(self, sep="T", timespec="auto"):
        if not isinstance(sep, str) or len(sep) != 1:
            raise TypeError("isoformat() argument 1 must be a unicode character, not %s"
                            % type(sep).__name__)
        return "%04d-%02d-%02d%s%s%s" % (
            self._year, self._month, self._day, sep,
            _format_time(self._hour, self._minute, self._second, self._microsecond, timespec),
            _format_offset(self.utcoffset()))

    def __str__(self):
        return self.isoformat(" ")

    def ctime(self):
        return "%s %s %2d %02d:%02d:%02d %04d" % (
            _DAY_ABBR[self.weekday()], _MONTH_ABBR[self._month], self._day,
            self._hour, self._minute, self._second, self._year)

    def timetuple(self):
        dst = self.dst()
        flag = -1 if dst is None else (1 if dst else 0)
        return _struct_time((self._year, self._month, self._day, self._hour, self._minute,
                             self._second, self.weekday(), self._yday(), flag))

    def utctimetuple(self):
        off = self.utcoffset()
        t = self
        if off:
            t = self - off
        return _struct_time((t._year, t._month, t._day, t._hour, t._minute, t._second,
                             t.weekday(), t._yday(), 0))

    def strftime(self, format):
        return _wrap_strftime(self, format, self.timetuple())

    # Comparisons and arithmetic.

    def _compare(self, other, ordering):
        """-1, 0 or 1; None when they can never be equal (an error for an
        ordering comparison between naive and aware)."""
        if self._tzinfo is other._tzinfo:
            return _cmp(self._naive_key(), other._naive_key())
        off1 = self.utcoffset()
        off2 = other.utcoffset()
        if (off1 is None) != (off2 is None):
            if ordering:
                raise TypeError("can't compare offset-naive and offset-aware datetimes")
            return None
        if off1 is None:
            return _cmp(self._naive_key(), other._naive_key())
        if not ordering:
            # A wall time that occurs twice with different offsets equals
            # nothing in another zone.
            if self.replace(fold=1 - self._fold).utcoffset() != off1:
                return None
            if other.replace(fold=1 - other._fold).utcoffset() != off2:
                return None
        return _cmp(self._to_us() - off1._us(), other._to_us() - off2._us())

    def _naive_key(self):
        return (self._year, self._month, self._day, self._hour, self._minute,
                self._second, self._microsecond)

    def __hash__(self):
        if self._hashcode == -1:
            t = self.replace(fold=0) if self._fold else self
            off = t.utcoffset()
            if off is None:
                self._hashcode = hash(t._naive_key())
            else:
                self._hashcode = hash(t._to_us() - off._us())
        return self._hashcode

    def __add__(self, other):
        if isinstance(other, timedelta):
            return type(self)._from_us(self._to_us() + other._us(), self._tzinfo)
        return NotImplemented

    __radd__ = __add__

    def __sub__(self, other):
        if isinstance(other, timedelta):
            return type(self)._from_us(self._to_us() - other._us(), self._tzinfo)
        if isinstance(other, datetime):
            a = self._to_us()
            b = other._to_us()
            if self._tzinfo is not other._tzinfo:
                off1 = self.utcoffset()
                off2 = other.utcoffset()
                if (off1 is None) != (off2 is None):
                    raise TypeError("can't subtract offset-naive and offset-aware datetimes")
                if off1 is not None:
                    a -= off1._us()
                    b -= off2._us()
            return _td_from_us(a - b)
        return NotImplemented

    def _state(self):
        us = self._microsecond
        return bytes((self._year >> 8, self._year & 255, self._month + 128 * self._fold,
                      self._day, self._hour, self._minute, self._second,
                      us >> 16, (us >> 8) & 255, us & 255))

    __reduce_ex__ = _reduce_with_zone

    def __reduce__(self):
        return self.__reduce_ex__(2)


_date_class = date
_time_class = time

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

    def __getinitargs__(self):
        if self._name is None:
            return (self._offset,)
        return (self._offset, self._name)

    def __reduce__(self):
        return (type(self), self.__getinitargs__())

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
        return "UTC" + _format_offset(self._offset)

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
_EPOCH = datetime(1970, 1, 1, tzinfo=UTC)
