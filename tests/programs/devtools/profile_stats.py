# profile and pstats with a timer that advances one unit per reading, so
# every time in the tables is exact: each call and each return costs 1.
import io
import os
import profile
import pstats
import tempfile
from pstats import SortKey


def make_timer():
    state = [0]
    def tick():
        state[0] += 1
        return state[0]
    return tick


def leaf():
    return 1


def mid():
    return leaf() + leaf()


def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)


def both():
    return mid() + fib(3)


def profiled(func, *args):
    p = profile.Profile(make_timer())
    print("result", p.runcall(func, *args))
    return p


def order(stats):
    # The header's "Ordered by" words and the function names in order.
    out = io.StringIO()
    stats.stream = out
    stats.print_stats()
    words = [line for line in out.getvalue().split("\n") if "Ordered" in line]
    return words[0].split(": ")[1], list(stats.get_stats_profile().func_profiles)


def table(stats, *restrictions):
    out = io.StringIO()
    stats.stream = out
    stats.print_stats(*restrictions)
    print(out.getvalue().replace("\n\n\n", "\n|\n"), end="")


print("-- own and cumulative time")
# mid: called at 1, leaf 2..3, leaf 4..5, returns at 6: own 3, cumulative 5.
p = profiled(mid)
table(pstats.Stats(p).strip_dirs().sort_stats("time"))

print("-- recursion counts primitive calls and outermost time")
# fib(3) makes 5 calls; cumulative time is the outermost call's 9 units.
s = pstats.Stats(profiled(fib, 3)).strip_dirs()
table(s.sort_stats(SortKey.CUMULATIVE))
print(s.get_stats_profile().func_profiles["fib"])

print("-- sorting and restrictions")
s = pstats.Stats(profiled(both)).strip_dirs()
for keys in [("calls",), ("name",), ("nfl",), (SortKey.PCALLS, "time"),
             ("cum",), (-1,), (2,)]:
    s.sort_stats(*keys)
    print(keys, *order(s))
s.sort_stats("name").reverse_order()
print(order(s)[1])
for bad in [("nosuch",), ("c",), (1, "time")]:
    try:
        s.sort_stats(*bad)
    except (KeyError, TypeError) as e:
        print(type(e).__name__)
s.sort_stats("name")
table(s, "leaf|mid")
table(s, 2, 0.5)
table(s, ".*", 0.4)
table(s, "nothing matches")

print("-- callers and callees")
s = pstats.Stats(profiled(mid)).strip_dirs().sort_stats("name")
for show in (s.print_callers, s.print_callees):
    out = io.StringIO()
    s.stream = out
    show()
    print(out.getvalue(), end="")

print("-- files and merging")
tmp = tempfile.mkdtemp()
saved = os.path.join(tmp, "mid.prof")
profiled(mid).dump_stats(saved)
merged = pstats.Stats(saved, profiled(mid), stream=io.StringIO())
merged.add(saved).strip_dirs()
out = io.StringIO()
merged.stream = out
merged.print_stats(0)
print(out.getvalue().replace(tmp, "TMP"), end="")
print(merged.get_stats_profile().total_tt)
keys = {k[2]: v[:4] for k, v in merged.stats.items()}
print(keys["leaf"], keys["mid"])
merged.dump_stats(saved)
print(pstats.Stats(saved).stats == merged.stats)

print("-- profile.run and runctx")
out = os.path.join(tmp, "run.prof")
profile.runctx("mid()", {"mid": mid}, {}, out)
names = sorted(k[2] for k in pstats.Stats(out).stats)
print("mid" in names, "leaf" in names, "<module>" in names)
# The report is written even when the statement ends by raising, and the
# exception then carries on.
out = os.path.join(tmp, "exit.prof")
try:
    profile.runctx("mid()\nraise SystemExit(3)", {"mid": mid}, {}, out)
except SystemExit as e:
    print("SystemExit", e.code, "mid" in {k[2] for k in pstats.Stats(out).stats})

print("-- sort_stats() with no keys drops the order")
s = pstats.Stats(profiled(mid)).strip_dirs().sort_stats("name").sort_stats()
out = io.StringIO()
s.stream = out
s.print_stats()
print([line for line in out.getvalue().split("\n") if "order" in line])

print("-- a file from another profiler: built-ins and their callers")
import marshal
main = ("/src/app.py", 10, "main")
work = ("/src/app.py", 20, "work")
blen = ("~", 0, "<built-in method len>")
bare = ("~", 0, "oldstyle")
saved = os.path.join(tmp, "other.prof")
with open(saved, "wb") as f:
    marshal.dump({main: (1, 1, 2.0, 10.0, {}),
                  work: (3, 3, 6.0, 7.0, {main: (3, 3, 6.0, 7.0)}),
                  blen: (3, 3, 1.0, 1.0, {work: (3, 3, 1.0, 1.0)}),
                  bare: (1, 1, 0.5, 0.5, {main: (1, 1, 0.5, 0.5)})}, f)
s = pstats.Stats(saved, stream=io.StringIO())
s.sort_stats("stdname")
out = io.StringIO()
s.stream = out
s.print_callers()
print(out.getvalue(), end="")
for keys in [("module", "line"), ("t",)]:
    s.sort_stats(*keys)
    print(keys, *order(s))
twice = pstats.Stats(saved, saved)
print(twice.stats[work][4], twice.stats[work][:4])

print("-- restrictions: invalid patterns stop, rounding, ignored values")
s.sort_stats("calls")
for rules in [("[", 1), (-1, 1.5, 7), (0.5,), (3, 0.5), (0.125,),
              ("len|old",), ("app", 1)]:
    out = io.StringIO()
    s.stream = out
    s.print_stats(*rules)
    lines = out.getvalue().split("\n")
    notes = [l.strip() for l in lines if l.startswith(("   List", "   <"))]
    rows = [l[46:] for l in lines if l[:9].strip().isdigit()]
    print(rules, notes, rows)
print(lines[2])

print("-- runcall passes every keyword on; dump_stats takes filename")
def echo(*args, **kwargs):
    return args, kwargs
p = profile.Profile(make_timer())
print(p.runcall(echo, 1, func=2, kwargs=3))
named = os.path.join(tmp, "named.prof")
p.dump_stats(filename=named)
print(sorted(k[2] for k in pstats.Stats(named).stats))
# Every profiled call costs timer readings, so the estimate is positive.
print(profile.Profile(make_timer()).calibrate(10) > 0)
