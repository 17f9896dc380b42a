# The parts of datetime that use the time module: the local zone (here US
# Eastern rules through TZ), fold from fromtimestamp, timestamp() of local
# times in the DST gap and fold, astimezone() to the local zone, strftime,
# strptime, timetuple, the clock readers and their deprecation warnings.
import os
import time as _time
import warnings
from datetime import date, time, datetime, timedelta, timezone, UTC

os.environ["TZ"] = "EST+05EDT,M3.2.0,M11.1.0"
_time.tzset()

# 2024-11-03 05:00 UTC is 01:00 EDT; at 06:00 UTC clocks go back to 01:00 EST.
for secs in (0, 1730611800, 1730615400, 1730617200):
    print(secs, repr(datetime.fromtimestamp(secs)), repr(date.fromtimestamp(secs)))
print(repr(datetime.fromtimestamp(1.25)), repr(datetime.fromtimestamp(-0.5)))
for x in (datetime(2024, 11, 3, 1, 30), datetime(2024, 11, 3, 1, 30, fold=1),
          datetime(2024, 3, 10, 2, 30), datetime(2024, 3, 10, 2, 30, fold=1),
          datetime(2024, 7, 1, 12), datetime(1970, 1, 1)):
    print(repr(x), x.timestamp(), repr(x.astimezone(UTC)))
print(repr(datetime(2024, 7, 1, 12, tzinfo=UTC).astimezone()))
print(repr(datetime(2024, 1, 1, 12, tzinfo=UTC).astimezone()))
print(repr(datetime(2024, 11, 3, 6, 30, tzinfo=UTC).astimezone()))
print(repr(datetime(2024, 1, 1, 7).astimezone()))

t = datetime(2026, 12, 14, 9, 5, 7, 123)
east = timezone(timedelta(hours=2))
print(t.strftime("%Y-%m-%d %H:%M:%S.%f %a %b %j"), "|", t.strftime("%z|%:z|%Z|%%f"))
print(t.replace(tzinfo=east).strftime("%z %:z %Z"), t.replace(tzinfo=timezone(-timedelta(hours=3, seconds=5), "A%B")).strftime("%z %Z"))
print(date(2026, 12, 14).strftime("%Y %H:%M %f"), time(13, 4).strftime("%H:%M %Y"),
      format(t, "%d/%m/%y"), f"{date(2026, 12, 14):%A %B}", time(1, tzinfo=UTC).strftime("%H %Z %z"))
print(repr(t.timetuple()))
print(repr(t.replace(tzinfo=east).utctimetuple()))
print(tuple(date(2026, 12, 14).timetuple()))

print(repr(datetime.strptime("2026-12-14 10:00:00.25", "%Y-%m-%d %H:%M:%S.%f")))
print(repr(datetime.strptime("2026-12-14 10:00 +0530", "%Y-%m-%d %H:%M %z")))
print(repr(date.strptime("14/12/2026", "%d/%m/%Y")), repr(time.strptime("10:11", "%H:%M")))
for args in (("2026", "%d"), ("10:00", "%H:%M:%S")):
    try:
        datetime.strptime(*args)
    except ValueError:
        print("ValueError", args)

with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    print(repr(datetime.utcfromtimestamp(0)), type(datetime.utcnow()).__name__)
print([w.category.__name__ for w in caught])

now = datetime.now(UTC)
print(now.tzinfo is UTC, abs(now.timestamp() - _time.time()) < 5,
      abs(datetime.now() - datetime.fromtimestamp(_time.time())) < timedelta(seconds=5),
      date.today() == datetime.now().date() or "midnight", type(datetime.today()).__name__)

print(repr(datetime.fromtimestamp(2**31, UTC)))
for f in (lambda: datetime.fromtimestamp(2**31), lambda: datetime.fromtimestamp(float("nan")),
          lambda: datetime.fromtimestamp("0")):
    try:
        f()
        print("no error")
    except Exception as e:
        print(type(e).__name__)
