#!/bin/sh
# Starting programs: N subprocess.run(["/bin/true"]) from diduzad against a
# sh loop that runs /bin/true N times (the program, not the shell's builtin).
# The aim is within 1.5 times the shell. Prints both elapsed times and the
# ratio; the figure goes in bench/README.md.
#   bench/subprocess_bench.sh [path/to/diduzad] [N]
set -eu
exe="${1:-$(dirname "$0")/../build/diduzad}"
n="${2:-1000}"
prog=$(mktemp); trap 'rm -f "$prog"' EXIT
cat > "$prog" <<PY
import subprocess
for _ in range($n):
    subprocess.run(["/bin/true"])
PY

now() { date +%s.%N; }
t0=$(now)
sh -c 'i=0; while [ $i -lt '"$n"' ]; do /bin/true; i=$((i + 1)); done'
t1=$(now)
"$exe" < "$prog"
t2=$(now)
awk -v a="$t0" -v b="$t1" -v c="$t2" -v n="$n" 'BEGIN {
    sh = b - a; dz = c - b
    printf "%d runs of /bin/true\n", n
    printf "  sh loop          %7.3f s\n", sh
    printf "  subprocess.run   %7.3f s\n", dz
    printf "  ratio            %7.2f\n", dz / sh
}'
