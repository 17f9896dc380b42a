# isoformat in every timespec, fromisoformat of the accepted forms and round
# trips, and a table of texts that must raise ValueError.
from datetime import date, time, datetime, timedelta, timezone, UTC

t = datetime(2026, 12, 14, 9, 5, 7, 123456)
for spec in ("auto", "hours", "minutes", "seconds", "milliseconds", "microseconds"):
    print(spec, t.isoformat(timespec=spec), t.time().isoformat(spec),
          t.replace(microsecond=0).isoformat(" ", spec))
print(t.isoformat(sep="x"), datetime(2026, 1, 1).isoformat(), date(5, 6, 7).isoformat())
for bad in ("minute", "", "Auto"):
    try:
        t.isoformat(timespec=bad)
    except ValueError:
        print("ValueError", repr(bad))
zones = [UTC, timezone(timedelta(hours=5, minutes=30)), timezone(-timedelta(hours=8)),
         timezone(timedelta(seconds=3723)), timezone(-timedelta(seconds=1, microseconds=5))]
for tz in zones:
    print(t.replace(tzinfo=tz).isoformat(), time(1, tzinfo=tz).isoformat("minutes"))

dates = ["2011-11-04", "20111104", "2011-W01-2", "2011W012",
         "2020-W53-7", "0001-01-01", "9999-12-31"]
for s in dates:
    print(s, repr(date.fromisoformat(s)), repr(datetime.fromisoformat(s)))

times = ["04", "0423", "04:23", "04:23:01", "042301", "04:23:01.000384", "04:23:01,000384",
         "04:23:01.5", "04:23:01.1234567", "T042301", "04:23:01+04:00", "04:23:01Z",
         "04:23:01+00:00", "04:23:01-0530", "04:23-03", "04:23:01+01:02:03",
         "04:23:01+01:02:03.000004", "23:59:59.999999"]
for s in times:
    print(s, repr(time.fromisoformat(s)))

stamps = ["2011-11-04T00:05:23", "2011-11-04T00:05:23Z", "20111104T000523",
          "2011-W01-2T00:05:23.283", "2011-11-04 00:05:23.283",
          "2011-11-04 00:05:23.283+00:00", "2011-11-04T00:05:23+04:00",
          "2011-11-04x00", "2011W017T12:30", "2011W012T12:30-01", "2011-11-04T00:05:23.999999999"]
for s in stamps:
    print(s, repr(datetime.fromisoformat(s)))

# Round trips.
samples = [datetime(1, 1, 1), datetime(9999, 12, 31, 23, 59, 59, 999999),
           datetime(2026, 12, 14, 10, 0, 0, 1, tzinfo=timezone(timedelta(hours=-3))),
           datetime(2026, 6, 1, 0, 0, 30, tzinfo=UTC)]
for x in samples:
    print(datetime.fromisoformat(x.isoformat()) == x, datetime.fromisoformat(str(x)) == x,
          time.fromisoformat(x.timetz().isoformat()) == x.timetz(),
          date.fromisoformat(x.date().isoformat()) == x.date())

bad_dates = ["", "2011", "2011-11", "2011-1-04", "2011-11-4", "2011/11/04", "2011-13-01",
             "2011-00-10", "2011-02-29", "0000-01-01", "2011-11-04T", "20111104 ", "２０１１-11-04",
             "2011-W54-1", "2011-W53-1", "2011-W00-1", "2011-W01-0", "2011-W01-8", "2011-W1",
             "201111-04", "2011-1104", "abcd-ef-gh", " 2011-11-04", "2011-11-04\x00"]
bad_times = ["", "4", "24:00", "12:60", "12:30:60", "12:3", "12:30:5", "1230:45", "12:3045",
             "12:30:45.", "12:30:45.12a", "12.5", "12:30+", "12:30+5", "12:30+24:00",
             "12:30Z+01", "12:30:45Z0", "T", "TT12", "12:30:45 ", "١٢:30"]
bad_stamps = ["2011-11-04T25:00", "2011-11-04T10:6", "2011-11-04T10:00+5",
              "2011-11-04T10:00:00.", "2011-11-0410:00", "2011-11-04T", "2011-11-04TT10",
              "2011-11-04T10:00:00+25:00", "2011-11-04T10:00:00-1:00", "2011W1T10"]
for kind, table in ((date, bad_dates), (time, bad_times), (datetime, bad_stamps)):
    for s in table:
        try:
            r = kind.fromisoformat(s)
            print("accepted", kind.__name__, repr(s), repr(r))
        except ValueError as e:
            pass
    print(kind.__name__, "rejects", len(table))
try:
    date.fromisoformat("x" * 3)
except ValueError as e:
    print(e)
for arg in (None, b"2011-11-04", 20111104):
    try:
        datetime.fromisoformat(arg)
    except TypeError:
        print("TypeError", type(arg).__name__)
