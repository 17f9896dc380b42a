#!/bin/sh
# Programs that exhaust a 256 MiB address space (ulimit -v) catch MemoryError,
# go on and end normally (the limit is small so that filling it takes a
# second or two, not a minute): each prog.py beside this script runs under the
# limit and must print its prog.out and exit with status 0.
#   run_limited.sh path/to/diduzad [name]
# With a name, only name.py runs (CTest runs each program as its own test, so
# each has its own time limit and they run side by side).
# Under an emulator (DZ_EMULATOR set) the limit would apply to the emulator
# and its reservations, not to the program: the check is skipped.
exe="$1"
only="$2"
dir=$(dirname "$0")
if [ -n "$DZ_EMULATOR" ]; then
    echo "skipped: the address-space limit does not apply under an emulator"
    exit 0
fi
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail=0
for prog in "$dir"/*.py; do
    name=$(basename "$prog" .py)
    [ -n "$only" ] && [ "$only" != "$name" ] && continue
    (ulimit -v 262144 && "$exe" < "$prog" > "$tmp/out" 2> "$tmp/err"); rc=$?
    if [ "$rc" != 0 ] || ! cmp -s "$tmp/out" "$dir/$name.out" || [ -s "$tmp/err" ]; then
        printf '%s: status %s\n--- stdout\n' "$name" "$rc"; cat "$tmp/out"
        printf -- '--- stderr\n'; cat "$tmp/err"
        printf -- '--- expected stdout\n'; cat "$dir/$name.out"
        fail=1
    fi
done
exit $fail
