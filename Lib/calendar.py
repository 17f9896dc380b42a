"""Calendars: month and year layouts as lists, text and HTML, and small
date functions (isleap, leapdays, weekday, monthrange, timegm).

Weeks start on Monday unless setfirstweekday() says otherwise; dates use
the proleptic Gregorian calendar.
"""

import sys
import datetime
from enum import IntEnum
from itertools import zip_longest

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
_EPOCH_DAY = 719163  # the day number (see _day_number) of 1970-01-01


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
    """How many leap years there are from year y1 up to, but not including,
    year y2."""
    # Every leap year between the two New Year's Days adds one day to the
    # 365 a year has.
    years = y2 - y1
    return _day_number(y2, 1, 1) - _day_number(y1, 1, 1) - 365 * years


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
    """The Day (MONDAY is 0, SUNDAY is 6) on which a date falls. The year
    may be any integer; month and day must name a real date of it."""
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


def _by_week(cells):
    # Splits a month grid, row by row, into weeks of seven cells.
    weeks = []
    for n, cell in enumerate(cells):
        if n % 7 == 0:
            weeks.append([])
        weeks[-1].append(cell)
    return weeks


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
        # From the first weekday up to Sunday, then Monday up to the day
        # before the first.
        origin = self.firstweekday
        yield from range(origin, 7)
        yield from range(origin)

    def _grid(self, year, month):
        # The month grid as day offsets from the 1st: negative offsets are
        # days of the month before, offsets from the month's length on are
        # days of the month after. The grid opens on the first weekday and
        # fills whole weeks. Returns (weekday of the 1st, month length,
        # offsets).
        first, length = monthrange(year, month)
        lead = (first - self.firstweekday) % 7
        cells = lead + length
        cells += -cells % 7
        return first, length, range(-lead, cells - lead)

    def _dated_grid(self, year, month):
        # Each cell of the grid as ((year, month, day), weekday).
        first, length, offsets = self._grid(year, month)
        earlier = _month_step(year, month, -1)
        later = _month_step(year, month, 1)
        earlier_end = _days_in(*earlier)
        for offset in offsets:
            if offset < 0:
                ymd = (*earlier, earlier_end + 1 + offset)
            elif offset < length:
                ymd = (year, month, offset + 1)
            else:
                ymd = (*later, offset - length + 1)
            yield ymd, (first + offset) % 7

    def itermonthdays3(self, year, month):
        """(year, month, day) for every day of the full weeks of the month."""
        for ymd, day in self._dated_grid(year, month):
            yield ymd

    def itermonthdays4(self, year, month):
        """(year, month, day, weekday) for every day of the full weeks."""
        for ymd, day in self._dated_grid(year, month):
            yield (*ymd, day)

    def itermonthdates(self, year, month):
        """datetime.date for every day of the full weeks of the month."""
        for ymd, day in self._dated_grid(year, month):
            yield datetime.date(*ymd)

    def itermonthdays(self, year, month):
        """Day numbers of the full weeks, 0 for days outside the month."""
        first, length, offsets = self._grid(year, month)
        for offset in offsets:
            yield offset + 1 if 0 <= offset < length else 0

    def itermonthdays2(self, year, month):
        """(day number, weekday) of the full weeks, day 0 outside the month."""
        first, length, offsets = self._grid(year, month)
        for offset in offsets:
            yield (offset + 1 if 0 <= offset < length else 0,
                   (first + offset) % 7)

    def monthdatescalendar(self, year, month):
        """The weeks of the month as lists of seven datetime.date."""
        return _by_week(self.itermonthdates(year, month))

    def monthdays2calendar(self, year, month):
        """The weeks of the month as lists of seven (day, weekday)."""
        return _by_week(self.itermonthdays2(year, month))

    def monthdayscalendar(self, year, month):
        """The weeks of the month as lists of seven day numbers."""
        return _by_week(self.itermonthdays(year, month))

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


