# TextCalendar output: months with the default and wider columns, extra
# line spacing, weeks starting on Sunday, and a whole year.
import calendar

print(calendar.month(2026, 12), end="")
calendar.prmonth(2026, 2, 3)
print(calendar.month(2026, 2, 0, 2), end="|\n")
calendar.setfirstweekday(calendar.SUNDAY)
print(calendar.firstweekday(), repr(calendar.weekheader(2)))
print(calendar.month(2026, 12), end="")
calendar.setfirstweekday(calendar.MONDAY)
print(calendar.TextCalendar(firstweekday=6).formatmonth(2026, 2) == calendar.TextCalendar(6).formatmonth(2026, 2))
print(repr(calendar.weekheader(1)), repr(calendar.weekheader(3)), repr(calendar.weekheader(9)))
print(repr(calendar.TextCalendar().formatmonthname(2026, 5, 11)),
      repr(calendar.TextCalendar().formatmonthname(2026, 5, 11, False)),
      repr(calendar.TextCalendar().formatweek([(0, 0), (1, 1), (12, 2)], 3)))
calendar.prcal(2026)
