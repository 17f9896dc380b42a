"""Calendars: month and year layouts as lists, text and HTML, and small
date functions (isleap, leapdays, weekday, monthrange, timegm).

Weeks start on Monday unless setfirstweekday() says otherwise; dates use
the proleptic Gregorian calendar.
"""

import sys
import datetime
from enum import IntEnum

__all__ = ["IllegalMonthError", "IllegalWeekdayError", "setfirstweekday",
           "firstweekday", "isleap", "leapdays", "weekday", "monthrange",
           "monthcalendar", "prmonth", "month", "prcal", "calendar",
           "timegm", "month_name", "month_abbr", "day_name", "day_abbr",
           "Calendar", "TextCalendar", "HTMLCalendar", "LocaleTextCalendar",
           "LocaleHTMLCalendar", "weekheader", "Day", "Month",
           "standalone_month_name", "standalone_month_abbr",
           "JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE", "JULY",
           "AUGUST", "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER",
           "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY",
           "SATURDAY", "SUNDAY"]


class IllegalMonthError(ValueError):
    """A month number outside 1..12."""

    def __init__(self, month):
        self.month = month

    def __str__(self):
        return "bad month number %r; must be 1-12" % (self.month,)


class IllegalWeekdayError(ValueError):
    """A weekday number outside 0..6."""

    def __init__(self, weekday):
        self.weekday = weekday

    def __str__(self):
        return "bad weekday number %r; must be 0 (Monday) to 6 (Sunday)" % (self.weekday,)


class Month(IntEnum):
    JANUARY = 1
    FEBRUARY = 2
    MARCH = 3
    APRIL = 4
    MAY = 5
    JUNE = 6
    JULY = 7
    AUGUST = 8
    SEPTEMBER = 9
    OCTOBER = 10
    NOVEMBER = 11
    DECEMBER = 12


class Day(IntEnum):
    MONDAY = 0
    TUESDAY = 1
    WEDNESDAY = 2
    THURSDAY = 3
    FRIDAY = 4
    SATURDAY = 5
    SUNDAY = 6


globals().update(Month.__members__)
globals().update(Day.__members__)

EPOCH = 1970


class _Names:
    """A read-only sequence of day or month names."""

    __slots__ = ("_names",)

    def __init__(self, names):
        self._names = tuple(names)

    def __getitem__(self, i):
        if isinstance(i, slice):
            return list(self._names[i])
        return self._names[i]

    def __len__(self):
        return len(self._names)

    def __iter__(self):
        return iter(self._names)

    def __repr__(self):
        return repr(list(self._names))


