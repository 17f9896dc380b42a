# ISO 8601 week dates: which years have 53 weeks, the calendar's ends,
# round trips over whole years, and fromisocalendar's errors in order.
from datetime import date, timedelta

print([y for y in range(2000, 2100) if date(y, 12, 28).isocalendar().week == 53])
long_years = [y for y in range(1, 401) if date(y, 12, 28).isocalendar().week == 53]
print(len(long_years))
for d in (date(1, 1, 1), date(9999, 12, 31), date(2027, 1, 1), date(2024, 12, 30),
          date(2021, 1, 3), date(2021, 1, 4)):
    print(d, tuple(d.isocalendar()))

# Every day of a few years maps to a week date and back, and weeks are
# consecutive with weekday 1 on Mondays.
ok = True
for y in (1, 2, 400, 1900, 2000, 2020, 2021, 9998):
    d = date(y, 1, 1)
    prev = None
    while d.year == y:
        iy, wk, wd = d.isocalendar()
        ok = ok and date.fromisocalendar(iy, wk, wd) == d and wd == d.isoweekday()
        if prev is not None:
            ok = ok and ((iy, wk) == prev[:2] and wd == prev[2] + 1
                         or wd == 1 and prev[2] == 7)
        prev = (iy, wk, wd)
        d += timedelta(days=1)
print(ok)

for args in [(2021, 53, 1), (2020, 54, 1), (2021, 0, 8), (2021, 1, 8), (2021, 1, 0),
             (9999, 52, 5), (9999, 52, 6), (1, 1, 1), (0, 1, 1), (10000, 53, 9)]:
    try:
        print(args, date.fromisocalendar(*args))
    except ValueError as e:
        print(args, "ValueError:", e)
