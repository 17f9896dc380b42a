"""The DB-API 2.0 interface to SQLite databases.

connect() opens a database file (or ":memory:") and returns a Connection;
Connection.execute() runs SQL with parameters bound by position ("?") or
by name (":name"), never formatted into the SQL text.
"""

from sqlite3.dbapi2 import *