# The names of the C locale.
day_name = _Names(("Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                   "Saturday", "Sunday"))
day_abbr = _Names(("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"))
month_name = _Names(("", "January", "February", "March", "April", "May", "June",
                     "July", "August", "September", "October", "November", "December"))
month_abbr = _Names(("", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug",
                     "Sep", "Oct", "Nov", "Dec"))
standalone_month_name = month_name
standalone_month_abbr = month_abbr


def isleap(year):
    """True for leap years."""
    return year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)


def leapdays(y1, y2):
    """The number of leap years in range(y1, y2)."""
    y1 -= 1
    y2 -= 1
    return (y2 // 4 - y1 // 4) - (y2 // 100 - y1 // 100) + (y2 // 400 - y1 // 400)


def _days_in(year, month):
    # February is 28 or 29 days; from January to July the odd months have
    # 31 days, and from August on the even ones do.
    if month == 2:
        return 28 + isleap(year)
    return 30 + ((month + (month >= 8)) & 1)


def _day_number(year, month, day):
    # Days counted from 0001-01-01 (number 1, a Monday) on the proleptic
    # Gregorian calendar; any year, before 1 or after 9999 included, and a
    # day past the month's end simply runs on into the next month.
    before = year - 1
    count = 365 * before + before // 4 - before // 100 + before // 400
    for m in range(1, month):
        count += _days_in(year, m)
    return count + day


def _month_step(year, month, step):
    # The (year, month) `step` months after (or before) the given one.
    y, m0 = divmod(year * 12 + month - 1 + step, 12)
    return y, m0 + 1


def weekday(year, month, day):
    """Day of the week (0 is Monday) of year (any), month (1-12), day (1-31)."""
    # datetime.date checks the month and day; a year outside its range is
    # checked as a year of the same length.
    if datetime.MINYEAR <= year <= datetime.MAXYEAR:
        datetime.date(year, month, day)
    else:
        datetime.date(2000 if isleap(year) else 2001, month, day)
    return Day((_day_number(year, month, day) - 1) % 7)


def monthrange(year, month):
    """The weekday of the first day of the month and its number of days."""
    if not 1 <= month <= 12:
        raise IllegalMonthError(month)
    return weekday(year, month, 1), _days_in(year, month)


class Calendar:
    """Month and year layouts as lists; weeks start on firstweekday
    (0 is Monday, 6 is Sunday)."""

    def __init__(self, firstweekday=0):
        self.setfirstweekday(firstweekday)

    # The week start is kept reduced to 0..6, so that 7 means Monday again.
    def getfirstweekday(self):
        return self._week_origin

    def setfirstweekday(self, firstweekday):
        self._week_origin = firstweekday % 7

    @property
    def firstweekday(self):
        return self._week_origin

    @firstweekday.setter
    def firstweekday(self, value):
        self.setfirstweekday(value)

    def iterweekdays(self):
        """The weekday numbers of one week, starting with the first."""
        for i in range(self.firstweekday, self.firstweekday + 7):
            yield i % 7

    def itermonthdays3(self, year, month):
        """(year, month, day) for every day of the full weeks of the month."""
        day1, ndays = monthrange(year, month)
        before = (day1 - self.firstweekday) % 7
        after = (self.firstweekday - day1 - ndays) % 7
        # The leading days are the tail of the month before, the trailing
        # ones the head of the month after.
        py, pm = _month_step(year, month, -1)
        last = _days_in(py, pm)
        for d in range(last - before + 1, last + 1):
            yield (py, pm, d)
        for d in range(1, ndays + 1):
            yield (year, month, d)
        ny, nm = _month_step(year, month, 1)
        for d in range(1, after + 1):
            yield (ny, nm, d)

    def itermonthdays4(self, year, month):
        """(year, month, day, weekday) for every day of the full weeks."""
        for i, (y, m, d) in enumerate(self.itermonthdays3(year, month)):
            yield (y, m, d, (self.firstweekday + i) % 7)

    def itermonthdates(self, year, month):
        """datetime.date for every day of the full weeks of the month."""
        for y, m, d in self.itermonthdays3(year, month):
            yield datetime.date(y, m, d)

    def itermonthdays(self, year, month):
        """Day numbers of the full weeks, 0 for days outside the month."""
        day1, ndays = monthrange(year, month)
        before = (day1 - self.firstweekday) % 7
        yield from (0,) * before
        yield from range(1, ndays + 1)
        yield from (0,) * ((self.firstweekday - day1 - ndays) % 7)

    def itermonthdays2(self, year, month):
        """(day number, weekday) of the full weeks, day 0 outside the month."""
        for i, d in enumerate(self.itermonthdays(year, month), self.firstweekday):
            yield d, i % 7

    def monthdatescalendar(self, year, month):
        """The weeks of the month as lists of seven datetime.date."""
        dates = list(self.itermonthdates(year, month))
        return [dates[i:i + 7] for i in range(0, len(dates), 7)]

    def monthdays2calendar(self, year, month):
        """The weeks of the month as lists of seven (day, weekday)."""
        days = list(self.itermonthdays2(year, month))
        return [days[i:i + 7] for i in range(0, len(days), 7)]

    def monthdayscalendar(self, year, month):
        """The weeks of the month as lists of seven day numbers."""
        days = list(self.itermonthdays(year, month))
        return [days[i:i + 7] for i in range(0, len(days), 7)]

    def yeardatescalendar(self, year, width=3):
        """The year as rows of `width` months of monthdatescalendar()."""
        months = [self.monthdatescalendar(year, m) for m in range(1, 13)]
        return [months[i:i + width] for i in range(0, 12, width)]

    def yeardays2calendar(self, year, width=3):
        months = [self.monthdays2calendar(year, m) for m in range(1, 13)]
        return [months[i:i + width] for i in range(0, 12, width)]

    def yeardayscalendar(self, year, width=3):
        months = [self.monthdayscalendar(year, m) for m in range(1, 13)]
        return [months[i:i + width] for i in range(0, 12, width)]


class TextCalendar(Calendar):
    """Calendars as plain text."""

    def prweek(self, theweek, width):
        print(self.formatweek(theweek, width), end="")

    def formatday(self, day, weekday, width):
        s = "" if day == 0 else "%2i" % day
        return s.center(width)

    def formatweek(self, theweek, width):
        return " ".join(self.formatday(d, wd, width) for (d, wd) in theweek)

    def formatweekday(self, day, width):
        names = day_name if width >= 9 else day_abbr
        return names[day][:width].center(width)

    def formatweekheader(self, width):
        return " ".join(self.formatweekday(i, width) for i in self.iterweekdays())

    def formatmonthname(self, theyear, themonth, width, withyear=True):
        s = month_name[themonth]
        if withyear:
            s = "%s %r" % (s, theyear)
        return s.center(width)

    def prmonth(self, theyear, themonth, w=0, l=0):
        print(self.formatmonth(theyear, themonth, w, l), end="")

    def formatmonth(self, theyear, themonth, w=0, l=0):
        """The month as text: name, weekday header, one line per week."""
        if not 1 <= themonth <= 12:
            raise IllegalMonthError(themonth)
        w = max(2, w)
        l = max(1, l)
        lines = "\n" * l
        parts = [self.formatmonthname(theyear, themonth, 7 * (w + 1) - 1).rstrip(), lines,
                 self.formatweekheader(w).rstrip(), lines]
        for week in self.monthdays2calendar(theyear, themonth):
            parts.append(self.formatweek(week, w).rstrip())
            parts.append(lines)
        return "".join(parts)

    def formatyear(self, theyear, w=2, l=1, c=6, m=3):
        """The year as text, m months side by side, c spaces apart."""
        w = max(2, w)
        l = max(1, l)
        c = max(2, c)
        m = max(1, m)
        colwidth = (w + 1) * 7 - 1
        lines = "\n" * l
        spacing = " " * c

        def row(cols):
            return spacing.join(col.center(colwidth) for col in cols).rstrip()

        out = [repr(theyear).center(colwidth * m + c * (m - 1)).rstrip(), lines]
        header = self.formatweekheader(w)
        for first in range(1, 13, m):
            months = range(first, min(first + m, 13))
            out.append(lines)
            out.append(row(self.formatmonthname(theyear, k, colwidth, False) for k in months))
            out.append(lines)
            out.append(row(header for k in months))
            out.append(lines)
            cals = [self.monthdays2calendar(theyear, k) for k in months]
            for i in range(max(len(cal) for cal in cals)):
                out.append(row(self.formatweek(cal[i], w) if i < len(cal) else ""
                               for cal in cals))
                out.append(lines)
        return "".join(out)

    def pryear(self, theyear, w=0, l=0, c=6, m=3):
        print(self.formatyear(theyear, w, l, c, m), end="")


class HTMLCalendar(Calendar):
    """Calendars as HTML tables."""

    cssclasses = ["mon", "tue", "wed", "thu", "fri", "sat", "sun"]
    cssclasses_weekday_head = cssclasses
    cssclass_noday = "noday"
    cssclass_month_head = "month"
    cssclass_month = "month"
    cssclass_year_head = "year"
    cssclass_year = "year"

    def formatday(self, day, weekday):
        if day == 0:
            return '<td class="%s">&nbsp;</td>' % self.cssclass_noday
        return '<td class="%s">%d</td>' % (self.cssclasses[weekday], day)

    def formatweek(self, theweek):
        return "<tr>%s</tr>" % "".join(self.formatday(d, wd) for (d, wd) in theweek)

    def formatweekday(self, day):
        return '<th class="%s">%s</th>' % (self.cssclasses_weekday_head[day], day_abbr[day])

    def formatweekheader(self):
        return "<tr>%s</tr>" % "".join(self.formatweekday(i) for i in self.iterweekdays())

    def formatmonthname(self, theyear, themonth, withyear=True):
        s = month_name[themonth]
        if withyear:
            s = "%s %s" % (s, theyear)
        return '<tr><th colspan="7" class="%s">%s</th></tr>' % (self.cssclass_month_head, s)

    def formatmonth(self, theyear, themonth, withyear=True):
        if not 1 <= themonth <= 12:
            raise IllegalMonthError(themonth)
        out = ['<table border="0" cellpadding="0" cellspacing="0" class="%s">\n'
               % self.cssclass_month,
               self.formatmonthname(theyear, themonth, withyear), "\n",
               self.formatweekheader(), "\n"]
        for week in self.monthdays2calendar(theyear, themonth):
            out.append(self.formatweek(week))
            out.append("\n")
        out.append("</table>\n")
        return "".join(out)

    def formatyear(self, theyear, width=3):
        width = max(width, 1)
        out = ['<table border="0" cellpadding="0" cellspacing="0" class="%s">\n'
               % self.cssclass_year,
               '<tr><th colspan="%d" class="%s">%s</th></tr>'
               % (width, self.cssclass_year_head, theyear)]
        for first in range(1, 13, width):
            out.append("<tr>")
            for k in range(first, min(first + width, 13)):
                out.append("<td>")
                out.append(self.formatmonth(theyear, k, withyear=False))
                out.append("</td>")
            out.append("</tr>")
        out.append("</table>")
        return "".join(out)

    def formatyearpage(self, theyear, width=3, css="calendar.css", encoding=None):
        """A complete HTML page of the year, as bytes."""
        if encoding is None:
            encoding = "utf-8"
        out = ["<!DOCTYPE html>\n", '<html lang="en">\n', "<head>\n",
               '<meta charset="%s">\n' % encoding]
        if css is not None:
            out.append('<link rel="stylesheet" href="%s">\n' % css)
        out.append("<title>Calendar for %d</title>\n" % theyear)
        out.append("</head>\n<body>\n")
        out.append(self.formatyear(theyear, width))
        out.append("</body>\n</html>\n")
        return "".join(out).encode(encoding, "xmlcharrefreplace")


class LocaleTextCalendar(TextCalendar):
    """A TextCalendar naming days and months in a locale; this system has
    the names of the C locale only."""

    def __init__(self, firstweekday=0, locale=None):
        TextCalendar.__init__(self, firstweekday)
        self.locale = locale


class LocaleHTMLCalendar(HTMLCalendar):
    """An HTMLCalendar naming days and months in a locale; this system has
    the names of the C locale only."""

    def __init__(self, firstweekday=0, locale=None):
        HTMLCalendar.__init__(self, firstweekday)
        self.locale = locale


# The module-level functions below lay out text with a TextCalendar made
# for each call, starting its weeks on the day setfirstweekday() chose.
_week_start = MONDAY


def _text_calendar():
    return TextCalendar(_week_start)


def firstweekday():
    """The weekday (0 is Monday, 6 is Sunday) weeks start on."""
    return _week_start


def setfirstweekday(firstweekday):
    """Sets the weekday (0 is Monday, 6 is Sunday) weeks start on."""
    global _week_start
    if not MONDAY <= firstweekday <= SUNDAY:
        raise IllegalWeekdayError(firstweekday)
    _week_start = firstweekday


def monthcalendar(year, month):
    """The weeks of the month as lists of seven day numbers (0 outside)."""
    return _text_calendar().monthdayscalendar(year, month)


def weekheader(n):
    """The weekday names, each n characters wide, as one line."""
    return _text_calendar().formatweekheader(n)


def month(theyear, themonth, w=0, l=0):
    """The month as a multi-line string."""
    return _text_calendar().formatmonth(theyear, themonth, w, l)


def prmonth(theyear, themonth, w=0, l=0):
    """Prints month(theyear, themonth, w, l)."""
    _text_calendar().prmonth(theyear, themonth, w, l)


def calendar(year, w=2, l=1, c=6, m=3):
    """The whole year as a multi-line string, m months to a row."""
    return _text_calendar().formatyear(year, w, l, c, m)


def prcal(year, w=0, l=0, c=6, m=3):
    """Prints calendar(year, w, l, c, m)."""
    _text_calendar().pryear(year, w, l, c, m)


def timegm(tuple):
    """The POSIX timestamp of a UTC time tuple (the inverse of time.gmtime)."""
    year, month, day, hour, minute, second = tuple[:6]
    if not 1 <= month <= 12:
        raise IllegalMonthError(month)
    days = _day_number(year, month, 1) - _day_number(EPOCH, 1, 1) + day - 1
    return ((days * 24 + hour) * 60 + minute) * 60 + second
