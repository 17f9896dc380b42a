# date, time and datetime: fields, reprs and str forms, ordinals and
# weekdays, the ISO calendar, replace/combine, comparisons, arithmetic and
# the range errors.
from datetime import date, time, datetime, timedelta, MINYEAR, MAXYEAR
import datetime as dt_module

print(MINYEAR, MAXYEAR, sorted(dt_module.__all__))
d = date(2026, 12, 14)
print(repr(d), d, d.year, d.month, d.day, d.ctime())
print(repr(date.min), repr(date.max), repr(date.resolution))
print(repr(time()), repr(time(10, 0)), repr(time(10, 0, 5)), repr(time(10, 0, 0, 7)),
      repr(time(1, 2, fold=1)))
print(time(), time(10, 0, 5), time(23, 59, 59, 999999), repr(time.min), repr(time.max))
t = datetime(2026, 12, 14, 10, 0)
print(repr(t), t, repr(datetime(2026, 1, 2, 3, 4, 5)), repr(datetime(2026, 1, 2, 3, 4, 0, 6)))
print(repr(datetime.min), repr(datetime.max), t.ctime(), datetime(2002, 12, 4, 20, 30, 40).ctime())
print(repr(t.date()), repr(t.time()), repr(t.timetz()), repr(datetime(1, 1, 1, fold=1)))

# Ordinals and weekdays.
for y, m, dd in [(1, 1, 1), (1, 12, 31), (2, 1, 1), (100, 3, 1), (400, 12, 31), (1970, 1, 1),
                 (2000, 2, 29), (2000, 3, 1), (2026, 12, 14), (9999, 12, 31)]:
    x = date(y, m, dd)
    n = x.toordinal()
    print(x, n, x.weekday(), x.isoweekday(), date.fromordinal(n) == x)

# ISO calendar.
for y, m, dd in [(2004, 1, 1), (2003, 12, 29), (2005, 1, 1), (2008, 12, 29), (2009, 12, 31),
                 (2010, 1, 3), (2026, 12, 14), (2027, 1, 1)]:
    ic = date(y, m, dd).isocalendar()
    print(date(y, m, dd), ic, ic.year, ic.week, ic.weekday, tuple(ic),
          date.fromisocalendar(*ic) == date(y, m, dd))
print(repr(date.fromisocalendar(2020, 53, 7)), repr(datetime.fromisocalendar(2026, 1, 1)))
for args in [(2021, 53, 1), (2021, 0, 1), (2021, 1, 8), (2021, 1, 0), (0, 1, 1), (10000, 1, 1)]:
    try:
        date.fromisocalendar(*args)
    except ValueError as e:
        print("ValueError", args)

# Constructor errors.
bad = [
    lambda: date(0, 1, 1), lambda: date(10000, 1, 1), lambda: date(2026, 13, 1),
    lambda: date(2026, 0, 1), lambda: date(2026, 2, 29), lambda: date(2024, 4, 31),
    lambda: date(2026, 1, 0), lambda: date(2026.0, 1, 1), lambda: date("2026", 1, 1),
    lambda: time(24), lambda: time(0, 60), lambda: time(0, 0, 60), lambda: time(0, 0, 0, 10**6),
    lambda: time(-1), lambda: time(fold=2), lambda: time(tzinfo=1),
    lambda: datetime(2026, 1, 1, 24), lambda: datetime(2026, 1), lambda: datetime(2026, 1, 1, fold=-1),
    lambda: date.fromordinal(0), lambda: date.fromordinal(3652060),
]
for f in bad:
    try:
        f()
        print("no error")
    except (ValueError, TypeError) as e:
        print(type(e).__name__)
print(repr(date(2024, 2, 29)), repr(date(True, 1, 1)))

# replace, combine.
print(repr(d.replace(day=1)), repr(d.replace(year=2000, month=2)), repr(t.replace(hour=23, fold=1)))
print(repr(time(1, 2, 3).replace(second=0, microsecond=5)))
print(repr(datetime.combine(d, time(8, 30))), repr(datetime.combine(t, time(1))))
try:
    d.replace(month=2, day=30)
except ValueError:
    print("ValueError replace")
import copy
print(repr(copy.replace(d, day=15)), repr(copy.replace(time(1), minute=7)))

# Comparisons.
print(date(2026, 1, 1) < date(2026, 1, 2), date(2026, 1, 1) == date(2026, 1, 1),
      date(2026, 1, 1) != date(2025, 12, 31), max(date(1, 1, 1), d) == d)
print(time(1) < time(1, 0, 0, 1), time(12) == time(12, fold=1), time(3) >= time(2, 59))
print(t == datetime(2026, 12, 14, 10), t == t.replace(fold=1), t < t + timedelta.resolution)
print(d == t, t == d, d != t, d == "2026-12-14", t == 5)
for f in (lambda: d < t, lambda: t > d, lambda: d < 5, lambda: time(1) < 1, lambda: t <= "x"):
    try:
        f()
        print("no error")
    except TypeError:
        print("TypeError")
print(hash(d) == hash(date(2026, 12, 14)), hash(t) == hash(t.replace(fold=1)),
      hash(time(5)) == hash(time(5, fold=1)), len({d, date(2026, 12, 14), t, t}))

# Arithmetic.
print(d + timedelta(days=18), timedelta(days=-14) + d, d - timedelta(days=365),
      d + timedelta(hours=47), d - date(2026, 1, 1), date(2026, 1, 1) - d)
print(t + timedelta(hours=14, microseconds=5), t - timedelta(days=1, seconds=1),
      t - datetime(2026, 1, 1), datetime(2026, 1, 1) - t)
print(repr(t.replace(fold=1) + timedelta(0)), repr(datetime(2024, 2, 28, 23) + timedelta(hours=1)))
over = [
    lambda: date.max + timedelta(days=1), lambda: date.min - timedelta(days=1),
    lambda: datetime.max + timedelta.resolution, lambda: datetime.min - timedelta.resolution,
    lambda: d + timedelta.max,
]
for f in over:
    try:
        f()
        print("no error")
    except OverflowError as e:
        print("OverflowError", e)
for f in (lambda: d + 1, lambda: d - 1, lambda: t - d, lambda: d - t, lambda: time(1) + timedelta(1)):
    try:
        f()
        print("no error")
    except TypeError:
        print("TypeError")


# Subclasses keep their type through arithmetic and replace.
class MyDate(date):
    pass


class MyDateTime(datetime):
    pass


md = MyDate(2026, 12, 14)
print(*(type(x).__name__ + ":" + str(x)
        for x in (md + timedelta(1), md.replace(day=1), MyDate.fromordinal(1),
                  MyDateTime(2026, 1, 1) - timedelta(1), MyDateTime.fromisoformat("2026-01-01"))))

# __format__ with an empty format is str().
print(format(d), format(t, ""), f"{time(4, 5)}", "{:}".format(date(1, 2, 3)))
try:
    format(d, 5)
except TypeError:
    print("TypeError format")

# Walking day ordinals one by one through whole years: the lengths of the
# months fromordinal() passes through, and the day of the year of the last.
for year in (1900, 2000, 2023, 2024):
    first = date(year, 1, 1).toordinal()
    lengths = [0] * 12
    n = first
    while date.fromordinal(n).year == year:
        lengths[date.fromordinal(n).month - 1] += 1
        n += 1
    last = date.fromordinal(n - 1)
    print(year, lengths, n - first, last, last.timetuple().tm_yday)
