#!/usr/bin/env bash
# XML parsing throughput of diduzad on one generated file (100 MB by
# default): xml.parsers.expat with start-element and character-data
# handlers, ET.iterparse clearing each record, and ET.parse with its peak
# resident memory, against `xmllint --stream --noout` on the same file.
# Run by hand: bench/xml_bench.sh [diduzad]. Without an argument it uses
# build/stage/bin/diduzad. DZ_XML_MB sets the size in MB.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dz="${1:-$root/build/stage/bin/diduzad}"
mb="${DZ_XML_MB:-100}"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
data="$tmp/data.xml"
command -v xmllint > /dev/null || { echo "xmllint missing (apt-get install libxml2-utils)"; exit 1; }

perl -e '
  my $n = '"$mb"' * 1024 * 1024; my $i = 0;
  open(my $f, ">", $ARGV[0]) or die; binmode $f;
  print $f "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<log>\n"; $n -= 50;
  while ($n > 0) {
    my $r = "  <rec id=\"$i\" kind=\"k" . ($i % 7) . "\"><name>item $i</name><v a=\"" . ($i * 31 % 997) . "\">text &amp; more text for record $i</v></rec>\n";
    print $f $r; $n -= length($r); $i++;
  }
  print $f "</log>\n";
' "$data"
size=$(stat -c %s "$data")

measure() {
  /usr/bin/time -f '%M' -o "$tmp/mem" "$@" > "$tmp/out"
  printf '%s %s' "$(tail -1 "$tmp/out")" "$(cat "$tmp/mem")"
}

cat > "$tmp/expat.py" <<PY
import time
from xml.parsers import expat
n = [0, 0]
def start(name, attrs):
    n[0] += 1
def chars(data):
    n[1] += 1
p = expat.ParserCreate()
p.StartElementHandler = start
p.CharacterDataHandler = chars
t = time.perf_counter()
with open('$data', 'rb') as f:
    p.ParseFile(f)
print('%.3f' % (time.perf_counter() - t))
PY
cat > "$tmp/iterparse.py" <<PY
import time
import xml.etree.ElementTree as ET
t = time.perf_counter()
n = 0
for event, elem in ET.iterparse('$data'):
    if elem.tag == 'rec':
        n += 1
        elem.clear()
print('%.3f' % (time.perf_counter() - t))
PY
cat > "$tmp/parse.py" <<PY
import time
import xml.etree.ElementTree as ET
t = time.perf_counter()
root = ET.parse('$data').getroot()
print('%.3f' % (time.perf_counter() - t))
PY

read -r ex ex_mem <<< "$(measure "$dz" < "$tmp/expat.py")"
read -r it it_mem <<< "$(measure "$dz" < "$tmp/iterparse.py")"
read -r pa pa_mem <<< "$(measure "$dz" < "$tmp/parse.py")"
start=$(date +%s.%N); /usr/bin/time -f '%M' -o "$tmp/mem" xmllint --stream --noout "$data"; end=$(date +%s.%N)
xl=$(printf "%.3f" "$(echo "$end - $start" | bc)"); xl_mem=$(cat "$tmp/mem")

printf 'file: %d bytes\n' "$size"
printf '%-34s %9s %12s\n' "run" "seconds" "peak RSS kB"
printf '%-34s %9s %12s\n' "xmllint --stream --noout" "$xl" "$xl_mem"
printf '%-34s %9s %12s\n' "expat ParseFile, two handlers" "$ex" "$ex_mem"
printf '%-34s %9s %12s\n' "ET.iterparse with clear()" "$it" "$it_mem"
printf '%-34s %9s %12s\n' "ET.parse" "$pa" "$pa_mem"
printf 'expat / xmllint: %.2f\n' "$(echo "$ex / $xl" | bc -l)"
