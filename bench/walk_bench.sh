#!/usr/bin/env bash
# Directory walking: os.walk over a tree of 100,000 files in 10,000
# directories, counting every entry, against `find DIR | wc -l`.
# Run by hand: bench/walk_bench.sh [diduzad]
# Without an argument it builds build-bench/diduzad (as tools/bench does).
# The tree is made under a temporary directory and removed at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -gt 0 ]; then
  dz="$1"
else
  DZ_TARGETS=diduzad "$root/tools/setup.sh" build-bench -DDZ_BENCH=ON >&2
  dz="$root/build-bench/diduzad"
fi
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
tree="$tmp/tree"

# 100 top directories holding 99 subdirectories each (10,000 directories),
# with 10 empty files in every directory (100,000 files).
echo "creating the tree under $tree" >&2
mkdir "$tree"
for i in $(seq -w 0 99); do
  mkdir "$tree/d$i"
  (cd "$tree/d$i" && mkdir s{01..99})
done
find "$tree" -mindepth 1 -type d |
  awk '{ for (k = 0; k < 10; k++) print $0 "/f" k }' |
  xargs touch

# Wall-clock seconds of one command line, run by bash; its output in $tmp/out.
seconds() {
  local start end
  start=$(date +%s.%N)
  bash -c "$1" > "$tmp/out" 2>&1 || { echo "failed: $1" >&2; cat "$tmp/out" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

# The walk counts the entries find prints: the top, and every directory
# and file below it.
cat > "$tmp/walk.py" <<PY
import os
n = 1
for top, dirs, files in os.walk("$tree"):
    n += len(dirs) + len(files)
print(n)
PY

# Warm the directory cache so that neither side pays for the first read.
find "$tree" > /dev/null

t_find=$(seconds "find '$tree' | wc -l")
n_find=$(tr -d ' ' < "$tmp/out")
t_walk=$(seconds "/usr/bin/time -f %M -o '$tmp/rss' '$dz' < '$tmp/walk.py'")
n_walk=$(cat "$tmp/out")
if [ "$n_find" != "$n_walk" ]; then
  echo "counts differ: find $n_find, os.walk $n_walk" >&2
  exit 1
fi
rss_kb=$(tail -1 "$tmp/rss")
echo "entries: $n_walk"
echo "find | wc -l: $t_find s"
echo "os.walk:      $t_walk s"
awk -v a="$t_walk" -v b="$t_find" 'BEGIN { printf "ratio (os.walk / find): %.2f\n", a / b }'
echo "diduzad peak RSS: $((rss_kb / 1024)) MB"
echo "removing the tree" >&2
