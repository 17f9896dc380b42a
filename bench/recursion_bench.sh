#!/usr/bin/env bash
# Times the recursion kernels: fib(30) (a call-heavy recursion of depth 30)
# and twenty plain recursions 50,000 deep under sys.setrecursionlimit(100_000).
#   bench/recursion_bench.sh [diduzad...]   (default: build-bench/diduzad)
# For each executable and kernel: the best wall time of three runs and what
# the program printed (the deep kernel prints 1000000 when every recursion
# returned, a RecursionError traceback when the native stack ran out).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 0 ] && set -- "$root/build-bench/diduzad"
for dz in "$@"; do
  for k in fib30 deep generators; do
    best=
    for run in 1 2 3; do
      start=$(date +%s.%N)
      out=$("$dz" < "$root/bench/recursion/$k.py" 2>&1 | tail -n 1)
      end=$(date +%s.%N)
      t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
      if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    printf '%-40s %-6s %8ss  %s\n' "$dz" "$k" "$best" "$out"
  done
done
