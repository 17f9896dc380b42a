#!/bin/sh
# Runs one Python test program through diduzad and compares what it writes
# with the expectation files beside it:
#   prog.py        the program
#   prog.out       expected standard output (required)
#   prog.err       expected standard error (optional; compared when present)
#   prog.status    expected exit status (optional; default 0)
# DZ_EMULATOR, when set, runs diduzad (a cross-built binary) through it.
exe="$1"; prog="$2"; base="${prog%.py}"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
$DZ_EMULATOR "$exe" < "$prog" > "$tmp/out" 2> "$tmp/err"; rc=$?
want_rc=0; [ -f "$base.status" ] && want_rc=$(cat "$base.status")
fail=0
if [ "$rc" != "$want_rc" ]; then echo "exit status $rc, expected $want_rc"; fail=1; fi
if ! diff -u "$base.out" "$tmp/out"; then fail=1; fi
if [ -f "$base.err" ] && ! diff -u "$base.err" "$tmp/err"; then fail=1; fi
# A program that cannot run here (a socket family the kernel lacks, ...)
# says so with a first output line "SKIP: reason" and is reported skipped.
if [ $fail = 1 ] && head -n 1 "$tmp/out" | grep -q "^SKIP: " && ! head -n 1 "$base.out" | grep -q "^SKIP: "; then
  head -n 1 "$tmp/out"; exit 77
fi
[ $fail = 0 ] || { echo "--- stderr:"; head -50 "$tmp/err"; }
exit $fail
