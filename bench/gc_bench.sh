#!/bin/sh
# Allocation-heavy programs with and without cycles, for the cycle collector:
# time and peak memory of each (/usr/bin/time -v), plus the collector's own
# figures where the program reads them from gc.get_stats().
#   [GC_BENCH_ONLY="trees graph small rounds"] bench/gc_bench.sh [path/to/diduzad] [rounds...]
# Programs:
#   trees        binary trees of depth 16 (acyclic: freed by counting)
#   trees_parent the same with a parent link in every child (cyclic: freed
#                only by the collector)
#   graph        10^6 nodes, each with a forward and a back reference: one
#                full collection with all of it reachable, then one that
#                frees all of it
#   small        creating and dropping 10^7 small objects (lists and slotted
#                instances)
#   rounds N     N rounds of building and dropping a cyclic graph of 10^5
#                nodes with automatic collections only: the peak must not
#                grow with N
exe="${1:-$(dirname "$0")/../build/diduzad}"
[ $# -gt 0 ] && shift
rounds="${*:-10 40 160}"
[ -x /usr/bin/time ] || { echo "gc_bench: /usr/bin/time is missing" >&2; exit 1; }
prog=$(mktemp); out=$(mktemp); err=$(mktemp); trap 'rm -f "$prog" "$out" "$err"' EXIT

trees() {  # parent links: 0 or 1
    cat <<EOF
PARENT = $1

class Node:
    __slots__ = ("left", "right", "parent")

def make(d):
    n = Node()
    n.parent = None
    if d:
        n.left = make(d - 1)
        n.right = make(d - 1)
        if PARENT:
            n.left.parent = n
            n.right.parent = n
    else:
        n.left = n.right = None
    return n

def check(n):
    return 1 if n.left is None else 1 + check(n.left) + check(n.right)

max_depth, min_depth = 16, 4
print("stretch", check(make(max_depth + 1)))
long_lived = make(max_depth)
for d in range(min_depth, max_depth + 1, 2):
    iters = 2 ** (max_depth - d + min_depth)
    total = 0
    for i in range(iters):
        total += check(make(d))
    print(iters, d, total)
print("long lived", check(long_lived))
EOF
}

graph() {
    cat <<EOF
import gc

class V:
    __slots__ = ("out", "back")

N = 1000000
nodes = [V() for _ in range(N)]
for i in range(N):
    nodes[i].out = nodes[(i + 1) % N]
    nodes[i].back = nodes[i - 1]
gc.disable()
d0 = gc.get_stats()[2]["duration"]
kept = gc.collect()
d1 = gc.get_stats()[2]["duration"]
del nodes
freed = gc.collect()
d2 = gc.get_stats()[2]["duration"]
print("reachable pass: %d freed, %.3f s" % (kept, d1 - d0))
print("freeing pass: %d freed, %.3f s" % (freed, d2 - d1))
EOF
}

small() {
    cat <<EOF
class Small:
    __slots__ = ("v",)
    def __init__(self, v):
        self.v = v

for i in range(5000000):
    x = [i]
for i in range(5000000):
    o = Small(i)
print("done")
EOF
}

cyclic_rounds() {
    cat <<EOF
import gc

class V:
    __slots__ = ("out", "back", "data")

for r in range($1):
    nodes = [V() for _ in range(100000)]
    for i in range(100000):
        nodes[i].out = nodes[(i + 1) % 100000]
        nodes[i].back = nodes[i - 1]
        nodes[i].data = [i]
    nodes = None
s = gc.get_stats()
print("collections", [g["collections"] for g in s], "collected", sum(g["collected"] for g in s))
EOF
}

measure() {  # label, program text already in $prog
    /usr/bin/time -v "$exe" < "$prog" > "$out" 2> "$err" || { cat "$err" >&2; exit 1; }
    kb=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$err")
    secs=$(sed -n 's/^[[:space:]]*Elapsed (wall clock) time.*: //p' "$err")
    user=$(sed -n 's/^[[:space:]]*User time (seconds): //p' "$err")
    printf '%-22s peak RSS %7s KiB, wall %s, user %ss\n' "$1" "$kb" "$secs" "$user"
    sed 's/^/    /' "$out" | tail -n 2
}

for what in ${GC_BENCH_ONLY:-trees graph small rounds}; do
    case "$what" in
    trees) trees 0 > "$prog"; measure "trees (acyclic)"
           trees 1 > "$prog"; measure "trees (parent links)" ;;
    graph) graph > "$prog"; measure "graph 10^6" ;;
    small) small > "$prog"; measure "small objects 10^7" ;;
    rounds) for n in $rounds; do cyclic_rounds "$n" > "$prog"; measure "cyclic rounds $n"; done ;;
    esac
done
