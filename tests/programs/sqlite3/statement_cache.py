# Prepared statements are reused across executions of the same SQL text
# without two cursors ever sharing one; serialize and deserialize; the
# option and dump argument checks.
import sqlite3

con = sqlite3.connect(":memory:")
con.execute("create table t(x)")
con.executemany("insert into t values (?)", [(i,) for i in range(4)])
con.executemany("insert into t values (?)", [(i,) for i in range(4, 6)])
print(con.execute("select count(*), sum(x) from t").fetchone())

# Two cursors running the same query at once read independent rows, and a
# cursor left half read does not disturb the next run of its query
q = "select x from t order by x"
a = con.execute(q)
b = con.execute(q)
print(a.fetchone(), b.fetchone(), a.fetchone(), b.fetchmany(2), a.fetchall(), b.fetchall())
half = con.execute(q)
half.fetchone()
print(con.execute(q).fetchall())
print(half.fetchall())
for limit in (1, 3):
    print(con.execute("select x from t where x < ? order by x", (limit,)).fetchall())

# A statement kept from before a schema change sees the new schema
sel = "select * from t"
con.execute(sel).fetchall()
con.execute("drop table t")
con.execute("create table t(a, b)")
con.execute("insert into t values (1, 2)")
cur = con.execute(sel)
print([d[0] for d in cur.description], cur.fetchall())

# Lowering the SQL length limit applies to texts prepared before
long_sql = "select '" + "y" * 150 + "'"
print(len(con.execute(long_sql).fetchone()[0]))
old = con.setlimit(sqlite3.SQLITE_LIMIT_SQL_LENGTH, 100)
try:
    con.execute(long_sql)
except sqlite3.DataError as e:
    print("DataError", e)
con.setlimit(sqlite3.SQLITE_LIMIT_SQL_LENGTH, old)

# Without a cache, and with a cache size that is not an integer
nocache = sqlite3.connect(":memory:", cached_statements=0)
print([nocache.execute("select ? * 2", (i,)).fetchone()[0] for i in range(3)])
try:
    sqlite3.connect(":memory:", cached_statements="many")
except TypeError:
    print("TypeError")
# Closing drops the kept statements with the connection
con2 = sqlite3.connect(":memory:")
con2.execute("select 1").fetchall()
con2.close()
try:
    con2.execute("select 1")
except sqlite3.ProgrammingError as e:
    print("ProgrammingError", e)

# serialize / deserialize
src = sqlite3.connect(":memory:")
src.execute("create table s(v)")
src.execute("insert into s values ('kept')")
src.commit()
image = src.serialize()
print(type(image).__name__, image[:15], len(image) % 512 == 0)
dst = sqlite3.connect(":memory:")
dst.execute("create table other(z)")
dst.deserialize(image)
print(dst.execute("select v from s").fetchall(), dst.execute("select name from sqlite_master").fetchall())
dst.execute("insert into s values ('new')")
dst.commit()
print(dst.execute("select count(*) from s").fetchone(), src.execute("select count(*) from s").fetchone())
print(sqlite3.connect(":memory:").serialize())
src.execute("insert into s values ('pending')")
for f in (lambda: src.deserialize(image),
          lambda: dst.deserialize(b"this is not a database file" * 40),
          lambda: src.serialize(name="nosuch"),
          lambda: src.serialize(name=1),
          lambda: src.deserialize(image, name=1)):
    try:
        f()
    except (sqlite3.Error, TypeError) as e:
        print(type(e).__name__, e)
try:
    dst.deserialize("text")
except TypeError:
    print("TypeError")
src.rollback()
mem = sqlite3.connect(":memory:")
mem.deserialize(bytearray(image))
print(mem.execute("select v from s").fetchall())

# Options and dump arguments
fk = sqlite3.SQLITE_DBCONFIG_ENABLE_FKEY
print(con.setconfig(fk), con.getconfig(fk), con.setconfig(fk, 0), con.getconfig(fk))
for f in (lambda: con.setconfig(fk, "yes"), lambda: con.getconfig(1023), lambda: con.iterdump(filter=1),
          lambda: con.iterdump("t")):
    try:
        f()
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
print(list(sqlite3.connect(":memory:").iterdump(filter=None)))
