#!/bin/sh
# A pure-Python parsing library at work (bench/parsing/work.py): pyparsing 3
# from a directory that holds only it (copied from where the system keeps it,
# so that no other package of that directory is on the path), timed as a
# whole process and profiled with perf when asked.
#   bench/parsing_bench.sh [path/to/diduzad] [rounds] [perf]
exe="${1:-$(dirname "$0")/../build/diduzad}"
rounds="${2:-300}"
src=/usr/lib/python3/dist-packages/pyparsing
[ -d "$src" ] || { echo "parsing_bench: $src is missing (Debian package python3-pyparsing)" >&2; exit 1; }
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
cp -r "$src" "$dir/"
prog="$(cd "$(dirname "$0")/parsing" && pwd)/work.py"
# A first run writes the library's cached code; the timed run reads it.
PARSING_LIB="$dir" PARSING_ROUNDS=5 "$exe" < "$prog" > /dev/null 2>&1
if [ "${3:-}" = perf ]; then
    PARSING_LIB="$dir" PARSING_ROUNDS="$rounds" perf record -o "$dir/perf.data" "$exe" < "$prog" 2>/dev/null
    perf report -i "$dir/perf.data" --no-children --sort sym --stdio 2>/dev/null | grep -E '^ +[0-9]' | head -25
else
    PARSING_LIB="$dir" PARSING_ROUNDS="$rounds" "$exe" < "$prog" 2>/dev/null
fi
