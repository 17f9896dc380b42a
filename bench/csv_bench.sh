#!/usr/bin/env bash
# csv.reader over a text file against awk, on one generated CSV file of
# about 100 MB: each side counts the fields of every row and sums the
# integers of the first column. The rows mix integers, floats, plain words,
# quoted fields (some with doubled quotes) and a few non-ASCII words; no
# field holds a comma or a line break, so `awk -F,` splits the rows the same
# way (it keeps the quotes, which does not change the counts).
# A second diduzad case only iterates over the lines of the file (no csv),
# to separate the text layer from the parser. Both loops run inside a
# function, as a program would write them: at module level every counter
# update is a store into the module dict, which is not what is measured.
# Run by hand: bench/csv_bench.sh [diduzad]. Without an argument it uses
# build/diduzad. DZ_CSV_MB sets the size in MB (default 100). Times are
# wall-clock seconds of the whole process, start-up included, the best of
# DZ_CSV_ROUNDS runs (default 3).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dz="${1:-$root/build/diduzad}"
mb="${DZ_CSV_MB:-100}"
rounds="${DZ_CSV_ROUNDS:-3}"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
data="$tmp/data.csv"

awk -v limit="$((mb * 1024 * 1024))" 'BEGIN {
  size = 0
  for (i = 0; size < limit; i++) {
    line = i "," (i % 97) * 1.25 ",name" (i % 1000) ",\"quoted " (i % 13) "\",\"say \"\"hi\"\"\"," \
           ((i % 10 == 0) ? "café" : "plain") "," (i * 7 % 100000) ",x,,last field"
    print line
    size += length(line) + 1
  }
}' > "$data"
size=$(stat -c %s "$data")

cat > "$tmp/csv.py" <<PY
import csv

def main():
    n = 0
    total = 0
    rows = 0
    with open('$data', newline='', encoding='utf-8') as f:
        for row in csv.reader(f):
            rows += 1
            n += len(row)
            total += int(row[0])
    print(rows, n, total)

main()
PY
cat > "$tmp/lines.py" <<PY
def main():
    rows = 0
    with open('$data', newline='', encoding='utf-8') as f:
        for line in f:
            rows += 1
    print(rows)

main()
PY

best() {  # the smallest wall time of $rounds runs of a shell command; output kept in $tmp/out
  local b=999999 s e d
  for _ in $(seq "$rounds"); do
    s=$(date +%s.%N); bash -c "$1" > "$tmp/out"; e=$(date +%s.%N)
    d=$(awk -v a="$s" -v b="$e" 'BEGIN { printf "%.3f", b - a }')
    b=$(awk -v a="$b" -v d="$d" 'BEGIN { print (d < a ? d : a) }')
  done
  echo "$b"
}
t_awk=$(best "awk -F, '{ rows++; n += NF; total += \$1 } END { printf \"%d %d %.0f\\n\", rows, n, total }' '$data'")
want=$(cat "$tmp/out")
t_csv=$(best "'$dz' < '$tmp/csv.py'")
got=$(cat "$tmp/out")
[ "$got" = "$want" ] || { echo "csv.reader gave '$got', awk '$want'" >&2; exit 1; }
t_lines=$(best "'$dz' < '$tmp/lines.py'")
rows=${want%% *}
echo "file: $size bytes, $rows rows"
printf '%-30s %8.3f s\n' "awk -F, (count, sum)" "$t_awk" "csv.reader (count, sum)" "$t_csv" \
  "for line in f" "$t_lines"
awk -v a="$t_csv" -v b="$t_awk" -v c="$t_lines" -v r="$rows" \
  'BEGIN { printf "csv.reader / awk %.2f (target: within 3); lines alone %.2f of the csv time; %.0f ns per row\n", a / b, c / a, a / r * 1e9 }'
