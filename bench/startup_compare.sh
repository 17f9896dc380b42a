#!/bin/sh
# Start-up time of an empty program for several executables, run in turn
# (A B C A B C ...) so that a change of the machine's load hits them alike.
# Prints, per executable, the fastest and the median wall time and the
# median of the minor page faults (from /usr/bin/time when present).
#   bench/startup_compare.sh [runs] exe1 [exe2 ...]
runs="${1:-40}"; shift
[ $# -ge 1 ] || { echo "usage: $0 [runs] exe1 [exe2 ...]" >&2; exit 2; }
prog=$(mktemp); dir=$(mktemp -d); trap 'rm -rf "$prog" "$dir"' EXIT
printf 'pass\n' > "$prog"
for exe in "$@"; do
    "$exe" < "$prog" || { echo "startup_compare: $exe failed" >&2; exit 1; }
done
i=0
while [ $i -lt "$runs" ]; do
    k=0
    for exe in "$@"; do
        t0=$(date +%s%N)
        "$exe" < "$prog"
        t1=$(date +%s%N)
        echo $(( (t1 - t0) / 1000 )) >> "$dir/t$k"
        if [ -x /usr/bin/time ]; then
            /usr/bin/time -f '%R' -o "$dir/f" "$exe" < "$prog"; cat "$dir/f" >> "$dir/f$k"
        fi
        k=$((k + 1))
    done
    i=$((i + 1))
done
k=0
for exe in "$@"; do
    best=$(sort -n "$dir/t$k" | head -1)
    med=$(sort -n "$dir/t$k" | sed -n "$(( (runs + 1) / 2 ))p")
    faults=-
    [ -f "$dir/f$k" ] && faults=$(sort -n "$dir/f$k" | sed -n "$(( (runs + 1) / 2 ))p")
    printf '%s: fastest %d.%03d ms, median %d.%03d ms, page faults %s (%d runs)\n' "$exe" \
        $((best / 1000)) $((best % 1000)) $((med / 1000)) $((med % 1000)) "$faults" "$runs"
    k=$((k + 1))
done
