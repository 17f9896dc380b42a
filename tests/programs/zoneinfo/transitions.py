# Europe/London and America/New_York from the system's TZif files: UTC
# instants around the 2026 changes, wall times in the gap and the fold,
# times past the file's table (the footer rule), the earliest local mean
# time and London's 1968-71 all-year "British Standard Time".
from zoneinfo import ZoneInfo
from datetime import datetime, timedelta, UTC

london = ZoneInfo("Europe/London")
newyork = ZoneInfo("America/New_York")


def show_utc(zone, *fields):
    u = datetime(*fields, tzinfo=UTC)
    x = u.astimezone(zone)
    print(" ", u.isoformat(" ")[:16], "->",
          x.isoformat(" "), x.fold, x.tzname(), x.dst())


def show_wall(zone, *fields, fold=0):
    x = datetime(*fields, tzinfo=zone, fold=fold)
    print(" ", x.replace(tzinfo=None).isoformat(" "), "fold", fold, x.utcoffset(), x.tzname(),
          "->", x.astimezone(UTC).isoformat(" ")[:19])


print("London, 2026")
for h, m in ((0, 59), (1, 0), (1, 30)):
    show_utc(london, 2026, 3, 29, h, m)
for h, m in ((0, 30), (0, 59), (1, 0), (1, 30), (2, 0)):
    show_utc(london, 2026, 10, 25, h, m)
show_wall(london, 2026, 3, 29, 1, 30)
show_wall(london, 2026, 3, 29, 1, 30, fold=1)
show_wall(london, 2026, 10, 25, 1, 30)
show_wall(london, 2026, 10, 25, 1, 30, fold=1)
show_wall(london, 2026, 7, 1, 12)

print("New York, 2026")
for h, m in ((6, 59), (7, 0)):
    show_utc(newyork, 2026, 3, 8, h, m)
for h, m in ((5, 30), (6, 0), (6, 30), (7, 0)):
    show_utc(newyork, 2026, 11, 1, h, m)
show_wall(newyork, 2026, 3, 8, 2, 30)
show_wall(newyork, 2026, 3, 8, 2, 30, fold=1)
show_wall(newyork, 2026, 11, 1, 1, 30)
show_wall(newyork, 2026, 11, 1, 1, 30, fold=1)

print("Past the table")
for h, m in ((0, 59), (1, 0)):
    show_utc(london, 2050, 3, 27, h, m)
for h, m in ((0, 30), (1, 30)):
    show_utc(london, 2050, 10, 30, h, m)
for h, m in ((6, 59), (7, 0)):
    show_utc(newyork, 2050, 3, 13, h, m)
for h, m in ((5, 30), (6, 30)):
    show_utc(newyork, 2050, 11, 6, h, m)
show_wall(newyork, 2050, 11, 6, 1, 30, fold=1)
show_wall(newyork, 2050, 3, 13, 2, 30)
show_wall(london, 2400, 7, 1, 12)
show_wall(london, 9999, 12, 31, 12)

print("History")
show_wall(london, 1800, 1, 1)
show_wall(newyork, 1800, 1, 1)
show_utc(london, 1970, 1, 1, 0, 0)
show_utc(london, 1972, 1, 1, 0, 0)

# Arithmetic on aware values of one zone is wall-clock arithmetic.
a = datetime(2026, 3, 28, 12, tzinfo=london)
b = a + timedelta(days=1)
print(b, b - a, b.astimezone(UTC) - a.astimezone(UTC))
print(datetime(2026, 10, 25, 1, 30, tzinfo=london) == datetime(2026, 10, 25, 1, 30, tzinfo=london, fold=1),
      datetime(2026, 10, 25, 1, 30, tzinfo=london, fold=1) == datetime(2026, 10, 25, 1, 30, tzinfo=UTC),
      datetime(2026, 7, 1, 13, tzinfo=london) == datetime(2026, 7, 1, 8, tzinfo=newyork))
print(datetime(2026, 7, 1, 13, tzinfo=london).timestamp(), datetime.fromtimestamp(0, newyork))
print(london.utcoffset(None), london.tzname(None), london.dst(None))