class _TextSizes:
    # The measures of a text calendar. Each is raised to the least that
    # still lays out: day columns two characters wide, one line per row,
    # two spaces between months side by side, and one month to a band.
    __slots__ = ("day", "newlines", "gap", "across", "month")

    def __init__(self, w, l, c=2, m=1):
        self.day = w if w > 2 else 2
        self.newlines = "\n" * (l if l > 1 else 1)
        self.gap = " " * (c if c > 2 else 2)
        self.across = m if m > 1 else 1
        # A month is as wide as a week: seven day columns, a space apart.
        self.month = self.day * 7 + 6

    def join(self, rows):
        # Each row loses its trailing blanks and is followed by the newlines.
        return "".join(row.rstrip() + self.newlines for row in rows)


class TextCalendar(Calendar):
    """Calendars as plain text."""

    def prweek(self, theweek, width):
        print(self.formatweek(theweek, width), end="")

    def formatday(self, day, weekday, width):
        return (str(day).rjust(2) if day else "").center(width)

    @staticmethod
    def _line(cells):
        # The columns of a text calendar stand one space apart.
        return " ".join(cells)

    def formatweek(self, theweek, width):
        """A week of (day, weekday) pairs as one line."""
        return self._line([self.formatday(day, weekday, width)
                           for day, weekday in theweek])

    def formatweekday(self, day, width):
        names = day_name if width >= 9 else day_abbr
        return names[day][:width].center(width)

    def formatweekheader(self, width):
        """The names of the week's days, `width` wide each, as one line."""
        return self._line([self.formatweekday(weekday, width)
                           for weekday in self.iterweekdays()])

    def formatmonthname(self, theyear, themonth, width, withyear=True):
        title = month_name[themonth]
        if withyear:
            title = "{} {}".format(title, theyear)
        return title.center(width)

    def prmonth(self, theyear, themonth, w=0, l=0):
        print(self.formatmonth(theyear, themonth, w, l), end="")

    def formatmonth(self, theyear, themonth, w=0, l=0):
        """The month as text: name, weekday header, one line per week."""
        if not 1 <= themonth <= 12:
            raise IllegalMonthError(themonth)
        size = _TextSizes(w, l)
        rows = [self.formatmonthname(theyear, themonth, size.month),
                self.formatweekheader(size.day)]
        rows += [self.formatweek(week, size.day)
                 for week in self.monthdays2calendar(theyear, themonth)]
        return size.join(rows)

    def formatyear(self, theyear, w=2, l=1, c=6, m=3):
        """The year as text, m months side by side, c spaces apart."""
        size = _TextSizes(w, l, c, m)

        def side_by_side(cells):
            return size.gap.join(cell.center(size.month) for cell in cells)

        header = self.formatweekheader(size.day)
        full_width = size.month * size.across + len(size.gap) * (size.across - 1)
        rows = ["{}".format(theyear).center(full_width)]
        months = list(range(1, 13))
        while months:
            band, months = months[:size.across], months[size.across:]
            # A blank row opens each band of months.
            rows += ["",
                     side_by_side(self.formatmonthname(theyear, k, size.month, False)
                                  for k in band),
                     side_by_side(header for k in band)]
            grids = [self.monthdays2calendar(theyear, k) for k in band]
            for weeks in zip_longest(*grids):
                rows.append(side_by_side("" if week is None else self.formatweek(week, size.day)
                                         for week in weeks))
        return size.join(rows)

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

    @staticmethod
    def _row(cells):
        return "<tr>" + "".join(cells) + "</tr>"

    def formatweek(self, theweek):
        """A week of (day, weekday) pairs as a table row."""
        return self._row([self.formatday(day, weekday) for day, weekday in theweek])

    def formatweekday(self, day):
        return '<th class="%s">%s</th>' % (self.cssclasses_weekday_head[day], day_abbr[day])

    def formatweekheader(self):
        """A table row of the week's day names."""
        return self._row([self.formatweekday(weekday) for weekday in self.iterweekdays()])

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
    if firstweekday < MONDAY or firstweekday > SUNDAY:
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
    # A day past the month's end (or before its start) runs on into the
    # next (or back into the previous) month.
    days = _day_number(year, month, day) - _EPOCH_DAY
    return days * 86400 + hour * 3600 + minute * 60 + second
