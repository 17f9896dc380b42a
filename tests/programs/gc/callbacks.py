# gc.callbacks: called with "start" and "stop" around each gc.collect(), all
# callbacks of one phase share one details dict; a raising callback is
# reported and the next one still runs; a collection requested while one
# runs returns 0 at once.
import gc
import sys

gc.disable()
gc.collect()
events = []


def record(phase, info):
    events.append((phase, info, dict(info)))


def record_too(phase, info):
    events.append(("too", info, None))


class Node:
    pass


gc.callbacks.append(record)
gc.callbacks.append(record_too)
n = Node()
n.me = n
del n
print("collect(1):", gc.collect(1))
(p1, i1, s1), (t1, j1, _), (p2, i2, s2), (t2, j2, _) = events
print(p1, t1, p2, t2, i1 is j1, i2 is j2, i1 is i2)
print(list(s1))
print(s1)
print(p2, s2["generation"], s2["collected"], s2["uncollectable"], s2["candidates"] >= 1,
      type(s2["duration"]).__name__, s2["duration"] >= 0.0)

# The default generation is 2; with no callbacks nothing is called.
events.clear()
gc.collect()
print([(p, s["generation"]) for p, _, s in events if s])
gc.callbacks.clear()
events.clear()
gc.collect()
print(events)

# A raising callback goes to sys.unraisablehook; the next one still runs.
reports = []
sys.unraisablehook = lambda u: reports.append((u.exc_type.__name__, str(u.exc_value), u.err_msg, u.object))


def bad(phase, info):
    raise KeyError(phase)


gc.callbacks[:] = [bad, record]
print("with a raising callback:", gc.collect())
print([p for p, _, _ in events])
for name, value, msg, obj in reports:
    print(name, value, msg == "Exception ignored while calling GC callback " + repr(bad), obj)

# gc.collect() from a finalizer run by a collection returns 0 at once; the
# callbacks still see its start and stop, with zeros.
inner = []


class Collects:
    def __del__(self):
        inner.append(gc.collect())


gc.callbacks[:] = [record]
events.clear()
c = Collects()
c.me = c
del c
print("outer:", gc.collect(), "inner:", inner)
print([(p, s["generation"], s["collected"], s["candidates"]) for p, _, s in events][1:3])
print([(p, s["collected"]) for p, _, s in events][0::3])
gc.callbacks.clear()
