#!/bin/sh
# The cost of sys.monitoring on a loop kernel, best of N runs each:
#   plain        the kernel alone
#   other code   LINE events with a callback registered for another code
#                object (the kernel's code is not instrumented; the aim is
#                within 5 % of plain)
#   every line   LINE events with a callback for all code (the kernel's
#                every line calls the callback; the slowdown per iteration
#                is reported, on a shorter run)
#   bench/monitoring_bench.sh [path/to/diduzad] [runs]
exe="${1:-$(dirname "$0")/../build/diduzad}"
runs="${2:-5}"
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
kernel='def run(n):
    total = 0
    i = 0
    while i < n:
        total += i * 2 % 7
        i += 1
    return total
print(run(N))
'
other='import sys
m = sys.monitoring
m.use_tool_id(2, "bench")
def _other():
    pass
m.register_callback(2, m.events.LINE, lambda code, line: None)
m.set_local_events(2, _other.__code__, m.events.LINE)
'
every='import sys
m = sys.monitoring
m.use_tool_id(2, "bench")
m.register_callback(2, m.events.LINE, lambda code, line: None)
m.set_events(2, m.events.LINE)
'
big=20000000; small=1000000
printf 'N = %d\n%s' $big "$kernel" > "$dir/plain.py"
printf '%sN = %d\n%s' "$other" $big "$kernel" > "$dir/other.py"
printf '%sN = %d\n%s' "$every" $small "$kernel" > "$dir/every.py"
best() {
    b=
    i=0
    while [ $i -lt "$runs" ]; do
        t0=$(date +%s%N)
        "$exe" < "$1" > "$dir/out" || { echo "monitoring_bench: $1 failed" >&2; exit 1; }
        t1=$(date +%s%N)
        us=$(( (t1 - t0) / 1000 ))
        if [ -z "$b" ] || [ $us -lt $b ]; then b=$us; fi
        i=$((i + 1))
    done
    echo $b
}
p=$(best "$dir/plain.py"); o=$(best "$dir/other.py"); e=$(best "$dir/every.py")
awk -v p=$p -v o=$o -v e=$e -v big=$big -v small=$small 'BEGIN {
    printf "plain:       %.3f s (%d iterations)\n", p / 1e6, big
    printf "other code:  %.3f s, %+.1f %% against plain\n", o / 1e6, (o - p) * 100 / p
    printf "every line:  %.3f s for %d iterations, %.1fx plain per iteration\n", e / 1e6, small, (e / small) / (p / big)
}'
