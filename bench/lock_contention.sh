#!/bin/sh
# A threading.Lock under contention (bench/lock_contention/run.py): the same
# total work on 8 threads sharing one lock, against 8 whole processes (each
# with a lock of its own: the anchor, nothing shared) and against one thread.
# Each item does a little arithmetic; every item, or every 10th, also adds one
# to a shared count under `with lock:`. The two commands of each pair run in
# turn, `runs` times each; printed are the median wall seconds of each and the
# median of the pairs' ratios (first / second).
#   bench/lock_contention.sh [path/to/diduzad] [items] [runs]
exe="$(cd "$(dirname "${1:-$(dirname "$0")/../build/diduzad}")" && pwd)/$(basename "${1:-diduzad}")"
items="${2:-4000000}"
runs="${3:-5}"
prog="$(cd "$(dirname "$0")/lock_contention" && pwd)/run.py"
now() { date +%s.%N; }
wall() {  # command (a shell text) -> wall seconds
    start=$(now)
    sh -c "$1" > /dev/null
    end=$(now)
    echo "$end - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
pair() {  # first second
    a=""; b=""; r=""
    i=0
    while [ $i -lt "$runs" ]; do
        x=$(wall "$1"); y=$(wall "$2")
        a="$a$x
"; b="$b$y
"; r="$r$(echo "$x / $y" | bc -l)
"
        i=$((i + 1))
    done
    printf 'first %.3f s, second %.3f s, first/second %.3f\n' \
        "$(printf '%s' "$a" | median)" "$(printf '%s' "$b" | median)" "$(printf '%s' "$r" | median)"
}
for every in 1 10; do
    # The lighter load gets four times the items, so start-up stays small.
    n=$items; [ "$every" = 10 ] && n=$((items * 4))
    per=$((n / 8))
    threads="LOCK_ARGS='8 $n $every' exec '$exe' < '$prog'"
    echo "== lock every $every item(s), $n items"
    echo "-- 8 threads vs 8 processes"
    pair "$threads" "for i in 1 2 3 4 5 6 7 8; do LOCK_ARGS='1 $per $every' '$exe' < '$prog' & done; wait"
    echo "-- 8 threads vs one thread"
    pair "$threads" "LOCK_ARGS='1 $n $every' exec '$exe' < '$prog'"
done
