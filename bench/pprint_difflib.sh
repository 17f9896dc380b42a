#!/usr/bin/env bash
# pprint.pformat of a ~10 MB nested structure and difflib.unified_diff of two
# generated 10,000-line files, timed inside diduzad; GNU diff -u on the same
# two files is timed as a reference point for the diff.
# Run by hand: bench/pprint_difflib.sh [diduzad]. Without an argument it uses
# build/stage/bin/diduzad. DZ_PP_RECORDS sets the number of records of the
# structure (default 75 000, about 10 MB of repr); DZ_DIFF_LINES the number
# of lines per file (default 10 000).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dz="${1:-$root/build/stage/bin/diduzad}"
records="${DZ_PP_RECORDS:-75000}"
lines="${DZ_DIFF_LINES:-10000}"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT

# Two files of source-like lines; the second changes about one line in 25,
# deletes one in 97 and inserts one after every 89th, so the diff has a few
# hundred hunks rather than one.
perl -e '
  srand(7);
  my $n = shift;
  open my $a, ">", "$ARGV[0]" or die; open my $b, ">", "$ARGV[1]" or die;
  for my $i (1 .. $n) {
    my $line = sprintf("    value_%d = compute(%d, \"%s\")  # step %d\n",
                       $i % 500, $i, join("", map { chr(97 + int(rand(26))) } 1 .. 12), $i);
    print $a $line;
    next if $i % 97 == 0;
    if ($i % 25 == 0) { $line =~ s/compute/recompute/ }
    print $b $line;
    print $b "    extra_$i = None\n" if $i % 89 == 0;
  }' "$lines" "$tmp/a.txt" "$tmp/b.txt"

cat > "$tmp/pp.py" <<PY
import pprint, time
data = [{'id': i, 'name': 'item %d' % i, 'tags': ['alpha', 'beta', 'gamma'],
         'pos': (i * 0.5, -i), 'meta': {'ok': i % 2 == 0, 'note': None}}
        for i in range($records)]
size = len(repr(data))
t = time.perf_counter(); text = pprint.pformat(data); t = time.perf_counter() - t
print('%d %d %.3f' % (size, len(text), t))
PY
cat > "$tmp/diff.py" <<PY
import difflib, time
a = open('$tmp/a.txt').readlines()
b = open('$tmp/b.txt').readlines()
t = time.perf_counter()
out = list(difflib.unified_diff(a, b, 'a.txt', 'b.txt'))
t = time.perf_counter() - t
open('$tmp/dz.out', 'w').writelines(out[2:])
print('%d %.3f' % (len(out), t))
PY

/usr/bin/time -f '%M' -o "$tmp/mem1" "$dz" < "$tmp/pp.py" > "$tmp/pp.out"
read -r size textlen ppt < "$tmp/pp.out"
/usr/bin/time -f '%M' -o "$tmp/mem2" "$dz" < "$tmp/diff.py" > "$tmp/diff.out"
read -r difflines dft < "$tmp/diff.out"
start=$(date +%s.%N)
diff -u "$tmp/a.txt" "$tmp/b.txt" > "$tmp/gnu.out" || true
gnut=$(echo "$(date +%s.%N) - $start" | bc -l)

echo "pprint.pformat: $records records, repr $size chars, output $textlen chars:" \
     "$ppt s, peak $(cat "$tmp/mem1") kB"
echo "difflib.unified_diff: $lines lines per file, $difflines output lines:" \
     "$dft s, peak $(cat "$tmp/mem2") kB"
printf 'GNU diff -u on the same files: %.3f s, %d output lines\n' "$gnut" \
       "$(wc -l < "$tmp/gnu.out")"
if tail -n +3 "$tmp/gnu.out" | cmp -s - "$tmp/dz.out"; then
  echo "hunks identical to GNU diff's"
else
  echo "hunks differ from GNU diff's (both are valid diffs; the alignments differ)"
fi
