"""The names of the sqlite3 package: everything of _sqlite3, the DB-API
type constructors and the default adapters and converters over datetime."""

import datetime
import time
import collections.abc

from _sqlite3 import *
from _sqlite3 import (PrepareProtocol, Row, Blob, Connection, Cursor, adapt,
                      adapters, converters, register_adapter, register_converter,
                      sqlite_version, complete_statement, enable_callback_tracebacks)

paramstyle = "qmark"
apilevel = "2.0"

Date = datetime.date
Time = datetime.time
Timestamp = datetime.datetime


def DateFromTicks(ticks):
    return Date(*time.localtime(ticks)[:3])


def TimeFromTicks(ticks):
    return Time(*time.localtime(ticks)[3:6])


def TimestampFromTicks(ticks):
    return Timestamp(*time.localtime(ticks)[:6])

sqlite_version_info = tuple(int(x) for x in sqlite_version.split("."))

Binary = memoryview
collections.abc.Sequence.register(Row)


def _warn_default(what):
    import warnings
    warnings.warn(f"The default {what} is deprecated as of Python 3.12; "
                  "see the sqlite3 documentation for suggested replacement recipes",
                  DeprecationWarning, stacklevel=4)


def register_adapters_and_converters():
    def adapt_date(val):
        _warn_default("date adapter")
        return val.isoformat()

    def adapt_datetime(val):
        _warn_default("datetime adapter")
        return val.isoformat(" ")

    def convert_date(val):
        _warn_default("date converter")
        return datetime.date(*map(int, val.split(b"-")))

    def convert_timestamp(val):
        _warn_default("timestamp converter")
        datepart, timepart = val.split(b" ")
        year, month, day = map(int, datepart.split(b"-"))
        timepart_full = timepart.split(b".")
        hours, minutes, seconds = map(int, timepart_full[0].split(b":"))
        if len(timepart_full) == 2:
            microseconds = int("{:0<6.6}".format(timepart_full[1].decode()))
        else:
            microseconds = 0
        return datetime.datetime(year, month, day, hours, minutes, seconds, microseconds)

    register_adapter(datetime.date, adapt_date)
    register_adapter(datetime.datetime, adapt_datetime)
    register_converter("date", convert_date)
    register_converter("timestamp", convert_timestamp)


register_adapters_and_converters()
del register_adapters_and_converters
