#!/bin/sh
# Start-up time of an empty program for several executables, run in turn
# (A B C A B C ...) so that a change of the machine's load hits them alike.
# Prints, per executable, the fastest and the median wall time, the median
# CPU time (task-clock, with perf when present) and the median number of
# minor page faults (with /usr/bin/time when present). On a loaded machine
# the CPU time is the steadier figure.
#   [STARTUP_PROGRAM=file.py] bench/startup_compare.sh [runs] exe1 [exe2 ...]
# STARTUP_PROGRAM runs that program instead of the empty one.
runs="${1:-40}"; shift
[ $# -ge 1 ] || { echo "usage: $0 [runs] exe1 [exe2 ...]" >&2; exit 2; }
prog=$(mktemp); dir=$(mktemp -d); trap 'rm -rf "$prog" "$dir"' EXIT
if [ -n "${STARTUP_PROGRAM:-}" ]; then cp "$STARTUP_PROGRAM" "$prog"; else printf 'pass\n' > "$prog"; fi
for exe in "$@"; do
    "$exe" < "$prog" || { echo "startup_compare: $exe failed" >&2; exit 1; }
done
median() { sort -n "$1" | sed -n "$(( (runs + 1) / 2 ))p"; }
i=0
while [ $i -lt "$runs" ]; do
    k=0
    for exe in "$@"; do
        t0=$(date +%s%N)
        "$exe" < "$prog"
        t1=$(date +%s%N)
        echo $(( (t1 - t0) / 1000 )) >> "$dir/t$k"
        if command -v perf > /dev/null 2>&1; then
            perf stat -x, -e task-clock -o "$dir/p" "$exe" < "$prog" 2> /dev/null
            awk -F, '/task-clock/ { printf "%d\n", $1 * 1000 }' "$dir/p" >> "$dir/c$k"
        fi
        if [ -x /usr/bin/time ]; then
            /usr/bin/time -f '%R' -o "$dir/f" "$exe" < "$prog"; cat "$dir/f" >> "$dir/f$k"
        fi
        k=$((k + 1))
    done
    i=$((i + 1))
done
k=0
for exe in "$@"; do
    best=$(sort -n "$dir/t$k" | head -1); med=$(median "$dir/t$k")
    cpu=-; [ -s "$dir/c$k" ] && { c=$(median "$dir/c$k"); cpu=$(printf '%d.%03d ms' $((c / 1000)) $((c % 1000))); }
    faults=-; [ -s "$dir/f$k" ] && faults=$(median "$dir/f$k")
    printf '%s: wall fastest %d.%03d ms, median %d.%03d ms; CPU median %s; page faults %s (%d runs)\n' "$exe" \
        $((best / 1000)) $((best % 1000)) $((med / 1000)) $((med % 1000)) "$cpu" "$faults" "$runs"
    k=$((k + 1))
done
