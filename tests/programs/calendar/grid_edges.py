# Month grids across year ends, leap-year counts over awkward ranges, timegm
# with days outside the month, and a year laid out in uneven bands.
import calendar
from calendar import Calendar, TextCalendar

sunday = Calendar(6)
print(list(sunday.itermonthdays4(2027, 1))[:5])
print(list(sunday.itermonthdays2(2027, 1))[-1], len(list(sunday.itermonthdays3(2027, 1))))
print([len(w) for w in sunday.monthdayscalendar(2027, 1)], sunday.monthdayscalendar(2027, 1)[-1])
# February 2021 starts on a Monday and fills exactly four weeks.
print(len(Calendar().monthdays2calendar(2021, 2)), Calendar().monthdays2calendar(2021, 2)[0][0])

print(calendar.leapdays(2026, 2000), calendar.leapdays(-5, 5), calendar.leapdays(1700, 1901))
print(calendar.timegm((2026, 3, 0, 0, 0, 0)) == calendar.timegm((2026, 2, 28, 0, 0, 0)),
      calendar.timegm((1970, 1, 0, 0, 0, 0)), calendar.timegm((1970, 1, 1, 0, 0, -1)))

text = TextCalendar()
print(text.formatyear(2026, 0, 0, 0, 0) == text.formatyear(2026, 2, 1, 2, 1))
year = text.formatyear(2026, m=5, c=1)
print(len(year.splitlines()[0]))
print(year.split("\n\n")[-1], end="")
