#!/usr/bin/env bash
# Where the start-up's instructions go: runs an empty program (or the one
# given) under callgrind and prints the instructions of each phase of the
# start-up, read from the call tree (inclusive counts, direct callees of
# the steps that make the interpreter). Instruction counts do not depend on
# the machine's load, so two builds compare run against run.
#   bench/startup_phases.sh [diduzad] [program.py]
# Needs valgrind. Under callgrind the library check takes the portable
# digest path (no SHA extensions), so its line is larger than on hardware
# that has them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dz="${1:-$root/build/diduzad}"
prog="${2:-}"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
if [ -z "$prog" ]; then prog="$tmp/empty.py"; echo pass > "$prog"; fi
valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.out" "$dz" < "$prog" > /dev/null 2> "$tmp/log"
callgrind_annotate --inclusive=yes --tree=calling "$tmp/cg.out" > "$tmp/tree" 2>/dev/null
total=$(grep -m1 'PROGRAM TOTALS' "$tmp/tree" | awk '{gsub(",", "", $1); print $1}')
# The callees listed under the entry "*  <caller>" of the call tree.
callees() {
    awk -v who="$1" '
        /^ *[0-9,]+ .* \*  / { inside = index($0, who) > 0; next }
        inside && /^ *[0-9,]+ .* >   / { print }
        inside && /^$/ { inside = 0 }' "$tmp/tree"
}
show() {  # label, pattern of the callee, caller
    local n
    n=$(callees "$3" | grep -F "$2" | awk '{gsub(",", "", $1); s += $1} END {print s + 0}')
    printf '%-40s %12s  %5.1f%%\n' "$1" "$n" "$(awk -v a="$n" -v b="$total" 'BEGIN {print 100 * a / b}')"
}
printf '%-40s %12s\n' "whole process" "$total"
show "library check" "verify_shipped_stdlib" "dz::build_interpreter("
show "interpreter state (construct_vm)" "construct_vm" "dz::build_interpreter("
show "sys module" "make_sys_module" "enrol_and_bootstrap"
show "builtins module" "make_builtins_module" "enrol_and_bootstrap"
show "native modules at start" "import_builtin_module" "enrol_and_bootstrap"
show "frozen import machinery" "install_import_machinery" "enrol_and_bootstrap"
show "path importers (zipimport, external)" "install_path_importers" "enrol_and_bootstrap"
show "imports at start (encodings, codecs ...)" "import_module_str" "enrol_and_bootstrap"
show "standard streams" "make_standard_streams" "enrol_and_bootstrap"
show "main program (site and the program)" "run_main_program" "???:main "
show "finalisation" "finalize_interpreter" "???:main "
