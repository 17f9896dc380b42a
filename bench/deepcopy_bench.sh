#!/usr/bin/env bash
# copy.deepcopy of 50,000-entry dicts with values of five kinds (atoms,
# one-item lists, small tuples, instances, and a mix of small lists, small
# dicts, ints and strings, with pickle.loads(pickle.dumps(d)) of the mix for
# reference), then copy.deepcopy of 50,000 small instances (three attributes:
# two ints and a str) one call each, in microseconds per instance. Run by
# hand:
#   bench/deepcopy_bench.sh [diduzad]
# Without an argument it builds build-bench/diduzad (as tools/bench does).
# Each line is the best of three copies, in seconds (the last in microseconds
# per instance).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -gt 0 ]; then
  dz="$1"
else
  DZ_TARGETS=diduzad "$root/tools/setup.sh" build-bench -DDZ_BENCH=ON >&2
  dz="$root/build-bench/diduzad"
fi
"$dz" <<'PY'
import copy, pickle, time


class Point:
    def __init__(self, v):
        self.v = v


class Small:
    def __init__(self, i):
        self.x = i
        self.y = i * 2
        self.name = "n%d" % i


def mixed(i):
    # Small lists, small dicts, ints and strings in turn.
    return ([i, "s", i * 2], {"a": i, "b": "x"}, i, "s%d" % i)[i % 4]


kinds = [
    ("str -> int", lambda i: ("k%d" % i, i)),
    ("int -> [int]", lambda i: (i, [i])),
    ("int -> (int, str)", lambda i: (i, (i, "x"))),
    ("int -> instance", lambda i: (i, Point(i))),
    ("str -> mixed", lambda i: ("k%d" % i, mixed(i))),
]
for name, entry in kinds:
    d = dict(entry(i) for i in range(50000))
    best = None
    for _ in range(3):
        start = time.perf_counter()
        copy.deepcopy(d)
        spent = time.perf_counter() - start
        best = spent if best is None else min(best, spent)
    print("deepcopy of 50,000 entries, %-18s %.3f s" % (name, best))
    if name == "str -> mixed":
        best = None
        for _ in range(3):
            start = time.perf_counter()
            pickle.loads(pickle.dumps(d))
            spent = time.perf_counter() - start
            best = spent if best is None else min(best, spent)
        print("pickle round trip,          %-18s %.3f s" % (name, best))

small = [Small(i) for i in range(50000)]
best = None
for _ in range(3):
    start = time.perf_counter()
    for s in small:
        copy.deepcopy(s)
    spent = time.perf_counter() - start
    best = spent if best is None else min(best, spent)
print("deepcopy of one small instance, 50,000 calls  %.2f us each" % (best * 1e6 / len(small)))
PY
