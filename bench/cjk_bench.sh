#!/usr/bin/env bash
# The multibyte CJK codecs against iconv on the same files in one run:
# 50 MB of Shift_JIS and of GB 18030 text decoded and encoded with
# bytes.decode, str.encode and reading through open(), against iconv to and
# from UTF-8; and cp1251 (a single-byte code page) beside iconv.
# Run by hand: bench/cjk_bench.sh [diduzad]. Without an argument it builds
# build-bench/diduzad (as tools/bench does). DZ_CJK_MB sets the size.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -gt 0 ]; then
  dz="$1"
else
  DZ_TARGETS=diduzad "$root/tools/setup.sh" build-bench -DDZ_BENCH=ON >&2
  dz="$root/build-bench/diduzad"
fi
mb="${DZ_CJK_MB:-50}"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT

seconds() {
  local start end
  start=$(date +%s.%N)
  bash -c "$1" > "$tmp/out" 2>&1 || { echo "failed: $1" >&2; cat "$tmp/out" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
# The best of three runs (the machine is shared).
best() {
  local a b c
  a=$(seconds "$1"); b=$(seconds "$1"); c=$(seconds "$1")
  printf '%s\n%s\n%s\n' "$a" "$b" "$c" | sort -n | head -1
}
run_py() { printf '%s\n' "$2" > "$tmp/$1.py"; best "'$dz' < '$tmp/$1.py'"; }

# The texts: lines of kana, kanji, hanzi and some ASCII, repeated to $mb MB
# of UTF-8 (the encoded files are somewhat smaller).
run_py make "
line = '日本語のテキストと漢字、カタカナ ABC 123。中文文本和汉字，简体字。\n'
data = (line * ($mb * 1024 * 1024 // len(line.encode('utf-8')) + 1))
open('$tmp/text.utf8', 'w', encoding='utf-8').write(data)
ru = 'Пример русского текста для проверки кодовой страницы cp1251.\n' * (${mb} * 1024 * 1024 // 120)
open('$tmp/ru.utf8', 'w', encoding='utf-8').write(ru)
" > /dev/null
iconv -f UTF-8 -t SHIFT_JIS "$tmp/text.utf8" -c > "$tmp/text.sjis" 2>/dev/null || true
iconv -f UTF-8 -t GB18030 "$tmp/text.utf8" > "$tmp/text.gb"
iconv -f UTF-8 -t CP1251 "$tmp/ru.utf8" > "$tmp/ru.cp1251"

printf '%-10s %-22s %10s %10s %7s\n' codec operation diduzad iconv ratio
row() {  # codec, operation, diduzad seconds, iconv seconds
  printf '%-10s %-22s %10s %10s %7s\n' "$1" "$2" "$3" "$4" \
    "$(awk -v a="$3" -v b="$4" 'BEGIN { printf "%.2f", a / b }')"
}
for pair in "shift_jis:SHIFT_JIS:text.sjis" "gb18030:GB18030:text.gb"; do
  IFS=: read -r codec icv file <<< "$pair"
  base=$(run_py base "data = open('$tmp/$file', 'rb').read()")
  dec=$(run_py dec "data = open('$tmp/$file', 'rb').read(); s = data.decode('$codec')")
  enc=$(run_py enc "data = open('$tmp/$file', 'rb').read(); s = data.decode('$codec'); b = s.encode('$codec')")
  rd=$(run_py rd "
with open('$tmp/$file', encoding='$codec') as f:
    s = f.read()")
  idec=$(best "iconv -f $icv -t UTF-8 '$tmp/$file' > '$tmp/o1'")
  ienc=$(best "iconv -f UTF-8 -t $icv '$tmp/o1' > '$tmp/o2'")
  d=$(awk -v a="$dec" -v b="$base" 'BEGIN { printf "%.3f", a - b }')
  e=$(awk -v a="$enc" -v b="$dec" 'BEGIN { printf "%.3f", a - b }')
  row "$codec" "bytes.decode" "$d" "$idec"
  row "$codec" "str.encode" "$e" "$ienc"
  row "$codec" "open().read()" "$rd" "$idec"
done
if ! echo "import codecs; codecs.lookup('cp1251')" | "$dz" > /dev/null 2>&1; then
  echo "cp1251: no such codec yet"; exit 0
fi
base=$(run_py base "data = open('$tmp/ru.cp1251', 'rb').read()")
dec=$(run_py dec "data = open('$tmp/ru.cp1251', 'rb').read(); s = data.decode('cp1251')")
idec=$(best "iconv -f CP1251 -t UTF-8 '$tmp/ru.cp1251' > '$tmp/o3'")
row cp1251 "bytes.decode" "$(awk -v a="$dec" -v b="$base" 'BEGIN { printf "%.3f", a - b }')" "$idec"
