#!/bin/sh
# Peak memory of a long run of class changes. Each round rebinds an attribute
# of a class that has subclasses and reads it through instances, so the
# attribute cache holds the value and its memory goes through the deferred-free
# list when the next round replaces it. The safe points report quiescent
# states and drain the list, so the peak resident size must not grow with the
# number of rounds: the script runs the program for each round count and
# prints the peak (maximum resident set size from /usr/bin/time -v).
#   bench/deferred_free_bench.sh [path/to/diduzad] [rounds...]
# The second program does the same from two threads at once.
exe="${1:-$(dirname "$0")/../build/diduzad}"
[ $# -gt 0 ] && shift
rounds="${*:-10000 100000 1000000}"
[ -x /usr/bin/time ] || { echo "deferred_free_bench: /usr/bin/time is missing" >&2; exit 1; }
prog=$(mktemp); out=$(mktemp); trap 'rm -f "$prog" "$out"' EXIT

single() {
    cat <<EOF
class C:
    x = 0
class D(C):
    pass
class E(D):
    pass
d = D(); e = E()
total = 0
for i in range($1):
    C.x = i + 1000
    total += d.x + e.x
print(total)
EOF
}

threaded() {
    cat <<EOF
import _thread
class C:
    x = 0
class D(C):
    pass
def work(n, lock):
    d = D()
    for i in range(n):
        C.x = i + 1000
        d.x
    lock.release()
locks = [_thread.allocate_lock() for _ in range(2)]
for lock in locks:
    lock.acquire()
    _thread.start_new_thread(work, ($1 // 2, lock))
for lock in locks:
    lock.acquire()
print("done")
EOF
}

measure() {  # kind rounds
    "$1" "$2" > "$prog"
    /usr/bin/time -v "$exe" < "$prog" > /dev/null 2> "$out" || { cat "$out" >&2; exit 1; }
    kb=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$out")
    secs=$(sed -n 's/^[[:space:]]*Elapsed (wall clock) time.*: //p' "$out")
    printf '%-9s %8s rounds: peak RSS %6s KiB, %s\n' "$1" "$2" "$kb" "$secs"
}

for n in $rounds; do measure single "$n"; done
for n in $rounds; do measure threaded "$n"; done
