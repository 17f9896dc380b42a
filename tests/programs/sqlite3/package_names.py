# The package's module-level names on top of _sqlite3: DB-API globals and
# type constructors, the SQLite version tuple, Row as a Sequence, the
# removed `version`/`version_info`, and the deprecated default adapter.
import collections.abc
import datetime
import sqlite3
import warnings

print(sqlite3.apilevel, sqlite3.paramstyle, sqlite3.threadsafety in (0, 1, 3))
print(sqlite3.sqlite_version_info == tuple(int(p) for p in sqlite3.sqlite_version.split(".")))
print(hasattr(sqlite3, "version"), hasattr(sqlite3, "version_info"))
print(sqlite3.Binary(b"ab") == b"ab", sqlite3.Date is datetime.date,
      sqlite3.Time is datetime.time, sqlite3.Timestamp is datetime.datetime)
ticks = 86400 * 365 + 3723
print(sqlite3.DateFromTicks(ticks) == datetime.date.fromtimestamp(ticks),
      sqlite3.TimestampFromTicks(ticks) == datetime.datetime.fromtimestamp(ticks),
      sqlite3.TimeFromTicks(ticks) == datetime.datetime.fromtimestamp(ticks).time())
print(issubclass(sqlite3.Row, collections.abc.Sequence))

con = sqlite3.connect(":memory:")
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    print(con.execute("select ?", (datetime.date(2024, 1, 2),)).fetchone())
print(len(caught), caught[0].category.__name__)
print(caught[0].message)
