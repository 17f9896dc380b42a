#!/bin/sh
# Start-up under a small address space (ulimit -v, 20 to 60 MiB): every run
# either works or, short of memory, says "diduzad: out of memory" and ends
# with status 1; none ends as an interpreter fault. Below some limit the
# system's dynamic loader cannot map the shared libraries and refuses to
# start the program (status 127) before any of its code runs: that run
# says nothing about the interpreter and passes.
#   startup_limits.sh path/to/diduzad
# Under an emulator (DZ_EMULATOR set) the limit would apply to the emulator
# and its own reservations, not to the program: the check is skipped.
exe="$1"
if [ -n "$DZ_EMULATOR" ]; then
    echo "skipped: the address-space limit does not apply under an emulator"
    exit 0
fi
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
printf 'import sys\nprint("ran", len(sys.stdlib_module_names) > 100)\n' > "$tmp/prog.py"
fail=0
worked=0
mib=20
while [ $mib -le 60 ]; do
    (ulimit -v $((mib * 1024)) && exec "$exe" < "$tmp/prog.py" > "$tmp/out" 2> "$tmp/err"); rc=$?
    out=$(cat "$tmp/out"); err=$(cat "$tmp/err")
    if [ $rc = 0 ] && [ "$out" = "ran True" ] && [ -z "$err" ]; then
        worked=$((worked + 1))
    elif [ $rc = 1 ] && [ -z "$out" ] && [ "$err" = "diduzad: out of memory" ]; then
        :
    elif [ $rc = 127 ] && [ -z "$out" ] && grep -q "error while loading shared libraries" "$tmp/err"; then
        :
    else
        printf '%s MiB: status %s\n--- stdout\n%s\n--- stderr\n%s\n' "$mib" "$rc" "$out" "$err"
        fail=1
    fi
    mib=$((mib + 2))
done
if [ $worked = 0 ]; then
    echo "no run worked, not even with 60 MiB"
    fail=1
fi
exit $fail
