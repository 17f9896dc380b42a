"""The DB-API 2.0 interface to SQLite databases.

connect() opens a database file (or ":memory:") and returns a Connection;
Connection.execute() runs SQL with parameters bound by position ("?") or
by name (":name"), never formatted into the SQL text.
"""

from sqlite3.dbapi2 import *


def __getattr__(name):
    # The deprecated `version` and `version_info` warn on each use.
    if name in ("version", "version_info"):
        from sqlite3 import dbapi2
        return getattr(dbapi2, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
