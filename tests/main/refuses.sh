#!/bin/sh
# Until the evaluation loop exists the interpreter must refuse every program
# with status 70 and a plain message on standard error, printing nothing else.
# DZ_EMULATOR, when set, runs diduzad (a cross-built binary) through it.
exe="$1"
out=$(echo 'print(1)' | $DZ_EMULATOR "$exe" 2>/tmp/dz-refuse-err.$$)
rc=$?
err=$(cat /tmp/dz-refuse-err.$$); rm -f /tmp/dz-refuse-err.$$
[ "$rc" = 70 ] || { echo "expected status 70, got $rc"; exit 1; }
[ -z "$out" ] || { echo "unexpected output: $out"; exit 1; }
case "$err" in *"cannot run programs yet"*) ;; *) echo "missing message: $err"; exit 1;; esac
exit 0
