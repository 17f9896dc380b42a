#!/usr/bin/env bash
# A single-byte code page decoded and encoded by diduzad beside glibc iconv
# on the same file: cp1251 text (Russian words, punctuation and newlines) to
# and from UTF-8. No target: the code pages convert through the native
# charmap functions (a decoding table, an encoding map).
# Run by hand: bench/codepage_bench.sh [diduzad]. Without an argument it uses
# build/stage/bin/diduzad. DZ_CP_MB sets the size in MB (default 10).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dz="${1:-$root/build/stage/bin/diduzad}"
mb="${DZ_CP_MB:-10}"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
data="$tmp/data.cp1251"

# Words of 2-9 letters from the cp1251 Cyrillic range 0xC0-0xFF, with
# spaces, commas and a newline every twelve words, written by perl.
perl -e '
  my $n = '"$mb"' * 1024 * 1024; my $x = 2024; my $out = ""; my $w = 0;
  open(my $f, ">", $ARGV[0]) or die; binmode $f;
  while ($n > 0) {
    my $word = "";
    $x = ($x * 1103515245 + 12345) & 0x7fffffff;
    my $len = 2 + ($x >> 16) % 8;
    for (1 .. $len) { $x = ($x * 1103515245 + 12345) & 0x7fffffff; $word .= chr(0xC0 + (($x >> 16) & 63)); }
    $w++;
    $word .= ($w % 12 == 0) ? "\n" : ($w % 5 == 0 ? ", " : " ");
    $out .= $word;
    if (length($out) > 65536) { print $f $out; $n -= length($out); $out = ""; }
  }
  print $f $out;
' "$data"
size=$(stat -c %s "$data")
iconv -f CP1251 -t UTF-8 "$data" > "$tmp/data.utf8"

seconds() {
  local start end
  start=$(date +%s.%N); "$@" > "$tmp/tool.out"; end=$(date +%s.%N)
  printf "%.3f" "$(echo "$end - $start" | bc)"
}

cat > "$tmp/dz.py" <<PY
import time
raw = open('$data', 'rb').read()
t = time.perf_counter(); text = raw.decode('cp1251'); t1 = time.perf_counter() - t
t = time.perf_counter(); back = text.encode('cp1251'); t2 = time.perf_counter() - t
assert back == raw
assert text.encode('utf-8') == open('$tmp/data.utf8', 'rb').read()
print('%.3f %.3f' % (t1, t2))
PY
read -r dz_dec dz_enc < <("$dz" < "$tmp/dz.py")
ic_dec=$(seconds iconv -f CP1251 -t UTF-8 "$data")
ic_enc=$(seconds iconv -f UTF-8 -t CP1251 "$tmp/data.utf8")

printf 'cp1251, %d bytes\n' "$size"
printf '%-8s %10s %10s %8s\n' step diduzad iconv ratio
printf '%-8s %9ss %9ss %7.1fx\n' decode "$dz_dec" "$ic_dec" "$(echo "$dz_dec / $ic_dec" | bc -l)"
printf '%-8s %9ss %9ss %7.1fx\n' encode "$dz_enc" "$ic_enc" "$(echo "$dz_enc / $ic_enc" | bc -l)"
