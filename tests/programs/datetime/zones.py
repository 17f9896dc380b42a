# timezone: names, reprs and the offset errors; aware arithmetic and
# comparisons across zones; a tzinfo of our own with fold and the default
# fromutc; hashing of aware values.
from datetime import date, time, datetime, timedelta, timezone, tzinfo, UTC

print(UTC is timezone.utc, timezone(timedelta(0)) is UTC, repr(UTC), str(UTC))
zones = [timezone(timedelta(hours=1)), timezone(-timedelta(hours=5), "EST"),
         timezone(timedelta(hours=5, minutes=30)), timezone(timedelta(seconds=-61)),
         timezone(timedelta(0), "Zero"), timezone.min, timezone.max]
for tz in zones:
    print(repr(tz), "|", tz, "|", tz.tzname(None), tz.utcoffset(None), tz.dst(None))
print(timezone(timedelta(hours=1)) == timezone(timedelta(hours=1), "X"),
      hash(timezone(timedelta(hours=2))) == hash(timezone(timedelta(hours=2), "Y")),
      timezone(timedelta(0), "Zero") == UTC, UTC == 0)
for f in (lambda: timezone(timedelta(hours=24)), lambda: timezone(-timedelta(hours=24)),
          lambda: timezone(3600), lambda: timezone(timedelta(0), 5),
          lambda: UTC.utcoffset(5), lambda: UTC.fromutc(datetime(2026, 1, 1)),
          lambda: UTC.fromutc(date(2026, 1, 1)), lambda: tzinfo().utcoffset(None)):
    try:
        f()
        print("no error")
    except Exception as e:
        print(type(e).__name__)

east = timezone(timedelta(hours=2))
west = timezone(timedelta(hours=-7))
a = datetime(2026, 12, 14, 12, 0, tzinfo=east)      # 10:00 UTC
b = datetime(2026, 12, 14, 3, 0, tzinfo=west)       # 10:00 UTC
c = datetime(2026, 12, 14, 11, 0, tzinfo=east)      # 09:00 UTC
print(a == b, a != b, c < b, b - c, c - b, a - a.replace(tzinfo=UTC), hash(a) == hash(b))
print(a.utcoffset(), a.tzname(), a.dst(), b.astimezone(east) == a, repr(b.astimezone(east)))
print(repr(a.astimezone(UTC)), repr(a.astimezone(east)), a.astimezone(east) is a)
print(repr(a + timedelta(hours=13)), a.timestamp(), datetime(1970, 1, 1, tzinfo=UTC).timestamp())
print(repr(datetime.fromtimestamp(0, UTC)), repr(datetime.fromtimestamp(1.5, west)),
      repr(datetime.fromtimestamp(-1, UTC)), repr(datetime.fromtimestamp(1e-7, UTC)),
      repr(datetime.fromtimestamp(1797242400, UTC)))
naive = datetime(2026, 12, 14, 10, 0)
print(naive == a.replace(tzinfo=UTC) - timedelta(0), naive == a, naive != a)
for f in (lambda: naive < a, lambda: a >= naive, lambda: naive - a, lambda: a - naive,
          lambda: time(1) < time(1, tzinfo=UTC), lambda: a.astimezone(5)):
    try:
        f()
        print("no error")
    except TypeError as e:
        print("TypeError", e if "naive" in str(e) else "")
print(time(12, tzinfo=east) == time(3, tzinfo=west), time(12, tzinfo=east) < time(11, tzinfo=UTC),
      time(1) == time(1, tzinfo=UTC), time(12, tzinfo=east).utcoffset(), time(1, tzinfo=west).tzname())
print(hash(time(12, tzinfo=east)) == hash(time(3, tzinfo=west)))

# strftime-free views of aware values.
print(str(a), str(time(8, 15, tzinfo=zones[1])), a.ctime(), repr(a.timetz()))


class Dublinish(tzinfo):
    """One hour ahead in summer (April..September), changing at 01:00 UTC
    on the first of April and of October."""

    def utcoffset(self, dt):
        return timedelta(hours=1) + self.dst(dt)

    def dst(self, dt):
        if dt is None:
            return timedelta(0)
        start = datetime(dt.year, 4, 1, 2)          # 01:00 UTC in local standard time
        end = datetime(dt.year, 10, 1, 3)           # 01:00 UTC in local summer time
        n = dt.replace(tzinfo=None)
        if start + timedelta(hours=1) <= n < end - (timedelta(hours=1) if dt.fold else timedelta(0)):
            return timedelta(hours=1)
        if start <= n < start + timedelta(hours=1):     # the gap
            return timedelta(hours=1) if dt.fold else timedelta(0)
        return timedelta(0)

    def tzname(self, dt):
        return "SUMMER" if self.dst(dt) else "WINTER"

    def fromutc(self, dt):
        n = dt.replace(tzinfo=None)
        start = datetime(n.year, 4, 1, 1)
        end = datetime(n.year, 10, 1, 1)
        if start <= n < end:
            return dt + timedelta(hours=2)
        if end <= n < end + timedelta(hours=1):
            return (dt + timedelta(hours=1)).replace(fold=1)
        return dt + timedelta(hours=1)

    def __repr__(self):
        return "Dublinish()"


class Plain(Dublinish):
    fromutc = tzinfo.fromutc


dz = Dublinish()
for h in (0, 1, 2, 3):
    u = datetime(2026, 10, 1, h, 30, tzinfo=UTC)     # leaving summer time at 01:00 UTC
    x = u.astimezone(dz)
    print(u.time(), "->", x.replace(tzinfo=None), x.fold, x.tzname(), x.utcoffset())
first = datetime(2026, 10, 1, 2, 30, tzinfo=dz)
second = first.replace(fold=1)
print(first.utcoffset(), second.utcoffset(), first == second, first.astimezone(UTC) < second.astimezone(UTC))
print(first == first.astimezone(UTC), second == second.astimezone(UTC), hash(first) == hash(second.replace(fold=0)))
print(second.astimezone(UTC) - first.astimezone(UTC), second - first, repr(second))
gap = datetime(2026, 4, 1, 2, 30, tzinfo=dz)
print(gap.utcoffset(), gap.replace(fold=1).utcoffset(), gap.astimezone(UTC).time(),
      gap.replace(fold=1).astimezone(UTC).time())
print(datetime(2026, 7, 1, 12, tzinfo=UTC).astimezone(Plain()).replace(tzinfo=None),
      datetime(2026, 1, 1, 12, tzinfo=UTC).astimezone(Plain()).replace(tzinfo=None))


class NoOffset(tzinfo):
    def utcoffset(self, dt):
        return None

    def dst(self, dt):
        return None


class BadOffset(tzinfo):
    def utcoffset(self, dt):
        return timedelta(hours=25)


class StrOffset(tzinfo):
    def utcoffset(self, dt):
        return "1h"

    def tzname(self, dt):
        return 5


print(datetime(2026, 1, 1, tzinfo=NoOffset()).utcoffset(), datetime(2026, 1, 1, tzinfo=NoOffset()) == naive)
for f in (lambda: datetime(2026, 1, 1, tzinfo=BadOffset()).utcoffset(),
          lambda: datetime(2026, 1, 1, tzinfo=StrOffset()).utcoffset(),
          lambda: datetime(2026, 1, 1, tzinfo=StrOffset()).tzname(),
          lambda: datetime(2026, 1, 1, tzinfo=UTC).astimezone(NoOffset()),
          lambda: tzinfo().fromutc(datetime(2026, 1, 1))):
    try:
        f()
        print("no error")
    except Exception as e:
        print(type(e).__name__)
