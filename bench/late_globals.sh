#!/bin/sh
# A loop calling a module function that reads a global, in a program that
# binds module globals after the loop warmed up (bench/late_globals/run.py):
# one thread, then the same rounds split over 2, 4 and 8 threads. Each row is
# run.py's own wall and CPU seconds of the timed part and the speed-up over
# one thread.
#   bench/late_globals.sh [path/to/diduzad] [rounds]
exe="${1:-$(dirname "$0")/../build/diduzad}"
rounds="${2:-16000000}"
prog="$(dirname "$0")/late_globals/run.py"
base=
for n in 1 2 4 8; do
    set -- $(LATE_GLOBALS="$n $rounds" "$exe" < "$prog" | awk '{ print $6, $8 }')
    [ -z "$base" ] && base=$1
    echo "threads $n: wall ${1}s cpu ${2}s speed-up $(echo "$base / $1" | bc -l | cut -c1-4)"
done
