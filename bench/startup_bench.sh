#!/bin/sh
# Start-up time of an empty program: runs the built executable directly (no
# build step) N times and prints the mean and the fastest run in
# milliseconds. The library check (every file of Lib/ beside the executable
# read and hashed) is part of what is measured.
#   bench/startup_bench.sh [path/to/diduzad] [runs]
exe="${1:-$(dirname "$0")/../build/diduzad}"
runs="${2:-50}"
prog=$(mktemp); trap 'rm -f "$prog"' EXIT
printf 'pass\n' > "$prog"
"$exe" < "$prog" || { echo "startup_bench: $exe failed" >&2; exit 1; }
total=0; best=
i=0
while [ $i -lt "$runs" ]; do
    t0=$(date +%s%N)
    "$exe" < "$prog"
    t1=$(date +%s%N)
    us=$(( (t1 - t0) / 1000 ))
    total=$((total + us))
    if [ -z "$best" ] || [ $us -lt $best ]; then best=$us; fi
    i=$((i + 1))
done
mean=$((total / runs))
printf 'empty program: mean %d.%03d ms, fastest %d.%03d ms over %d runs\n' \
    $((mean / 1000)) $((mean % 1000)) $((best / 1000)) $((best % 1000)) "$runs"
