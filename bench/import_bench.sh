#!/bin/sh
# Import time of every module of the Lib/ laid beside an executable. For
# each module a program `import NAME` runs `runs` times; the script prints
# the median CPU time of those runs (perf task-clock, or wall time when perf
# is missing) minus the median of an empty program, i.e. what the import
# adds to the start-up, together with the module's own imports. A module
# whose import fails is listed as "fails". The last line is the sum.
# On a loaded machine single figures swing by a millisecond or more; with
# DZ_COUNT=instructions each program runs once under valgrind (callgrind)
# and the figures are instructions executed, which repeat exactly.
#   bench/import_bench.sh [path/to/diduzad] [runs]
#   DZ_COUNT=instructions bench/import_bench.sh [path/to/diduzad]
exe="${1:-$(dirname "$0")/../build/diduzad}"
runs="${2:-11}"
[ "${DZ_COUNT:-}" = instructions ] && runs=1
lib="$(dirname "$(readlink -f "$exe")")/Lib"
[ -d "$lib" ] || { echo "import_bench: no Lib beside $exe" >&2; exit 1; }
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
median() { sort -n "$1" | sed -n "$(( (runs + 1) / 2 ))p"; }
# One run of program $1: microseconds of CPU (or wall) time on stdout.
run_once() {
    if [ "${DZ_COUNT:-}" = instructions ]; then
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$exe" < "$1" > /dev/null 2> "$dir/v" || return 1
        sed -n 's/.*Collected : *//p' "$dir/v"
    elif command -v perf > /dev/null 2>&1; then
        perf stat -x, -e task-clock -o "$dir/p" "$exe" < "$1" > /dev/null 2>&1 || return 1
        awk -F, '/task-clock/ { printf "%d\n", $1 * 1000 }' "$dir/p"
    else
        t0=$(date +%s%N)
        "$exe" < "$1" > /dev/null 2>&1 || return 1
        t1=$(date +%s%N)
        echo $(( (t1 - t0) / 1000 ))
    fi
}
# Median time of program $1 (empty when it fails).
measure() {
    : > "$dir/t"
    i=0
    while [ $i -lt "$runs" ]; do
        run_once "$1" >> "$dir/t" || return 1
        i=$((i + 1))
    done
    median "$dir/t"
}
printf 'pass\n' > "$dir/empty.py"
# Fill the cached files first, so every import below reads them.
(cd "$lib" && find . -name '*.py' -not -path '*/__pycache__/*' | sed 's|^\./||; s|\.py$||; s|/__init__$||; s|/|.|g' | sort) > "$dir/names"
while read -r name; do printf 'import %s\n' "$name" > "$dir/m.py"; "$exe" < "$dir/m.py" > /dev/null 2>&1; done < "$dir/names"
base=$(measure "$dir/empty.py")
show() {
    if [ "${DZ_COUNT:-}" = instructions ]; then printf '%-32s %12d instructions\n' "$1" "$2"
    else printf '%-32s %4d.%03d ms\n' "$1" $(($2 / 1000)) $(($2 % 1000)); fi
}
show "(empty program)" "$base"
total=0
while read -r name; do
    printf 'import %s\n' "$name" > "$dir/m.py"
    if t=$(measure "$dir/m.py") && [ -n "$t" ]; then
        d=$((t - base)); [ $d -lt 0 ] && d=0
        total=$((total + d))
        show "$name" "$d"
    else
        printf '%-32s fails\n' "$name"
    fi
done < "$dir/names"
show sum "$total"
