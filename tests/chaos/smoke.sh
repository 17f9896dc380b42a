#!/bin/sh
# A few programs of the thread chaos fuzzer (tools/chaos) on the built
# interpreter: each must end sound (CHAOS-OK, status 0). No time limit of its
# own: a hang is caught by the test's time-out.
exe="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
out=$(mktemp -d); trap 'rm -rf "$out"' EXIT
"$root/tools/chaos" -s 1 -n 4 -r 4 -t 0 -M -o "$out" "$exe"; rc=$?
if [ $rc != 0 ]; then
  for f in "$out"/*.err; do [ -e "$f" ] && { echo "--- $f"; head -n 40 "$f"; }; done
fi
exit $rc
