#!/usr/bin/env bash
# Compares every two-byte code (and every three-byte EUC code behind 0x8F)
# of each CJK codec of a built diduzad with glibc iconv and ICU uconv, and
# writes the differences to tools/gen-cjk/compare.txt: one block per codec
# and converter with the reason for the block, then one line per code
# ("code ours theirs", code points in hex, "-" for no mapping). The run
# fails when the list differs from the committed one.
#   tools/gen-cjk/compare.sh [build/diduzad]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
dz="${1:-$root/build/diduzad}"
out="$root/tools/gen-cjk/compare.txt"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT

# codec, iconv name (or -), uconv name (or -), three-byte codes too (0/1)
CODECS="
euc_kr EUC-KR ibm-970 0
cp949 CP949 windows-949 0
johab JOHAB - 0
big5 BIG5 - 0
cp950 CP950 windows-950-2000 0
big5hkscs BIG5-HKSCS big5-hkscs 0
shift_jis SJIS shift_jis 0
cp932 CP932 windows-932 0
euc_jp EUC-JP euc-jp-2007 1
shift_jis_2004 SHIFT_JISX0213 - 0
euc_jis_2004 EUC-JISX0213 - 1
gb2312 GB2312 gb2312 0
gbk GBK windows-936 0
gb18030 GB18030 gb18030 0
"
# Why each block differs; a block without a reason fails the run.
declare -A REASON=(
  [euc_kr:iconv]="glibc adds the KS X 1001:1998 euro and registered signs"
  [cp949:iconv]="glibc adds the KS X 1001:1998 euro and registered signs"
  [cp949:uconv]="ICU maps the CP949 user-defined area and the 1998 additions"
  [euc_kr:uconv]="ICU's ibm-970 maps the user-defined rows"
  [cp950:uconv]="ICU maps the user-defined areas (leads 81-A0, C6-C8, FA-FE) to private use"
  [big5hkscs:uconv]="ICU carries HKSCS 2004 over another Big5 edition and private-use fallbacks"
  [shift_jis:uconv]="ICU's shift_jis maps 0x5C and 0x7E as JIS X 0201 and the user-defined rows"
  [shift_jis:iconv]="glibc's SJIS maps the NEC and IBM rows and the user-defined area"
  [cp932:iconv]="glibc's CP932 differs in the IBM extension duplicates"
  [cp932:uconv]="ICU's windows-932 maps the user-defined area and best-fit duplicates"
  [euc_jp:uconv]="ICU's euc-jp-2007 maps JIS X 0212 and the user-defined rows in its own edition"
  [euc_jp:iconv]="glibc's EUC-JP maps the user-defined rows"
  [gb2312:uconv]="ICU's gb2312 maps the GBK codes as fallbacks"
  [gbk:iconv]="glibc's GBK leaves out the private-use codes and the euro"
  [gbk:uconv]="ICU's windows-936 maps 0x80 to the euro and the private-use area"
  [gb18030:iconv]="glibc carries GB 18030-2022; the codec keeps the private-use codes of the 2005 edition and A8BC as U+E7C7"
  [gb18030:uconv]="A8BC is U+E7C7 as in the 2000 edition; ICU gives U+1E3F"
  [johab:iconv]="glibc reads a lone 0x5C as the won sign after a dropped lead byte"
  [cp950:iconv]="glibc's CP950 maps the user-defined area and the F9 box drawing in its own way"
  [big5hkscs:iconv]="glibc carries HKSCS-2008; the codec's Big5 part comes before it for most lead bytes"
  [gb2312:iconv]="glibc's GB2312 and the codec differ in the rows outside GB 2312"
  [big5:iconv]="glibc's BIG5 follows CP950 in the symbol rows; the codec keeps Big5's own mappings (as glibc's BIG5-HKSCS does) and leaves the CP950 additions to cp950"
  [euc_jis_2004:iconv]="codes of 0x8F that plane 2 lacks are read as JIS X 0212 (glibc drops the 0x8F); 0xA1BD is read through JIS X 0208 first"
  [shift_jis_2004:iconv]="0x815C is read through JIS X 0208 first (U+2015), glibc reads JIS X 0213 (U+2014)"
)

