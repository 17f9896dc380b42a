# Transaction control: legacy mode's implicit BEGIN, isolation_level None,
# autocommit True/False, the context manager, executescript's commit, and
# rollback and WAL journals on a file seen from a second connection.
import os
import shutil
import sqlite3
import tempfile

d = tempfile.mkdtemp()

for journal in ("delete", "wal"):
    path = os.path.join(d, journal + ".db")
    a = sqlite3.connect(path)
    print(a.execute("pragma journal_mode=" + journal).fetchone())
    a.execute("create table t(x)")
    b = sqlite3.connect(path)
    print(a.autocommit == sqlite3.LEGACY_TRANSACTION_CONTROL, a.isolation_level == "", a.in_transaction)
    a.execute("insert into t values (1)")
    print(a.in_transaction, b.execute("select count(*) from t").fetchone())
    a.rollback()
    print(a.in_transaction, a.execute("select count(*) from t").fetchone())
    a.execute("insert into t values (2)")
    a.commit()
    print(b.execute("select x from t").fetchall())
    # A SELECT opens no transaction in legacy mode.
    a.execute("select * from t").fetchall()
    print(a.in_transaction)
    a.close()
    b.close()

con = sqlite3.connect(":memory:", isolation_level=None)
con.execute("create table t(x)")
con.execute("insert into t values (1)")
print("None:", con.in_transaction, con.total_changes)
con.execute("begin")
print(con.in_transaction)
con.execute("commit")
con.close()

con = sqlite3.connect(":memory:", autocommit=False)
print("False:", con.autocommit, con.in_transaction)
con.execute("create table t(x)")
con.commit()
print(con.in_transaction)
con.execute("insert into t values (1)")
con.rollback()
print(con.execute("select count(*) from t").fetchone(), con.in_transaction)
con.autocommit = True
print("True:", con.autocommit, con.in_transaction)
con.execute("insert into t values (5)")
print(con.in_transaction)
con.commit()
con.rollback()
print(con.execute("select x from t").fetchall())
try:
    con.autocommit = "yes"
except ValueError as e:
    print("ValueError", e)
con.close()

con = sqlite3.connect(":memory:")
con.execute("create table t(x unique)")
with con:
    con.execute("insert into t values (1)")
print(con.in_transaction)
try:
    with con:
        con.execute("insert into t values (2)")
        con.execute("insert into t values (1)")
except sqlite3.IntegrityError as e:
    print("IntegrityError", e)
print(con.execute("select x from t").fetchall())
con.execute("insert into t values (3)")
con.executescript("insert into t values (4);")
print(con.in_transaction)
con.rollback()
print(con.execute("select x from t order by x").fetchall())

for bad in ("FOO", 1):
    try:
        sqlite3.connect(":memory:", isolation_level=bad)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
for level in ("DEFERRED", "IMMEDIATE", "EXCLUSIVE"):
    c = sqlite3.connect(":memory:", isolation_level=level)
    c.execute("create table t(x)")
    c.execute("insert into t values (1)")
    print(level, c.in_transaction)
    c.close()
shutil.rmtree(d)
