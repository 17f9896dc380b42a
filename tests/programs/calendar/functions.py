# The calendar functions and the list-shaped Calendar methods, names and
# enums, HTMLCalendar markup, and the errors.
import calendar
from calendar import Calendar, HTMLCalendar, Day, Month
import datetime

for y in (1900, 2000, 2024, 2026, 2100, 4):
    print(y, calendar.isleap(y), end="; ")
print()
print(calendar.leapdays(2000, 2026), calendar.leapdays(1900, 2000), calendar.leapdays(2026, 2026))
print([int(calendar.weekday(*a)) for a in [(2026, 12, 14), (1, 1, 1), (10000, 1, 1), (2000, 1, 1),
                                            (1970, 1, 1), (9999, 12, 31)]])
print([tuple(map(int, calendar.monthrange(y, m))) for y, m in [(2024, 2), (2026, 2), (2026, 12),
                                                               (1900, 2), (2000, 2)]])
print(calendar.monthcalendar(2026, 2))
for t in [(2026, 12, 14, 10, 0, 0), (1970, 1, 1, 0, 0, 0), (1969, 12, 31, 23, 59, 59),
          (2038, 1, 19, 3, 14, 8), (2000, 2, 29, 12, 0, 0, 1, 60, 0), (1, 1, 1, 0, 0, 0)]:
    print(calendar.timegm(t), end=" ")
print()

print(calendar.day_name[0], calendar.day_abbr[6], calendar.month_name[1], calendar.month_abbr[12],
      list(calendar.month_abbr)[:3], len(calendar.day_name), len(calendar.month_name),
      calendar.day_name[-1], calendar.month_name[1:3])
print(Day.MONDAY == 0, Month.DECEMBER == 12, calendar.FRIDAY, calendar.JANUARY, repr(Month(2)),
      repr(Day(6)), [m.name for m in Month][:3], len(Day))

c = Calendar()
print(list(Calendar(firstweekday=6).iterweekdays()), Calendar(8).firstweekday, c.getfirstweekday())
dates = list(c.itermonthdates(2026, 2))
print(len(dates), dates[0], dates[-1])
print(list(c.itermonthdays(2026, 3))[:8], list(c.itermonthdays2(2026, 3))[27:])
print(list(c.itermonthdays3(2026, 12))[:2], list(c.itermonthdays4(2026, 12))[-1])
print([[str(d) for d in w] for w in c.monthdatescalendar(2026, 11)][0])
print(c.monthdays2calendar(2026, 6)[-1])
year = c.yeardayscalendar(2026, 4)
print(len(year), [len(row) for row in year], year[2][3][0], len(c.yeardatescalendar(2026)),
      c.yeardays2calendar(2026, 6)[1][5][-1])
print(list(Calendar(6).itermonthdays(2026, 2))[:8])

for f in (lambda: calendar.monthrange(2026, 13), lambda: calendar.monthrange(2026, 0),
          lambda: calendar.month(2026, 13), lambda: HTMLCalendar().formatmonth(2026, 0),
          lambda: calendar.setfirstweekday(7),
          lambda: calendar.setfirstweekday(-1), lambda: calendar.weekday(2026, 2, 29)):
    try:
        f()
        print("no error")
    except ValueError as e:
        print(type(e).__name__, isinstance(e, ValueError), e if "Illegal" in type(e).__name__ else "")
print(calendar.firstweekday())

h = HTMLCalendar()
print(h.formatmonth(2026, 2), end="")
print(h.formatday(0, 3), h.formatday(14, 0), h.formatweekday(2), h.formatmonthname(2026, 5, False))


class Styled(HTMLCalendar):
    cssclass_month = "cal"
    cssclass_noday = "empty"
    cssclasses = ["w1", "w2", "w3", "w4", "w5", "w6", "w7"]


s = Styled(firstweekday=6)
print(s.formatweekheader(), s.formatweek([(0, 6), (1, 0)]))
print(s.formatmonth(2026, 1).splitlines()[0])
y = h.formatyear(2026, 4)
print(y.startswith('<table border="0" cellpadding="0" cellspacing="0" class="year">\n'
                   '<tr><th colspan="4" class="year">2026</th></tr><tr><td><table'),
      y.count("<table"), y.count("<tr><td>"), y.endswith("</table>\n</td></tr></table>"))
page = h.formatyearpage(2026)
print(type(page).__name__, b"Calendar for 2026" in page, b'calendar.css' in page)
print(isinstance(calendar.LocaleTextCalendar(), calendar.TextCalendar),
      isinstance(calendar.LocaleHTMLCalendar(), calendar.HTMLCalendar))

# Years outside 1..9999 repeat the 400-year cycle; month steps cross years.
print([int(calendar.weekday(*a)) for a in [(0, 1, 1), (0, 2, 29), (-1, 12, 31), (12000, 3, 1)]],
      tuple(map(int, calendar.monthrange(-4, 2))))
print(list(Calendar().itermonthdays3(2026, 1))[0], calendar.timegm((10000, 1, 1, 0, 0, 0)),
      calendar.timegm((2026, 1, 32, 0, 0, 0)))
c.firstweekday = 9
print(c.getfirstweekday(), c.firstweekday, list(c.iterweekdays())[:2])
calendar.setfirstweekday(calendar.SUNDAY)
print(calendar.monthcalendar(2026, 2)[0], calendar.firstweekday())
calendar.setfirstweekday(calendar.MONDAY)
print(calendar.monthcalendar(2026, 2)[0])
