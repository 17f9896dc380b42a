#!/bin/sh
# A pure-Python parsing library at work (bench/parsing/work.py): pyparsing 3,
# from a directory given here that holds the library's `pyparsing` package
# (copied into a directory of its own, so that nothing else beside it joins
# the path), timed as a whole process, or profiled with perf when asked.
#   bench/parsing_bench.sh LIBRARY_DIR [path/to/diduzad] [rounds] [perf]
lib="${1:?usage: bench/parsing_bench.sh LIBRARY_DIR [diduzad] [rounds] [perf]}"
exe="${2:-$(dirname "$0")/../build/diduzad}"
rounds="${3:-300}"
[ -d "$lib/pyparsing" ] || { echo "parsing_bench: no pyparsing package in $lib" >&2; exit 1; }
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
cp -r "$lib/pyparsing" "$dir/"
prog="$(cd "$(dirname "$0")/parsing" && pwd)/work.py"
# A first run writes the library's cached code; the timed run reads it.
PARSING_LIB="$dir" PARSING_ROUNDS=5 "$exe" < "$prog" > /dev/null 2>&1
if [ "${4:-}" = perf ]; then
    PARSING_LIB="$dir" PARSING_ROUNDS="$rounds" perf record -o "$dir/perf.data" "$exe" < "$prog" 2>/dev/null
    perf report -i "$dir/perf.data" --no-children --sort sym --stdio 2>/dev/null | grep -E '^ +[0-9]' | head -25
else
    PARSING_LIB="$dir" PARSING_ROUNDS="$rounds" "$exe" < "$prog" 2>/dev/null
fi
