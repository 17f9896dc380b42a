# timedelta: normalisation of the constructor's arguments, repr and str,
# arithmetic with its rounding, comparisons and the errors.
from datetime import timedelta

cases = [
    timedelta(),
    timedelta(days=1, seconds=3600),
    timedelta(hours=-1),
    timedelta(microseconds=-1),
    timedelta(weeks=1, days=-1, hours=25, minutes=61, seconds=61, milliseconds=1001),
    timedelta(days=1.5),
    timedelta(seconds=0.5, microseconds=0.5),
    timedelta(microseconds=1.5),
    timedelta(microseconds=2.5),
    timedelta(microseconds=-0.5),
    timedelta(days=2, microseconds=7),
    timedelta(days=-2, seconds=1),
]
for td in cases:
    print(repr(td), "|", str(td), "|", td.days, td.seconds, td.microseconds)

print(timedelta.min, "|", timedelta.max, "|", repr(timedelta.resolution))
print(timedelta(hours=1).total_seconds(), timedelta(microseconds=-1).total_seconds())

a = timedelta(hours=1, minutes=30)
b = timedelta(minutes=45)
print(a + b, a - b, b - a, -a, +a, abs(-a))
print(a * 2, 3 * b, a * 0.5, a * -1.5, timedelta(microseconds=3) * 0.5,
      timedelta(microseconds=5) * 0.5)
print(a / b, a // b, a % b, divmod(a, b), divmod(-a, b))
print(a / 4, a / 0.25, a // 7, timedelta(microseconds=5) / 2, timedelta(microseconds=7) / 2,
      timedelta(microseconds=-5) / 2, timedelta(microseconds=3) / -2)
print(a > b, a == timedelta(seconds=5400), a != b, a == 5400, a != "x", bool(timedelta()),
      bool(b))
print(hash(timedelta(hours=24)) == hash(timedelta(days=1)), sorted([a, -b, b]))

errors = [
    lambda: timedelta(days=1000000000),
    lambda: timedelta(days=999999999, hours=24),
    lambda: timedelta.max + timedelta.resolution,
    lambda: timedelta.min - timedelta.resolution,
    lambda: timedelta.max * 2,
    lambda: timedelta(days="1"),
    lambda: timedelta(seconds=1j),
    lambda: a / timedelta(0),
    lambda: a // 0,
    lambda: a % timedelta(0),
    lambda: a < 5,
    lambda: a + 1,
    lambda: a * "2",
    lambda: timedelta(days=float("nan")),
    lambda: timedelta(days=float("inf")),
]
for f in errors:
    try:
        f()
        print("no error")
    except Exception as e:
        print(type(e).__name__)
print(timedelta(days=-999999999) == timedelta.min, timedelta(days=999999999, seconds=86399,
      microseconds=999999) == timedelta.max)
