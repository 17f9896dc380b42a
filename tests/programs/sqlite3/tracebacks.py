# enable_callback_tracebacks: a failing user function or aggregate reaches
# sys.unraisablehook only when enabled; a failing collation never does.
import sqlite3
import sys

seen = []
sys.unraisablehook = lambda args: seen.append((args.exc_type.__name__, str(args.exc_value)))
con = sqlite3.connect(":memory:")
con.create_function("boom", 0, lambda: 1 / 0)
con.create_collation("bad", lambda a, b: 1 / 0)


class Agg:
    def step(self, v):
        raise KeyError(v)

    def finalize(self):
        return 0


con.create_aggregate("agg", 1, Agg)
for flag in (False, True):
    sqlite3.enable_callback_tracebacks(flag)
    for sql in ("select boom()", "select agg(1)"):
        try:
            con.execute(sql)
        except sqlite3.OperationalError as e:
            print(e)
    con.execute("select 'a' union select 'b' order by 1 collate bad").fetchall()
    print(seen)
