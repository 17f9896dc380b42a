# User functions, aggregates, window functions and collations with their
# errors; callbacks that use their own connection; the hooks.
import sqlite3

con = sqlite3.connect(":memory:")
con.execute("create table t(x)")
con.executemany("insert into t values (?)", [(3,), (1,), (2,)])


def err(sql):
    try:
        return con.execute(sql).fetchall()
    except sqlite3.Error as e:
        return f"{type(e).__name__}: {e}"


con.create_function("twice", 1, lambda v: v * 2, deterministic=True)
con.create_function("boom", 0, lambda: 1 / 0)
con.create_function("obj", 0, lambda: object())
con.create_function("blob", 0, lambda: b"\x01\x02")
# A function that queries its own connection while the statement runs.
con.create_function("count_t", 0, lambda: con.execute("select count(*) from t").fetchone()[0])
print(err("select twice(x), twice('ab') from t order by x"))
print(err("select boom()"))
print(err("select obj()"))
print(err("select blob(), count_t()"))
print(err("select twice(1, 2)"))
con.create_function("twice", 1, None)
print(err("select twice(1)"))


class Sum:
    def __init__(self):
        self.total = 0

    def step(self, v):
        if v == "bad":
            raise ValueError(v)
        self.total += v

    def finalize(self):
        if self.total == 99:
            raise RuntimeError("final")
        return self.total


class NoInit:
    def __init__(self):
        raise KeyError("init")


con.create_aggregate("mysum", 1, Sum)
con.create_aggregate("noinit", 1, NoInit)
print(err("select mysum(x) from t"))
print(err("select mysum(x) from t where x > 10"))
print(err("select mysum(x) from (select 3 as x union all select 'bad')"))
print(err("select mysum(99)"))
print(err("select noinit(x) from t"))
# The aggregate still works after the failures.
print(err("select mysum(x) from t"))


class WindowSum:
    def __init__(self):
        self.count = 0

    def step(self, value):
        self.count += value

    def value(self):
        return self.count

    def inverse(self, value):
        self.count -= value

    def finalize(self):
        return self.count


con.execute("create table w(x, y)")
con.executemany("insert into w values (?, ?)", [("a", 4), ("b", 5), ("c", 3), ("d", 8), ("e", 1)])
con.create_window_function("sumint", 1, WindowSum)
print(err("select x, sumint(y) over (order by x rows between 1 preceding and 1 following) from w order by x"))
con.create_window_function("sumint", 1, Sum)
print(err("select x, sumint(y) over (order by x rows between 1 preceding and 1 following) from w order by x"))

con.create_collation("reverse", lambda a, b: (a < b) - (a > b))
print(err("select x from w order by x collate reverse"))
try:
    con.create_collation("bad", 1)
except TypeError as e:
    print("TypeError", e)
con.create_collation("reverse", None)
print(err("select x from w order by x collate reverse"))

# Hooks.
seen = []
con.set_trace_callback(seen.append)
con.execute("select ?", ("a'b",))
con.set_trace_callback(None)
con.execute("select 2")
print(seen)


def deny_w(action, arg1, arg2, dbname, source):
    if action == sqlite3.SQLITE_READ and arg1 == "w":
        return sqlite3.SQLITE_DENY
    return sqlite3.SQLITE_OK


con.set_authorizer(deny_w)
print(err("select x from w"))
print(err("select x from t limit 1"))
con.set_authorizer(None)
print(err("select x from w limit 1"))

calls = []
con.set_progress_handler(lambda: calls.append(1) or len(calls) > 2, 1)
print(err("with recursive c(n) as (select 1 union all select n + 1 from c where n < 100000) select count(*) from c"))
con.set_progress_handler(None, 0)
print(err("with recursive c(n) as (select 1 union all select n + 1 from c where n < 1000) select count(*) from c"))
# A cursor dropped in the middle of a window function finalizes it.
con.create_window_function("sumint", 1, WindowSum)
cur = con.execute("select sumint(y) over (order by x rows between 1 preceding and current row) from w")
print(next(cur), next(cur))
del cur
print(err("select sumint(y) over (order by x rows between 1 preceding and current row) from w limit 1"))
con.close()
