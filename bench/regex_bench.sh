#!/usr/bin/env bash
# Times the regular-expression kernels of bench/regex against their perl
# twins (outputs compared) through `tools/bench programs`, then prints the
# peak RSS of each diduzad run and the logs kernel's time at half and full
# size (the time should grow linearly with the input).
#   bench/regex_bench.sh [diduzad]
# Without an executable it builds build-bench/diduzad. The inputs are
# generated here, deterministically: a 5 MB FASTA-like file and 500,000
# access-log lines (some with non-ASCII text).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dz="${1:-}"
if [ -z "$dz" ]; then
  DZ_TARGETS=diduzad "$root/tools/setup.sh" build-bench -DDZ_BENCH=ON
  dz="$root/build-bench/diduzad"
fi
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT

# gen_fasta FILE BYTES: headers and 60-column lines of mixed-case IUB codes.
gen_fasta() {
  perl -e '
    my ($file, $bytes) = @ARGV;
    open(my $out, ">", $file) or die;
    my $seed = 42;
    sub rnd { $seed = ($seed * 3877 + 29573) % 139968; return $seed / 139968; }
    my @common = split //, "acgtacgtacgtacgtacgtACGTtHaNDcaNWaSBY";
    my ($n, $part) = (0, 0);
    while ($n < $bytes) {
      $part++;
      my $h = ">PART$part sequence number $part\n";
      print $out $h; $n += length $h;
      for (1 .. 2000) {
        my $line = join "", map { $common[int(rnd() * @common)] } 1 .. 60;
        print $out "$line\n"; $n += 61;
        last if $n >= $bytes;
      }
    }' "$1" "$2"
}

# gen_logs FILE LINES: access-log lines; every 7th has a non-ASCII agent,
# every 13th a non-ASCII user, every 97th is malformed.
gen_logs() {
  perl -CS -e '
    my ($file, $lines) = @ARGV;
    open(my $out, ">:encoding(UTF-8)", $file) or die;
    my $seed = 7;
    sub rnd { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed; }
    my @methods = ("GET", "GET", "GET", "POST", "PUT", "DELETE");
    my @status = (200, 200, 200, 200, 301, 304, 404, 500);
    my @paths = map { "/app/page$_" } 0 .. 299;
    my @agents = ("curl/8.5.0", "Mozilla/5.0 (X11; Linux x86_64)", "Wget/1.21");
    my @intl = ("Navigateur \x{e9}l\x{e9}gant/2.1", "\x{5bc}\x{5d1}\x{5d3}\x{5e7}/1.0", "\x{1f680}Rocket/3");
    for my $i (1 .. $lines) {
      my $ip = join ".", map { rnd() % 256 } 1 .. 4;
      my $user = $i % 13 == 0 ? "j\x{f6}rg" : "-";
      my $sec = $i % 60; my $min = int($i / 60) % 60;
      my $time = sprintf("14/Dec/2026:10:%02d:%02d +0000", $min, $sec);
      my $path = $paths[(rnd() >> 8) % 300 * (rnd() % 3 ? 1 : 0)] . ($i % 5 ? "" : "?q=" . ($i % 17));
      my $size = $i % 11 ? rnd() % 50000 : "-";
      my $agent = $i % 7 ? $agents[rnd() % 3] : $intl[rnd() % 3];
      my $method = $methods[rnd() % 6]; my $st = $status[rnd() % 8];
      if ($i % 97 == 0) { print $out "$ip garbage line $i\n"; next; }
      print $out "$ip - $user [$time] \"$method $path HTTP/1.1\" $st $size \"-\" \"$agent\"\n";
    }' "$1" "$2"
}

gen_fasta "$tmp/dna.fa" 5000000
gen_logs "$tmp/logs.txt" 500000
gen_logs "$tmp/logs_half.txt" 250000
export DZ_REGEX_FASTA="$tmp/dna.fa" DZ_REGEX_LOGS="$tmp/logs.txt"
DZ_KERNELS="$root/bench/regex" DZ_DIDUZAD="$dz" DZ_TWIN=perl "$root/tools/bench" programs dna logs

for k in dna logs; do
  rss=$( { /usr/bin/time -f '%M' "$dz" < "$root/bench/regex/$k.py" > /dev/null; } 2>&1 | tail -1)
  echo "peak RSS $k: $rss KB"
done
for f in logs_half logs; do
  start=$(date +%s.%N)
  DZ_REGEX_LOGS="$tmp/$f.txt" "$dz" < "$root/bench/regex/logs.py" > /dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" -v n="$f" 'BEGIN { printf "%s: %.3f s\n", n, b - a }'
done
