#!/usr/bin/env bash
# Syntax trees: over every Lib/*.py, one process per mode, timed here with
# the start-up and file reading of a process that does nothing else
# subtracted:
#   compile  compile(src, name, "exec")            (the anchor)
#   parse    ast.parse(src)
#   tree     compile(tree, name, "exec") of parsed trees (parse time subtracted)
#   unparse  ast.unparse(ast.parse(src))           (when ast.unparse exists)
# then linearity (1x, 4x, 16x copies of one module, parse and tree compile)
# and the peak RSS per MB of source with every tree held.
# Run by hand: bench/ast_bench.sh [diduzad]; without an argument it builds
# build-bench/diduzad (as tools/bench does).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -gt 0 ]; then
  dz="$1"
else
  DZ_TARGETS=diduzad "$root/tools/setup.sh" build-bench -DDZ_BENCH=ON >&2
  dz="$root/build-bench/diduzad"
fi
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
lib="$root/Lib"
reps=3

# The best of $reps wall-clock runs of a program, in seconds.
best() {
  local prog="$1" b="" start end t
  for _ in $(seq $reps); do
    start=$(date +%s.%N)
    "$dz" < "$prog" > "$tmp/out" 2>&1 || { echo "failed: $prog" >&2; cat "$tmp/out" >&2; exit 1; }
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
    if [ -z "$b" ] || awk -v x="$t" -v y="$b" 'BEGIN { exit !(x < y) }'; then b=$t; fi
  done
  echo "$b"
}

# A program over the files listed in $tmp/files: read them all, then run
# the body for each (src, name) pair.
program() {
  local out="$1" body="$2"
  {
    echo "import ast, warnings"
    echo "from builtins import compile"
    echo "warnings.simplefilter('ignore')"
    echo "files = ["
    sed 's/.*/    "&",/' "$tmp/files"
    echo "]"
    echo "texts = [(open(f, encoding='utf-8').read(), f) for f in files]"
    echo "held = []"
    echo "for src, name in texts:"
    echo "    $body"
  } > "$out"
}

run_modes() {
  program "$tmp/base.py" "pass"
  program "$tmp/compile.py" "compile(src, name, 'exec')"
  program "$tmp/parse.py" "ast.parse(src, name)"
  program "$tmp/tree.py" "compile(ast.parse(src, name), name, 'exec')"
  program "$tmp/unparse.py" "ast.unparse(ast.parse(src, name))"
  base=$(best "$tmp/base.py")
  c=$(best "$tmp/compile.py")
  p=$(best "$tmp/parse.py")
  t=$(best "$tmp/tree.py")
  if echo 'import ast; ast.unparse' | "$dz" >/dev/null 2>&1; then
    u=$(best "$tmp/unparse.py")
  else
    u=""
  fi
}

mbps() { awk -v b="$1" -v s="$2" 'BEGIN { if (s <= 0) print "-"; else printf "%.2f", b / 1048576 / s }'; }

# ---- every Lib/*.py ----
ls "$lib"/*.py | sort > "$tmp/files"
bytes=$(cat $(cat "$tmp/files") | wc -c)
run_modes
ct=$(awk -v a="$c" -v b="$base" 'BEGIN { print a - b }')
pt=$(awk -v a="$p" -v b="$base" 'BEGIN { print a - b }')
tt=$(awk -v a="$t" -v b="$p" 'BEGIN { print a - b }')
echo "Lib/*.py: $(wc -l < "$tmp/files") files, $bytes bytes"
printf "%-10s %8s %8s %8s\n" mode seconds MB/s "of compile"
printf "%-10s %8.3f %8s %8s\n" compile "$ct" "$(mbps "$bytes" "$ct")" 1.00
printf "%-10s %8.3f %8s %8.2f\n" parse "$pt" "$(mbps "$bytes" "$pt")" "$(awk -v a="$ct" -v b="$pt" 'BEGIN { print a / b }')"
printf "%-10s %8.3f %8s %8.2f\n" tree "$tt" "$(mbps "$bytes" "$tt")" "$(awk -v a="$ct" -v b="$tt" 'BEGIN { print a / b }')"
if [ -n "$u" ]; then
  ut=$(awk -v a="$u" -v b="$base" 'BEGIN { print a - b }')
  printf "%-10s %8.3f %8s %8.2f\n" unparse "$ut" "$(mbps "$bytes" "$ut")" "$(awk -v a="$ct" -v b="$ut" 'BEGIN { print a / b }')"
else
  echo "unparse    (ast.unparse not available)"
fi

# ---- linearity: copies of one module, timed inside one process ----
one="$lib/argparse.py"
echo
echo "linearity ($(basename "$one") copied n times into one text; best of 3, timed in-process)"
cat > "$tmp/lin.py" <<PY
import ast, time, warnings
from builtins import compile
warnings.simplefilter("ignore")
one = open("$one", encoding="utf-8").read()
def best(f):
    b = None
    for _ in range(3):
        a = time.perf_counter(); f(); t = time.perf_counter() - a
        b = t if b is None or t < b else b
    return b
print("%-4s %10s %10s %10s %10s" % ("n", "bytes", "compile", "parse", "tree"))
for n in (1, 4, 16):
    src = one * n
    tree = ast.parse(src)
    mb = len(src.encode()) / 1048576
    c = best(lambda: compile(src, "x", "exec"))
    p = best(lambda: ast.parse(src))
    t = best(lambda: compile(tree, "x", "exec"))
    print("%-4d %10d %10.2f %10.2f %10.2f" % (n, len(src.encode()), mb / c, mb / p, mb / t))
PY
"$dz" < "$tmp/lin.py"

# ---- peak RSS with every tree of Lib/*.py held ----
ls "$lib"/*.py | sort > "$tmp/files"
hwm='print(int([l for l in open("/proc/self/status") if l.startswith("VmHWM")][0].split()[1]))'
program "$tmp/rss_base.py" "pass"
echo "$hwm" >> "$tmp/rss_base.py"
program "$tmp/rss_tree.py" "held.append(ast.parse(src, name))"
echo "$hwm" >> "$tmp/rss_tree.py"
r0=$("$dz" < "$tmp/rss_base.py"); r1=$("$dz" < "$tmp/rss_tree.py")
echo
awk -v a="$r0" -v b="$r1" -v s="$bytes" 'BEGIN {
  printf "peak RSS: %d KiB without trees, %d KiB with all held: %.1f MiB per MiB of source\n", a, b, (b - a) / 1024 / (s / 1048576) }'
