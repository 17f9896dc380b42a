# What the connection holds is let go: a hook's callable when it is
# replaced and at close, aggregate instances after finalize and after a
# failing step, user functions when the connection closes.
import gc
import sqlite3
import weakref

con = sqlite3.connect(":memory:")


class Hook:
    def __call__(self, *args):
        return 0


for setter in (lambda f: con.set_authorizer(f), lambda f: con.set_trace_callback(f),
               lambda f: con.set_progress_handler(f, 10)):
    first, second = Hook(), Hook()
    r1, r2 = weakref.ref(first), weakref.ref(second)
    setter(first)
    setter(second)
    del first, second
    con.execute("select 1").fetchall()
    print(r1() is None, r2() is None, end=" ")
    setter(None)
    print(r2() is None)

live = []


class Agg:
    def __init__(self):
        live.append(weakref.ref(self))

    def step(self, v):
        if v < 0:
            raise ValueError(v)

    def finalize(self):
        return len(live)


con.create_aggregate("agg", 1, Agg)
print(con.execute("select agg(x) from (select 1 as x union all select 2)").fetchone())
try:
    con.execute("select agg(x) from (select 1 as x union all select -1)").fetchone()
except sqlite3.OperationalError as e:
    print("OperationalError", e)
print(con.execute("select agg(x) from (select 1 as x) group by x").fetchall())
gc.collect()
print(len(live), [r() for r in live])

fn = Hook()
rf = weakref.ref(fn)
con.create_function("f", 0, fn)
th = Hook()
rt = weakref.ref(th)
con.set_trace_callback(th)
del fn, th
print(rf() is None, rt() is None)
con.close()
gc.collect()
print(rf() is None, rt() is None)
