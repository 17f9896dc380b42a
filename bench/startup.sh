#!/bin/sh
# Start-up time of what ships: a static executable (as on ARM), built with the
# release flags in build-bench-static, measured on
#   1. an empty program ("pass"): the aim is under 10 ms, the library check
#      (every file of the Lib beside the executable read and hashed) included;
#   2. a program importing every module of that Lib (packages and their
#      submodules), which adds the cost of the library itself.
# Both go through startup_compare.sh (runs alternated, medians of wall and
# CPU time, page faults); on a loaded machine the CPU median is the steadier
# figure.
#   bench/startup.sh [runs] [exe ...]
# With executables given nothing is built and those are measured side by side
# (e.g. a saved "before" and the new build).
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-20}"
[ $# -gt 0 ] && shift
if [ $# -eq 0 ]; then
    DZ_TARGETS=diduzad "$root/tools/setup.sh" build-bench-static -DDZ_STATIC=ON -DCMAKE_BUILD_TYPE=Release
    set -- "$root/build-bench-static/stage/bin/diduzad"
fi

echo "== empty program"
"$root/bench/startup_compare.sh" "$runs" "$@"

# The module names of the first executable's Lib, as the import system
# names them (a package by its directory, __init__ left out).
lib="$(dirname "$(readlink -f "$1")")/Lib"
prog=$(mktemp); trap 'rm -f "$prog"' EXIT
{
    echo "import sys"
    echo "failed = []"
    echo "for name in ["
    (cd "$lib" && find . -name '*.py' ! -path '*/__pycache__/*' | sed -e 's|^\./||' -e 's|\.py$||' \
        -e 's|/__init__$||' -e 's|/|.|g' | sort | sed 's|.*|    "&",|')
    echo "]:"
    echo "    try:"
    echo "        __import__(name)"
    echo "    except Exception as e:"
    echo "        failed.append(name + ': ' + type(e).__name__)"
    echo "if failed:"
    echo "    print('not imported:', ', '.join(failed), file=sys.stderr)"
} > "$prog"
count=$(grep -c '^    "' "$prog")
echo "== importing every module of Lib ($count modules)"
"$1" < "$prog" > /dev/null
STARTUP_PROGRAM="$prog" "$root/bench/startup_compare.sh" "$runs" "$@"
