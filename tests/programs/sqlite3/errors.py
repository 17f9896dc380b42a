# Error classes, codes and names; misuse checks; file-level failures.
import os
import shutil
import sqlite3
import tempfile

print(issubclass(sqlite3.IntegrityError, sqlite3.DatabaseError),
      issubclass(sqlite3.DatabaseError, sqlite3.Error),
      issubclass(sqlite3.InterfaceError, sqlite3.Error),
      issubclass(sqlite3.Error, Exception), issubclass(sqlite3.Warning, Exception))

con = sqlite3.connect(":memory:")
con.execute("create table t(a integer primary key, b text unique, c not null default 0)")
con.execute("insert into t(b) values ('x')")
print(con.Error is sqlite3.Error, con.OperationalError is sqlite3.OperationalError)


def fails(sql, params=()):
    try:
        con.execute(sql, params)
    except sqlite3.Error as e:
        print(type(e).__name__, "|", e, "|", getattr(e, "sqlite_errorcode", None),
              getattr(e, "sqlite_errorname", None))
    else:
        print("no error")


for sql, params in [
    ("selec 1", ()),
    ("insert into t(b) values ('x')", ()),
    ("insert into t(b, c) values ('y', NULL)", ()),
    ("select * from nope", ()),
    ("select ?, ?", (1,)),
    ("select ?", (object(),)),
    ("select :x", {"y": 1}),
    ("select 1; select 2", ()),
]:
    fails(sql, params)

try:
    con.execute("select ?", (2**63,))
except OverflowError as e:
    print("OverflowError", e)
print(con.execute("select ?", (2**63 - 1,)).fetchone())
try:
    con.executemany("select ?", [(1,)])
except sqlite3.ProgrammingError as e:
    print("ProgrammingError", e)

cur = con.cursor()
cur.close()
try:
    cur.execute("select 1")
except sqlite3.ProgrammingError as e:
    print("ProgrammingError", e)
con.close()
con.close()
for op in (lambda: con.execute("select 1"), lambda: con.commit(), lambda: con.total_changes):
    try:
        op()
    except sqlite3.ProgrammingError as e:
        print("ProgrammingError", e)

# Files: a file that is not a database, read-only URIs.
d = tempfile.mkdtemp()
junk = os.path.join(d, "junk.db")
with open(junk, "wb") as f:
    f.write(b"this is not a database file, just some bytes" * 100)
bad = sqlite3.connect(junk)
try:
    bad.execute("select * from sqlite_master")
except sqlite3.DatabaseError as e:
    print(type(e).__name__, "|", e, "|", e.sqlite_errorcode, e.sqlite_errorname)
bad.close()

path = os.path.join(d, "ro.db")
w = sqlite3.connect(path)
w.execute("create table t(x)")
w.execute("insert into t values (1)")
w.commit()
w.close()
ro = sqlite3.connect("file:" + path + "?mode=ro", uri=True)
print(ro.execute("select x from t").fetchall())
try:
    ro.execute("insert into t values (2)")
except sqlite3.OperationalError as e:
    print(type(e).__name__, "|", e, "|", e.sqlite_errorcode, e.sqlite_errorname)
ro.close()
try:
    sqlite3.connect("file:" + os.path.join(d, "missing.db") + "?mode=ro", uri=True)
except sqlite3.OperationalError as e:
    print(type(e).__name__, "|", e, "|", e.sqlite_errorcode, e.sqlite_errorname)
shutil.rmtree(d)
