#!/usr/bin/env bash
# File and stream throughput of diduzad's open()/print against cat and wc -l,
# all in one run on one 100 MB file. Run by hand: bench/io_bench.sh [diduzad]
# Without an argument it builds build-bench/diduzad (as tools/bench does).
# DZ_IO_MB sets the file size in MB (default 100); DZ_IO_LINES the number of
# printed lines (default 10 000 000).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -gt 0 ]; then
  dz="$1"
else
  DZ_TARGETS=diduzad "$root/tools/setup.sh" build-bench -DDZ_BENCH=ON >&2
  dz="$root/build-bench/diduzad"
fi
mb="${DZ_IO_MB:-100}"
nlines="${DZ_IO_LINES:-10000000}"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
file="$tmp/data"

# Wall-clock seconds of one command line, run by bash.
seconds() {
  local start end
  start=$(date +%s.%N)
  bash -c "$1" > "$tmp/out" 2>&1 || { echo "failed: $1" >&2; cat "$tmp/out" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
# Runs a Python program (text in $2) under diduzad; timed, with name $1.
declare -A t
py() {
  printf '%s\n' "$2" > "$tmp/$1.py"
  t[$1]=$(seconds "'$dz' < '$tmp/$1.py'")
}

# The content: 80-byte lines (79 characters and "\n"), mostly ASCII with some
# two- and three-byte UTF-8 characters, repeated to $mb MB.
line='0123456789 abcdefghij ABCDEFGHIJ déjà vu € naïve text for the benchmark ..'
py write_binary "
line = '$line'.encode('utf-8')
assert len(line) == 79, len(line)
block = (line + b'\n') * 1000
n = $mb * 1024 * 1024 // len(block)
with open('$file', 'wb') as f:
    for i in range(n):
        f.write(block)
"
cp "$file" "$tmp/expected"
py write_text "
line = '$line'
block = (line + '\n') * 1000
n = $mb * 1024 * 1024 // len(block.encode('utf-8'))
with open('$file', 'w', encoding='utf-8') as f:
    for i in range(n):
        f.write(block)
"
cmp -s "$file" "$tmp/expected" || { echo "text write differs from binary write" >&2; exit 1; }
size=$(stat -c %s "$file")
lines=$(wc -l < "$file")

py read_binary "
with open('$file', 'rb') as f:
    data = f.read()
assert len(data) == $size
"
py read_text "
with open('$file', encoding='utf-8') as f:
    text = f.read()
assert text.count('\n') == $lines
"
py read_lines "
n = 0
with open('$file', encoding='utf-8') as f:
    for line in f:
        n += 1
assert n == $lines
"
printf 'for i in range(%d):\n    print("line", i)\n' "$nlines" > "$tmp/print.py"
start=$(date +%s.%N)
printed=$("$dz" < "$tmp/print.py" | wc -l)
end=$(date +%s.%N)
t[print_pipe]=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
[ "$printed" -eq "$nlines" ] || { echo "print wrote $printed lines" >&2; exit 1; }

t[cat]=$(seconds "cat '$file' > /dev/null")
t[wc_l]=$(seconds "wc -l '$file'")
start=$(date +%s.%N)
seq "$nlines" | wc -l > /dev/null
end=$(date +%s.%N)
t[seq_pipe]=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')

echo "file: $size bytes, $lines lines; print: $nlines lines"
row() {  # name, reference name
  awk -v n="$1" -v a="${t[$1]}" -v r="$2" -v b="${t[$2]}" \
    'BEGIN { printf "%-13s %8.3fs   %6.1f x %s\n", n, a, (b > 0 ? a / b : 0), r }'
}
row write_binary cat
row write_text cat
row read_binary cat
row read_text cat
row read_lines wc_l
row print_pipe seq_pipe
printf '%-13s %8.3fs\n' cat "${t[cat]}" wc_l "${t[wc_l]}" seq_pipe "${t[seq_pipe]}"
awk -v a="${t[read_lines]}" -v b="${t[read_binary]}" \
  'BEGIN { printf "line reading / binary read: %.1f x\n", a / b }'
