"""The DB-API 2.0 face of the SQLite binding.

Everything the native module _sqlite3 offers (connect, Connection, Cursor,
Row, Blob, the exception classes, the constants, the adapter and converter
registries) is re-exported here, with the DB-API 2.0 module globals and
type constructors on top: apilevel, paramstyle, Binary, Date, Time,
Timestamp and the three *FromTicks constructors, sqlite_version_info, and
the default adapters and converters for datetime.date and
datetime.datetime (deprecated since Python 3.12; each use warns).

What it leaves out: anything that is not documented for the sqlite3
package.
"""

# Design: this module holds no state of its own. The registries live in
# _sqlite3 and are shared process-wide; the default adapters and
# converters are installed into them once, at import.

import datetime as _dt
import time as _time

from _sqlite3 import *

# DB-API 2.0 module globals (threadsafety comes from _sqlite3).
apilevel = "2.0"
paramstyle = "qmark"

Date = _dt.date
Time = _dt.time
Timestamp = _dt.datetime
Binary = memoryview


def DateFromTicks(ticks):
    """The local date of a POSIX timestamp."""
    local = _time.localtime(ticks)
    return _dt.date(local.tm_year, local.tm_mon, local.tm_mday)


def TimeFromTicks(ticks):
    """The local time of day of a POSIX timestamp, whole seconds."""
    local = _time.localtime(ticks)
    return _dt.time(local.tm_hour, local.tm_min, local.tm_sec)


def TimestampFromTicks(ticks):
    """The local date and time of a POSIX timestamp, whole seconds."""
    local = _time.localtime(ticks)
    return _dt.datetime(local.tm_year, local.tm_mon, local.tm_mday,
                        local.tm_hour, local.tm_min, local.tm_sec)


sqlite_version_info = tuple(int(part) for part in sqlite_version.split("."))


def _warn_default(kind):
    import warnings
    warnings.warn(f"The default {kind} is deprecated as of Python 3.12; "
                  "see the sqlite3 documentation for suggested replacement recipes",
                  DeprecationWarning, stacklevel=2)


def _date_to_text(value):
    _warn_default("date adapter")
    return value.isoformat()


def _datetime_to_text(value):
    _warn_default("datetime adapter")
    return value.isoformat(" ")


def _text_to_date(raw):
    _warn_default("date converter")
    year, month, day = raw.split(b"-")
    return _dt.date(int(year), int(month), int(day))


def _text_to_datetime(raw):
    # "YYYY-MM-DD HH:MM:SS[.ffffff]"; a time without seconds, or a bare
    # date, is accepted as the datetime it names.
    _warn_default("timestamp converter")
    day_part, _, clock_part = raw.partition(b" ")
    year, month, day = (int(x) for x in day_part.split(b"-"))
    if not clock_part:
        return _dt.datetime(year, month, day)
    whole, _, fraction = clock_part.partition(b".")
    pieces = [int(x) for x in whole.split(b":")]
    while len(pieces) < 3:
        pieces.append(0)
    micro = int(fraction.decode().ljust(6, "0")[:6]) if fraction else 0
    return _dt.datetime(year, month, day, pieces[0], pieces[1], pieces[2], micro)


# The default adapters and converters, installed at import.
register_adapter(_dt.date, _date_to_text)
register_adapter(_dt.datetime, _datetime_to_text)
register_converter("date", _text_to_date)
register_converter("timestamp", _text_to_datetime)

import collections.abc as _abc

_abc.Sequence.register(Row)
del _abc
