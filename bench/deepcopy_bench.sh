#!/usr/bin/env bash
# copy.deepcopy of 50,000-entry dicts with values of four kinds (atoms,
# one-item lists, small tuples, instances). Run by hand:
#   bench/deepcopy_bench.sh [diduzad]
# Without an argument it builds build-bench/diduzad (as tools/bench does).
# Each line is the best of three copies, in seconds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -gt 0 ]; then
  dz="$1"
else
  DZ_TARGETS=diduzad "$root/tools/setup.sh" build-bench -DDZ_BENCH=ON >&2
  dz="$root/build-bench/diduzad"
fi
"$dz" <<'PY'
import copy, time


class Point:
    def __init__(self, v):
        self.v = v


kinds = [
    ("str -> int", lambda i: ("k%d" % i, i)),
    ("int -> [int]", lambda i: (i, [i])),
    ("int -> (int, str)", lambda i: (i, (i, "x"))),
    ("int -> instance", lambda i: (i, Point(i))),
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
PY
