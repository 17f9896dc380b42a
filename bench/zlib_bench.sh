#!/usr/bin/env bash
# zlib throughput of diduzad against gzip on one 100 MB file: zlib.compress
# at level 6 with a gzip container (wbits 31) against `gzip -6 -c`, and
# zlib.decompress of that stream against `gzip -d -c`, each with its peak
# resident memory. The file mixes text lines and pseudo-random bytes so
# that it compresses about as well as ordinary data (roughly 3:1).
# Then the gzip module: gzip.open(...).read() against `gzip -dc`, and line
# iteration in text mode against `gzip -dc | wc -l`.
# Run by hand: bench/zlib_bench.sh [diduzad]. Without an argument it uses
# build/stage/bin/diduzad. DZ_ZLIB_MB sets the size in MB (default 100).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dz="${1:-$root/build/stage/bin/diduzad}"
mb="${DZ_ZLIB_MB:-100}"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
data="$tmp/data"

# The input: 4 KiB blocks, alternately text lines and bytes from a simple
# generator, written by perl.
perl -e '
  my $n = '"$mb"' * 1024 * 1024; my $x = 12345; my $out = "";
  open(my $f, ">", $ARGV[0]) or die;
  binmode $f;
  for (my $b = 0; length($out) + 0 < 1 || 1; $b++) {
    my $blk = "";
    if ($b % 3) { $blk .= "record $b field " . ($b * 7 % 1000) . " value " . ($b ^ 0x5a5a) . "\n" while length($blk) < 4096; }
    else { while (length($blk) < 4096) { $x = ($x * 1103515245 + 12345) & 0x7fffffff; $blk .= chr(($x >> 16) & 0xff); } }
    print $f substr($blk, 0, 4096);
    $n -= 4096; last if $n <= 0;
  }
' "$data"
size=$(stat -c %s "$data")

# Seconds (the program or `date` measures them) and peak resident kB.
measure() {
  /usr/bin/time -f '%M' -o "$tmp/mem" "$@" > "$tmp/out"
  printf '%s %s' "$(tail -1 "$tmp/out")" "$(cat "$tmp/mem")"
}
tool() {
  local start end
  start=$(date +%s.%N); "$@" > "$tmp/tool.out"; end=$(date +%s.%N)
  printf "%.3f" "$(echo "$end - $start" | bc)"
}

cat > "$tmp/compress.py" <<PY
import time, zlib
data = open('$data', 'rb').read()
t = time.perf_counter(); c = zlib.compress(data, 6, 31); t = time.perf_counter() - t
open('$tmp/dz.gz', 'wb').write(c)
print('%.3f' % t)
PY
cat > "$tmp/decompress.py" <<PY
import time, zlib
c = open('$tmp/dz.gz', 'rb').read()
t = time.perf_counter(); d = zlib.decompress(c, 31); t = time.perf_counter() - t
assert len(d) == $size
print('%.3f' % t)
PY

read -r dz_c dz_c_mem <<< "$(measure "$dz" < "$tmp/compress.py")"
read -r dz_d dz_d_mem <<< "$(measure "$dz" < "$tmp/decompress.py")"
gz_c=$(tool gzip -6 -c "$data"); cp "$tmp/tool.out" "$tmp/gz.gz"
/usr/bin/time -f '%M' -o "$tmp/gzc.mem" gzip -6 -c "$data" > /dev/null
gz_d=$(tool gzip -d -c "$tmp/gz.gz")
/usr/bin/time -f '%M' -o "$tmp/gzd.mem" gzip -d -c "$tmp/gz.gz" > /dev/null
cmp -s "$tmp/tool.out" "$data" || { echo "gzip -d gave other bytes" >&2; exit 1; }
gzip -d -c "$tmp/dz.gz" | cmp -s - "$data" || { echo "gzip -d of zlib.compress differs" >&2; exit 1; }

printf 'input %s bytes; zlib output %s bytes, gzip output %s bytes\n' \
  "$size" "$(stat -c %s "$tmp/dz.gz")" "$(stat -c %s "$tmp/gz.gz")"
printf '%-34s %9s %12s\n' case seconds 'peak RSS kB'
printf '%-34s %9s %12s\n' 'zlib.compress(level 6, wbits 31)' "$dz_c" "$dz_c_mem"
printf '%-34s %9s %12s\n' 'gzip -6 -c' "$gz_c" "$(cat "$tmp/gzc.mem")"
printf '%-34s %9s %12s\n' 'zlib.decompress(wbits 31)' "$dz_d" "$dz_d_mem"
printf '%-34s %9s %12s\n' 'gzip -d -c' "$gz_d" "$(cat "$tmp/gzd.mem")"
printf "compress ratio %.2f, decompress ratio %.2f (diduzad / gzip)\n" "$(echo "scale=4; $dz_c / $gz_c" | bc)" "$(echo "scale=4; $dz_d / $gz_d" | bc)"

# The gzip module's reader over gzip's own output: read() of the whole file
# against `gzip -dc > /dev/null`, and line iteration in text mode over a
# gzipped text file (2,000,000 CSV lines, about 100 MB) against
# `gzip -dc | wc -l`. The Python times cover the reading only.
perl -e 'for my $i (1..2000000) { print "$i,name$i,", $i*7%1000, ",", ($i ^ 0x5a5a), ",some text field here\n" }' \
  | gzip -6 > "$tmp/lines.gz"
cat > "$tmp/gzread.py" <<PY
import gzip, time
t = time.perf_counter()
with gzip.open('$tmp/gz.gz') as f:
    n = len(f.read())
t = time.perf_counter() - t
assert n == $size
print('%.3f' % t)
PY
cat > "$tmp/gzlines.py" <<PY
import gzip, time
def count(path):
    n = 0
    for line in gzip.open(path, "rt"):
        n += 1
    return n
t = time.perf_counter(); n = count('$tmp/lines.gz'); t = time.perf_counter() - t
assert n == 2000000
print('%.3f' % t)
PY
read -r dz_r dz_r_mem <<< "$(measure "$dz" < "$tmp/gzread.py")"
read -r dz_l dz_l_mem <<< "$(measure "$dz" < "$tmp/gzlines.py")"
gz_r=$(tool sh -c "gzip -dc '$tmp/gz.gz' > /dev/null")
gz_l=$(tool sh -c "gzip -dc '$tmp/lines.gz' | wc -l")
printf '%-34s %9s %12s\n' 'gzip.open(...).read()' "$dz_r" "$dz_r_mem"
printf '%-34s %9s\n' 'gzip -dc > /dev/null' "$gz_r"
printf '%-34s %9s %12s\n' 'for line in gzip.open(..., "rt")' "$dz_l" "$dz_l_mem"
printf '%-34s %9s\n' 'gzip -dc | wc -l' "$gz_l"
printf "gzip read ratio %.2f, line ratio %.2f (diduzad / gzip)\n" "$(echo "scale=4; $dz_r / $gz_r" | bc)" "$(echo "scale=4; $dz_l / $gz_l" | bc)"
