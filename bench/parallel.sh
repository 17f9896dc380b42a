#!/bin/sh
# Parallel scaling of CPU-bound pure-Python kernels (bench/parallel/kernel.py):
# the same total work on 1, 2, 4 and 8 threads, on 4 sub-interpreters
# (Interpreter.call_in_thread), on ThreadPoolExecutor(4) and
# InterpreterPoolExecutor(4), and as N whole diduzad processes at once
# (the anchor: nothing shared). Each row gives the wall and CPU seconds of the
# parallel part (run.py's own clocks) and the speed-up over one thread.
#   bench/parallel.sh [path/to/diduzad] [rounds] [kernel ...]
# Kernels: calls (a loop calling a module-level function that reads a
# global), local (all-local `%` and `>>`), work (one global read a round),
# attrs (a loop calling `math.gcd`: a module attribute).
exe="${1:-$(dirname "$0")/../build/diduzad}"
rounds="${2:-4000000}"
[ $# -gt 2 ] && shift 2 || set --
kernels="${*:-calls local work attrs}"
dir="$(cd "$(dirname "$0")/parallel" && pwd)"
export PARALLEL_DIR="$dir"
run() {  # mode workers kernel -> "wall cpu"
    PARALLEL_ARGS="$1 $rounds $2 $3" "$exe" < "$dir/run.py" | awk '{ print $5, $7 }'
}
for k in $kernels; do
    echo "== kernel $k, $rounds rounds"
    set -- $(run one 1 "$k")
    base=$1
    echo "one thread: wall ${1}s cpu ${2}s"
    for mode in "threads 1" "threads 2" "threads 4" "threads 8" "interps 4" "tpe 4" "ipe 4"; do
        set -- $(run $mode "$k")
        echo "$mode: wall ${1}s cpu ${2}s speed-up $(echo "$base / $1" | bc -l | cut -c1-4)"
    done
    for n in 2 4 8; do
        per=$((rounds / n))
        start=$(date +%s.%N)
        i=0
        while [ $i -lt $n ]; do
            PARALLEL_ARGS="one $per 1 $k" "$exe" < "$dir/run.py" > /dev/null &
            i=$((i + 1))
        done
        wait
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc -l | cut -c1-5)
        echo "processes $n: wall ${t}s speed-up $(echo "$base / $t" | bc -l | cut -c1-4)"
    done
done
