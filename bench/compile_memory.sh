#!/bin/sh
# Peak memory and time of compiling large programs. Each program is written
# with perl into a temporary directory and run from standard input; it does
# almost nothing at run time, so the figures are those of the compiler
# (parse, symbol tables, code generation, flow graph, assembly):
#   pass_2.5M    'pass\n' * 2_500_000                  (12.5 MB)
#   pass_1M      'pass\n' * 1_000_000                  (5 MB)
#   list_2.5M    x = [1, 1, ... 2_500_000 items]       (7.5 MB, one line)
#   list_5MB     x = [1, 1, ... 1_666_666 items]       (5 MB, one line)
# Prints the maximum resident set size and the elapsed time reported by
# /usr/bin/time -v.
#   bench/compile_memory.sh [path/to/diduzad]
set -eu
exe="${1:-$(dirname "$0")/../build/diduzad}"
[ -x /usr/bin/time ] || { echo "compile_memory: /usr/bin/time is missing" >&2; exit 1; }
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT

perl -e 'print "pass\n" x 2500000' > "$dir/pass_2.5M"
perl -e 'print "pass\n" x 1000000' > "$dir/pass_1M"
perl -e 'print "x = [" . ("1, " x 2500000) . "]\n"' > "$dir/list_2.5M"
perl -e 'print "x = [" . ("1, " x 1666666) . "]\n"' > "$dir/list_5MB"

printf '%-10s %10s %12s %8s\n' program bytes "peak RSS" seconds
for p in pass_2.5M pass_1M list_2.5M list_5MB; do
    /usr/bin/time -v "$exe" < "$dir/$p" > /dev/null 2> "$dir/time"
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$dir/time")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$dir/time")
    secs=$(echo "$wall" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }')
    printf '%-10s %10d %9d MB %8s\n' "$p" "$(wc -c < "$dir/$p")" "$((rss / 1024))" "$secs"
done
