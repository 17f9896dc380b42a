# TopologicalSorter: static order, the prepare/get_ready/done protocol,
# misuse errors and cycles.
from graphlib import TopologicalSorter, CycleError

graph = {"D": ["B", "C"], "C": ["A"], "B": ["A"]}
print(tuple(TopologicalSorter(graph).static_order()))

# Groups: a node is ready once everything before it is done.
ts = TopologicalSorter()
ts.add("build", "compile", "link")
ts.add("link", "compile")
ts.add("compile", "fetch")
ts.add("docs")
ts.prepare()
ts.prepare()                    # again before the sort starts: harmless
print(ts.is_active(), bool(ts))
first = ts.get_ready()
print(first, ts.get_ready())
ts.done("fetch")
print(ts.get_ready(), ts.is_active())
ts.done("docs", "compile")
print(ts.get_ready())
ts.done("link")
print(ts.get_ready())
ts.done("build")
print(ts.get_ready(), ts.is_active(), bool(ts))

# Misuse.
def attempt(label, fn, *args):
    try:
        fn(*args)
    except ValueError as e:
        print(label, type(e).__name__, e)
    else:
        print(label, "no error")

fresh = TopologicalSorter({"b": ["a"]})
attempt("get_ready", fresh.get_ready)
attempt("done", fresh.done, "a")
attempt("is_active", fresh.is_active)
fresh.prepare()
attempt("add", fresh.add, "c")
attempt("not ready", fresh.done, "b")
attempt("unknown", fresh.done, "zz")
print(fresh.get_ready())
attempt("prepare", fresh.prepare)
fresh.done("a")
attempt("twice", fresh.done, "a")

# A cycle: args[1] lists it with the first node repeated at the end, each
# node being a predecessor of the next.
ts = TopologicalSorter()
ts.add(1, 0, 3)
ts.add(2, 1)
ts.add(3, 2)
ts.add(4, 0)
try:
    ts.prepare()
except CycleError as e:
    cycle = e.args[1]
    edges = {(1, 2), (2, 3), (3, 1)}
    print(isinstance(e, ValueError), e.args[0], len(cycle), cycle[0] == cycle[-1],
          sorted(set(cycle)), all((x, y) in edges for x, y in zip(cycle, cycle[1:])))
# What does not depend on the cycle can still be handed out.
print(ts.get_ready())
ts.done(0)
print(ts.get_ready())
ts.done(4)
print(ts.get_ready(), ts.is_active())

try:
    list(TopologicalSorter({"x": ["x"]}).static_order())
except CycleError as e:
    print(e.args)

# A node added several times collects the predecessors of each call.
ts = TopologicalSorter()
ts.add("z", "y")
ts.add("z", "x")
ts.add("x")
print(list(ts.static_order()))
print(TopologicalSorter[int])

# The reported cycle is a real one even when the search starts from a node
# that only sits behind a cycle, or when there are several cycles.
def check_cycle(graph):
    ts = TopologicalSorter(graph)
    try:
        ts.prepare()
    except CycleError as e:
        c = e.args[1]
        real = (c[0] == c[-1] and len(set(c)) == len(c) - 1
                and all(a in graph.get(b, ()) for a, b in zip(c, c[1:])))
        print(real, ts.get_ready())
    else:
        print("no cycle")

check_cycle({"z": ["y"], "y": ["x"], "x": ["w", "y"], "w": []})
check_cycle({"a": ["b"], "b": ["a"], "c": ["d"], "d": ["e"], "e": ["c"]})
check_cycle({"n": ["n", "m"]})

# A predecessor named twice is two edges, both resolved by one done().
ts = TopologicalSorter()
ts.add("b", "a", "a")
ts.prepare()
print(ts.get_ready())
ts.done("a")
print(ts.get_ready())
