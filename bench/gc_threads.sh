#!/bin/sh
# Threads doing independent str/bytes work (split, join, encode, decode:
# every split makes a list, so each round tracks and untracks containers)
# against the same work in whole processes. Each worker does the same number
# of rounds; 1 thread is the unit. Prints the wall seconds of each and the
# throughput over one thread; threads/processes is what the threads reach of
# the processes' throughput (1.0: threads share nothing that costs).
#   [GC_THREADS_KERNEL=containers] bench/gc_threads.sh [path/to/diduzad] [rounds] [workers]
# One mode alone (to time it by itself): GC_THREADS_MODE=threads|one
#   GC_THREADS_ROUNDS=N GC_THREADS_WORKERS=8 diduzad < bench/gc_threads/work.py
exe="${1:-$(dirname "$0")/../build/diduzad}"
rounds="${2:-40000}"
workers="${3:-8}"
prog="$(cd "$(dirname "$0")/gc_threads" && pwd)/work.py"
now() { date +%s.%N; }
run() {  # mode -> wall seconds
    start=$(now)
    GC_THREADS_MODE=$1 GC_THREADS_ROUNDS=$rounds GC_THREADS_WORKERS=$workers "$exe" < "$prog" > /dev/null
    end=$(now)
    echo "$end - $start" | bc -l
}
one=$(run one)
threads=$(run threads)
start=$(now)
i=0
while [ $i -lt "$workers" ]; do
    GC_THREADS_MODE=one GC_THREADS_ROUNDS=$rounds "$exe" < "$prog" > /dev/null &
    i=$((i + 1))
done
wait
procs=$(echo "$(now) - $start" | bc -l)
printf '1 thread:      %.3fs\n' "$one"
printf '%s threads:     %.3fs  throughput %.2fx\n' "$workers" "$threads" "$(echo "$workers * $one / $threads" | bc -l)"
printf '%s processes:   %.3fs  throughput %.2fx\n' "$workers" "$procs" "$(echo "$workers * $one / $procs" | bc -l)"
printf 'threads/processes: %.2f\n' "$(echo "$procs / $threads" | bc -l)"