# The code list: one code a line.
"$dz" > /dev/null <<PY
with open("$tmp/codes2", "wb") as f:
    for c1 in range(0x81, 0xFF):
        for c2 in range(0x40, 0xFF):
            if c2 != 0x7F:
                f.write(bytes((c1, c2, 10)))
with open("$tmp/codes3", "wb") as f:
    for c2 in range(0xA1, 0xFF):
        for c3 in range(0xA1, 0xFF):
            f.write(bytes((0x8F, c2, c3, 10)))
PY

: > "$tmp/result"
while read -r codec icv ucv three; do
  [ -n "$codec" ] || continue
  cat "$tmp/codes2" > "$tmp/in"
  [ "$three" = 1 ] && cat "$tmp/codes3" >> "$tmp/in"
  [ "$icv" != - ] && iconv -c -f "$icv" -t UTF-8 "$tmp/in" > "$tmp/iconv" 2>/dev/null || true
  [ "$ucv" != - ] && uconv -f "$ucv" -t UTF-8 --from-callback substitute "$tmp/in" > "$tmp/uconv" 2>/dev/null || true
  "$dz" >> "$tmp/result" <<PY
codes = open("$tmp/in", "rb").read().split(b"\n")[:-1]
def show(t):
    return " ".join("%04X" % ord(c) for c in t) if t else "-"
ours = []
def single(b):
    try:
        return len(bytes([b]).decode("$codec")) == 1
    except UnicodeDecodeError:
        return False
# codes whose first byte is a character of its own are not two-byte codes
keep = [not single(code[0]) for code in codes]
def ours_of(code):
    try:
        return show(code.decode("$codec"))
    except UnicodeDecodeError:
        return "-"
ours = [ours_of(code) for code in codes]
# what the bytes after the lead byte give alone: a converter that drops a
# bad lead byte gives that
trail = [ours_of(code[1:]) for code in codes]
for tool, name in (("iconv", "$icv"), ("uconv", "$ucv")):
    if name == "-":
        continue
    theirs = open("$tmp/" + tool, "rb").read().decode("utf-8").split("\n")[:-1]
    if len(theirs) != len(codes):
        print("$codec", tool, "out of step")
        continue
    lines = []
    for code, a, b, k, t in zip(codes, ours, theirs, keep, trail):
        if not k:
            continue
        if a == "-" and show(b) == t:
            continue
        # a converter that drops or replaces a bad lead byte leaves the
        # trail byte behind as ASCII: such a code has no mapping either
        b = b.replace("\ufffd", "").replace("\x1a", "")
        if b and (ord(b[-1]) < 0x80 or min(map(ord, b)) < 0xA0):
            b = ""
        b = show(b)
        if a != b:
            lines.append("%s %s %s" % (code.hex(), a, b))
    if lines:
        print("==", "$codec", tool, len(lines))
        print("\n".join(lines))
PY
done <<< "$CODECS"

# every block needs a reason
missing=0
while read -r mark codec tool count; do
  r="${REASON[$codec:$tool]:-}"
  if [ -z "$r" ]; then echo "compare: no reason for $codec against $tool ($count codes)" >&2; missing=1; fi
done < <(grep '^== ' "$tmp/result")
awk -v reasons="$(for k in "${!REASON[@]}"; do printf '%s=%s\n' "$k" "${REASON[$k]}"; done)" '
  BEGIN { n = split(reasons, r, "\n"); for (i = 1; i <= n; i++) { p = index(r[i], "="); why[substr(r[i], 1, p - 1)] = substr(r[i], p + 1) } }
  /^== / { print; print "   reason: " why[$2 ":" $3]; next }
  { print }' "$tmp/result" > "$tmp/list"
old=""
[ -f "$out" ] && old="$(cat "$out")"
cp "$tmp/list" "$out"
grep '^== ' "$out" || true
[ "$missing" = 0 ] || exit 1
if [ -n "$old" ] && [ "$old" != "$(cat "$out")" ]; then
  echo "compare: the differences list changed; see tools/gen-cjk/compare.txt" >&2
  exit 1
fi
