# Pickle round trips at every protocol (fold and tzinfo included), time and
# datetime strptime with an offset, strftime codes answered by the object,
# date less a timedelta, and timestamps beyond the calendar.
import pickle
from datetime import date, time, datetime, timedelta, timezone, UTC

east = timezone(timedelta(hours=5, minutes=30), "IST")
values = [date(1, 1, 1), date(9999, 12, 31), time(0), time(23, 59, 59, 999999, fold=1),
          time(12, 0, 0, 1, east, fold=1), datetime(2026, 11, 1, 1, 30, fold=1),
          datetime(1, 1, 1, tzinfo=UTC), datetime(9999, 12, 31, 23, 59, 59, 999999, east, fold=1)]
for proto in range(pickle.HIGHEST_PROTOCOL + 1):
    print(proto, all(repr(pickle.loads(pickle.dumps(v, proto))) == repr(v) for v in values))
print(datetime(2026, 11, 1, 1, 30, fold=1).__reduce__())
print(time(12, 0, 0, 1, east, fold=1).__reduce__())

print(repr(time.strptime("10:11:12.5 +0200", "%H:%M:%S.%f %z")))
print(repr(time.strptime("23:59 UTC", "%H:%M %Z")))
print(repr(datetime.strptime("2026-12-14 10:00 -0130", "%Y-%m-%d %H:%M %z")))

odd = timezone(timedelta(hours=-2), "%H%%z")
t = time(7, 8, 9, 42, odd)
print(t.strftime("[%Z] [%z] [%:z] [%f] %% %H %%Z"))
print(datetime(2026, 1, 2, 3, 4, 5, 6).strftime("%f|%z|%:z|%Z|%Y"))
print(date(2026, 1, 2).strftime("%f|%z|%:z|%Z|%d"))

d = date(2026, 1, 1)
print(d - timedelta(seconds=1), d - timedelta(seconds=-1), d - timedelta(days=1, hours=23))

for f in (lambda: datetime.fromtimestamp(1e12, UTC), lambda: datetime.fromtimestamp(-1e12, UTC),
          lambda: datetime.fromtimestamp(float("nan"), UTC),
          lambda: datetime.fromtimestamp(float("inf"), UTC)):
    try:
        print(f())
    except ValueError as e:
        print("ValueError", e)
    except OverflowError:
        print("OverflowError")
try:
    datetime.fromtimestamp(b"1", UTC)
except TypeError:
    print("TypeError")
print(datetime.fromtimestamp(253402300799, UTC), datetime.fromtimestamp(-62135596800, UTC))
