#!/bin/sh
# Parallel scaling of one CPU-bound pure-Python kernel (bench/parallel/):
# the same total work on 1, 2, 4 and 8 threads, on 4 sub-interpreters
# (Interpreter.call_in_thread), on ThreadPoolExecutor(4) and
# InterpreterPoolExecutor(4), and as N whole diduzad processes at once
# (the anchor: nothing shared). Wall time of whole processes (/usr/bin/time),
# and the peak RSS of a process with N idle sub-interpreters.
#   bench/parallel.sh [path/to/diduzad] [rounds]
exe="${1:-$(dirname "$0")/../build/diduzad}"
rounds="${2:-4000000}"
dir="$(cd "$(dirname "$0")/parallel" && pwd)"
export PARALLEL_DIR="$dir"
wall() {  # the elapsed seconds of one process running mode $1 with $2 workers
    PARALLEL_ARGS="$1 $rounds $2" /usr/bin/time -f '%e' "$exe" < "$dir/run.py" 2>&1 >/dev/null | tail -1
}
base=$(wall one 1)
echo "one thread: ${base}s"
for n in 1 2 4 8; do
    t=$(wall threads $n)
    echo "threads $n: ${t}s speed-up $(echo "$base / $t" | bc -l | cut -c1-4)"
done
t=$(wall interps 4)
echo "interps 4: ${t}s speed-up $(echo "$base / $t" | bc -l | cut -c1-4)"
t=$(wall tpe 4)
echo "ThreadPoolExecutor(4): ${t}s speed-up $(echo "$base / $t" | bc -l | cut -c1-4)"
t=$(wall ipe 4)
echo "InterpreterPoolExecutor(4): ${t}s speed-up $(echo "$base / $t" | bc -l | cut -c1-4)"
for n in 2 4 8; do
    per=$((rounds / n))
    start=$(date +%s.%N)
    i=0
    while [ $i -lt $n ]; do
        PARALLEL_ARGS="one $per 1" "$exe" < "$dir/run.py" > /dev/null &
        i=$((i + 1))
    done
    wait
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l | cut -c1-5)
    echo "processes $n: ${t}s speed-up $(echo "$base / $t" | bc -l | cut -c1-4)"
done
for n in 0 1 4; do
    rss=$(printf 'from concurrent import interpreters\nk = [interpreters.create() for _ in range(%d)]\n' "$n" |
          /usr/bin/time -f '%M' "$exe" 2>&1 >/dev/null | tail -1)
    echo "peak RSS with $n sub-interpreters: ${rss} KiB"
done
