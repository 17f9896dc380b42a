# Limits and configuration options, with their errors; interrupt on an
# idle connection; the module's constants.
import sqlite3

con = sqlite3.connect(":memory:")
print(con.getlimit(sqlite3.SQLITE_LIMIT_LENGTH) > 0)
old = con.setlimit(sqlite3.SQLITE_LIMIT_SQL_LENGTH, 100)
print(old > 100, con.setlimit(sqlite3.SQLITE_LIMIT_SQL_LENGTH, 100), con.getlimit(sqlite3.SQLITE_LIMIT_SQL_LENGTH))
try:
    con.execute("select '" + "x" * 200 + "'")
except sqlite3.DataError as e:
    print("DataError", e)
print(con.execute("select ?", ("x" * 200,)).fetchone()[0] == "x" * 200)
con.setlimit(sqlite3.SQLITE_LIMIT_SQL_LENGTH, old)
for bad in (lambda: con.getlimit(99), lambda: con.setlimit(-5, 1)):
    try:
        bad()
    except sqlite3.ProgrammingError as e:
        print("ProgrammingError", e)

con.setconfig(sqlite3.SQLITE_DBCONFIG_ENABLE_FKEY, True)
print(con.getconfig(sqlite3.SQLITE_DBCONFIG_ENABLE_FKEY))
con.executescript("create table p(id integer primary key); create table c(p references p(id));")
try:
    con.execute("insert into c values (5)")
except sqlite3.IntegrityError as e:
    print("IntegrityError", e, e.sqlite_errorname)
con.setconfig(sqlite3.SQLITE_DBCONFIG_ENABLE_FKEY, False)
print(con.getconfig(sqlite3.SQLITE_DBCONFIG_ENABLE_FKEY))
con.execute("insert into c values (5)")
for op in (9999, 1001):
    try:
        con.getconfig(op)
    except ValueError as e:
        print("ValueError", e)
con.interrupt()
print(con.execute("select 1").fetchone())

print(sqlite3.SQLITE_CONSTRAINT_UNIQUE, sqlite3.SQLITE_DENY, sqlite3.SQLITE_IGNORE, sqlite3.SQLITE_OK,
      sqlite3.SQLITE_DBCONFIG_ENABLE_FKEY, sqlite3.SQLITE_LIMIT_WORKER_THREADS, sqlite3.threadsafety,
      sqlite3.PARSE_DECLTYPES, sqlite3.PARSE_COLNAMES, sqlite3.LEGACY_TRANSACTION_CONTROL)
print(sqlite3.Connection.__module__, sqlite3.Cursor.__module__, sqlite3.Row.__module__,
      sqlite3.PrepareProtocol.__module__, sqlite3.Blob.__module__)
for text in ("select 1", "select 1;", "create table t(x); insert", "select 'a;"):
    print(repr(text), sqlite3.complete_statement(text))
for bad in (b"select 1;", "select\0 1;"):
    try:
        sqlite3.complete_statement(bad)
    except (TypeError, ValueError) as e:
        print(type(e).__name__)
try:
    sqlite3.connect(":memory:", factory=int)
except TypeError:
    print("TypeError")
# The adapter and converter registries belong to the process: a fresh
# import of the module publishes the same dictionaries.
import sys
import _sqlite3
first = (_sqlite3.adapters, _sqlite3.converters)
del sys.modules["_sqlite3"]
import _sqlite3 as again
print(again is not _sqlite3, again.adapters is first[0], again.converters is first[1])
