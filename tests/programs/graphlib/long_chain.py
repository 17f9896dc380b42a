# A chain far longer than the recursion limit: ordering it and finding a
# cycle through all of it must not recurse per node.
from graphlib import TopologicalSorter, CycleError

N = 100000
ts = TopologicalSorter()
for i in range(1, N):
    ts.add(i, i - 1)
order = list(ts.static_order())
print(len(order), order[:3], order[-1], order == list(range(N)))

ts = TopologicalSorter()
for i in range(1, N):
    ts.add(i, i - 1)
ts.add(0, N - 1)
try:
    ts.prepare()
except CycleError as e:
    cycle = e.args[1]
    print(len(cycle), cycle[0] == cycle[-1], sorted(cycle[:-1]) == list(range(N)))
