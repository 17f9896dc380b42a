# Parameter binding and adaptation, converters, text_factory, Row,
# description, rowcount, lastrowid and fetchmany.
import sqlite3
import warnings

con = sqlite3.connect(":memory:")
# Values go through binding untouched: quotes and SQL text stay data.
vals = [None, 0, -1, 2**62, 1.25, "", "it's; drop table x --", "ünï ☃", b"", b"\x00\xff",
        bytearray(b"ab"), memoryview(b"cd"), True]
for v in vals:
    row = con.execute("select ?, typeof(?)", (v, v)).fetchone()
    print(repr(row[0]), row[1])
print(con.execute("select :a || :b", {"a": "x", "b": "y"}).fetchone())
print(con.execute("select ?2, ?1", ["first", "second"]).fetchone())

class Point:
    def __init__(self, x, y):
        self.x, self.y = x, y

class Conforming:
    def __conform__(self, proto):
        if proto is sqlite3.PrepareProtocol:
            return "conformed"

sqlite3.register_adapter(Point, lambda p: f"{p.x};{p.y}")
sqlite3.register_converter("point", lambda b: Point(*map(float, b.split(b";"))))
print(con.execute("select ?", (Conforming(),)).fetchone())

c = sqlite3.connect(":memory:", detect_types=sqlite3.PARSE_DECLTYPES | sqlite3.PARSE_COLNAMES)
c.execute("create table p(id integer primary key, pt point, n integer)")
cur = c.execute("insert into p(pt, n) values (?, ?)", (Point(1, 2), 7))
print(cur.rowcount, cur.lastrowid)
got = c.execute("select pt, n from p").fetchone()
print(type(got[0]).__name__, got[0].x, got[0].y, got[1])
sqlite3.register_converter("Upper", lambda b: b.decode().upper())
row = c.execute("select 'abc' as \"s [upper]\", 'abc' as plain").fetchone()
print(row)
cur = c.execute('select pt as "renamed [point]" from p')
print(cur.description[0][0], len(cur.description[0]))
# A NULL never reaches the converter.
c.execute("insert into p(pt) values (NULL)")
print(c.execute("select pt from p where id = 2").fetchone())

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    import datetime
    c.execute("create table d(day date, at timestamp)")
    c.execute("insert into d values (?, ?)", (datetime.date(2024, 2, 29), datetime.datetime(2024, 2, 29, 13, 5, 7, 1500)))
    print(c.execute("select day, at from d").fetchone())
    print(c.execute("select cast(day as text) from d").fetchone())

con.execute("create table t(a integer primary key, b text)")
cur = con.executemany("insert into t(b) values (?)", [("one",), ("two",), ("three",)])
print(cur.rowcount, cur.description)
cur = con.execute("update t set b = upper(b) where a > 1")
print(cur.rowcount)
cur = con.execute("select a, b from t order by a")
print(cur.rowcount, [d[0] for d in cur.description])
print(cur.fetchmany(2), cur.fetchmany(2), cur.fetchmany(2), cur.fetchone())
cur.arraysize = 2
print(cur.execute("select a from t").fetchmany())
try:
    cur.arraysize = -1
except ValueError as e:
    print("ValueError", e)

con.text_factory = bytes
print(con.execute("select b from t where a = 1").fetchone())
con.text_factory = lambda b: b.decode() + "!"
print(con.execute("select b, 5 from t where a = 1").fetchone())
con.text_factory = str

con.row_factory = sqlite3.Row
r = con.execute("select a, b as Name from t where a = 2").fetchone()
print(r.keys(), r["name"], r["NAME"], r[0], r[-1], r[0:2], len(r), list(r))
for key in ("missing", 5, 2**40, 1.5):
    try:
        r[key]
    except IndexError as e:
        print("IndexError", e)
    except OverflowError:
        print("OverflowError")
r2 = con.execute("select a, b as Name from t where a = 2").fetchone()
print(r == r2, hash(r) == hash(r2), r == (2, "TWO"))
print(type(r).__module__, sqlite3.Row.__name__)

# Iteration reads the cursor's row factory at each row and stops on close.
con.row_factory = None
cur = con.execute("select a from t order by a")
print(next(cur))
cur.row_factory = lambda c, r: r[0] * 10
print(next(cur), iter(cur) is cur)
cur.close()
try:
    next(cur)
except sqlite3.ProgrammingError as e:
    print("ProgrammingError", e)
cur = con.execute("select a from t")
con.close()
try:
    cur.fetchone()
except sqlite3.ProgrammingError as e:
    print("ProgrammingError", e)
