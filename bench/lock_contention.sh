#!/bin/sh
# A threading.Lock under contention (bench/lock_contention/run.py): the same
# total work on 8 threads sharing one lock, against 8 whole processes (each
# with a lock of its own: the anchor, nothing shared) and against one thread.
# Each item does a little arithmetic; every item, or every 10th, also adds one
# to a shared count under `with lock:`. farm-bench alternates the two commands
# of each pair and prints the ratio of their wall times (first / second).
#   bench/lock_contention.sh [path/to/diduzad] [items] [runs]
exe="$(cd "$(dirname "${1:-$(dirname "$0")/../build/diduzad}")" && pwd)/$(basename "${1:-diduzad}")"
items="${2:-4000000}"
runs="${3:-5}"
prog="$(cd "$(dirname "$0")/lock_contention" && pwd)/run.py"
for every in 1 10; do
    # The lighter load gets four times the items, so start-up stays small.
    n=$items; [ "$every" = 10 ] && n=$((items * 4))
    per=$((n / 8))
    echo "== lock every $every item(s), $n items"
    echo "-- 8 threads vs 8 processes"
    farm-bench -n "$runs" --timeout 600 \
        --vs "sh -c 'for i in 1 2 3 4 5 6 7 8; do LOCK_ARGS=\"1 $per $every\" \"$exe\" < \"$prog\" & done; wait'" \
        -- sh -c "LOCK_ARGS='8 $n $every' exec '$exe' < '$prog'"
    echo "-- 8 threads vs one thread"
    farm-bench -n "$runs" --timeout 600 \
        --vs "sh -c \"LOCK_ARGS='1 $n $every' exec '$exe' < '$prog'\"" \
        -- sh -c "LOCK_ARGS='8 $n $every' exec '$exe' < '$prog'"
done
