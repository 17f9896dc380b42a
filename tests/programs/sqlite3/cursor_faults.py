# Cursor faults: a user function that re-enters the cursor being fetched is
# refused instead of restarting its query; converters never see empty
# values; rowcount after INSERT ... RETURNING; fetchmany(-1); undecodable
# text is an OperationalError.
import sqlite3
import sys

con = sqlite3.connect(":memory:")
con.execute("create table t(n)")
con.executemany("insert into t values (?)", [(1,), (2,), (3,)])
cur = con.cursor()
calls = []


def reenter(n):
    calls.append(n)
    cur.execute("select 1")
    return n


con.create_function("reenter", 1, reenter)
seen = []
sys.unraisablehook = lambda u: seen.append(f"{type(u.exc_value).__name__}: {u.exc_value}")
sqlite3.enable_callback_tracebacks(True)
try:
    print(cur.execute("select reenter(n) from t").fetchall())
except sqlite3.OperationalError as e:
    print("OperationalError", e)
print(calls, seen)


def close_inside(n):
    cur.close()


con.create_function("close_inside", 1, close_inside)
try:
    cur.execute("select close_inside(n) from t")
except sqlite3.OperationalError as e:
    print("OperationalError", e, seen[-1])
sqlite3.enable_callback_tracebacks(False)
print(cur.execute("select count(*) from t").fetchone())

# Converters are not called for NULL, empty text or an empty blob.
sqlite3.register_converter("CONV", lambda b: ("conv", b))
c2 = sqlite3.connect(":memory:", detect_types=sqlite3.PARSE_DECLTYPES)
c2.execute("create table v(a CONV, b CONV, c CONV, d CONV)")
c2.execute("insert into v values (NULL, '', x'', 'z')")
print(c2.execute("select * from v").fetchone())

# rowcount of INSERT ... RETURNING counts the rows once they are fetched.
cur = con.execute("insert into t values (10), (11), (12) returning n")
print(cur.rowcount, cur.fetchall(), cur.rowcount)

for size in (-1, 0):
    try:
        print(con.execute("select n from t").fetchmany(size))
    except ValueError as e:
        print("ValueError", e)

con.execute("create table bad(col)")
con.execute("insert into bad values (cast(x'ff41' as text))")
try:
    con.execute("select col from bad").fetchone()
except sqlite3.Error as e:
    print(type(e).__name__, e)
con.text_factory = bytes
print(con.execute("select col from bad").fetchone())
