# Pickling support: what __reduce__/__reduce_ex__ give, rebuilding from them,
# and copy/deepcopy round trips (they go through the same protocol).
import copy
import copyreg
from datetime import date, time, datetime, timedelta, timezone, tzinfo, UTC

east = timezone(timedelta(hours=2), "EET")
values = [
    timedelta(days=-1, seconds=5, microseconds=7),
    date(2026, 12, 14),
    date(1, 1, 1),
    time(23, 59, 58, 654321),
    time(1, 2, 3, fold=1, tzinfo=east),
    datetime(2026, 12, 14, 10, 0),
    datetime(9999, 12, 31, 23, 59, 59, 999999, UTC, fold=1),
    UTC,
    east,
    timezone(-timedelta(minutes=90)),
]
for v in values:
    r = v.__reduce_ex__(2)
    func, args = r[0], r[1]
    rebuilt = func(*args)
    print(func.__name__, args)
    print("  ", rebuilt == v, type(rebuilt) is type(v), repr(rebuilt) == repr(v),
          copy.copy(v) == v, copy.deepcopy(v) == v, repr(copy.deepcopy(v)) == repr(v))
print(copy.deepcopy(UTC) is UTC, func(*UTC.__reduce__()[1]) is UTC)
print(date(2026, 12, 14).isocalendar().__reduce__())


class Named(tzinfo):
    def __init__(self, name="N"):
        self.name = name

    def utcoffset(self, dt):
        return timedelta(hours=3)

    def __repr__(self):
        return "Named(%r)" % self.name


n = Named("x")
print(n.__reduce__())
d = datetime(2026, 1, 1, tzinfo=n)
dd = copy.deepcopy(d)
print(repr(dd), dd.tzinfo is not n, dd == d)
# A tz-less state with the wrong length is an ordinary (bad) argument.
for args in ((b"\x07\xea\x0c",), (b"\x07\xea\x0d\x01",)):
    try:
        date(*args)
    except TypeError:
        print("TypeError")
