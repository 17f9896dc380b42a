#!/usr/bin/env bash
# io.StringIO accumulation against node: about 100 million characters written
# to one StringIO in lines of a typical size, then getvalue(), for four kinds
# of line (20 and 200 characters, ASCII and non-ASCII). node builds the same
# text with `+=` on a string and with an array and join(''), and reads a
# character of the result so that the text is really made. Each loop runs
# in a function, as a program's own code would. Beside StringIO,
# diduzad's list.append + ''.join shows the cost of the loop and the calls
# alone. Each row: seconds measured inside the program (best of
# DZ_SIO_RUNS, default 3) and the peak resident size of the process
# (/usr/bin/time).
# Run by hand: bench/stringio_bench.sh [diduzad]. Without an argument it uses
# build/stage/bin/diduzad. DZ_SIO_CHARS sets the characters per case
# (default 100000000).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dz="${1:-$root/build/stage/bin/diduzad}"
chars="${DZ_SIO_CHARS:-100000000}"
runs="${DZ_SIO_RUNS:-3}"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT

# Seconds (the program prints them) and peak resident kB of one run.
run() {
  /usr/bin/time -f '%M' -o "$tmp/mem" "$@" > "$tmp/out"
  printf '%s s, peak %s kB' "$(cat "$tmp/out")" "$(cat "$tmp/mem")"
}

# The lines of one case: 1000 distinct lines of `width` characters ending in
# a line feed; the non-ASCII ones mix Latin letters with accents, Greek and a
# CJK character (one, two and three bytes in UTF-8).
lines_py() {  # width, ascii|mixed
  if [ "$2" = ascii ]; then
    echo "lines = [('line %d of the text ' % i * 20)[:$1 - 1] + '\n' for i in range(1000)]"
  else
    echo "lines = [('z\u00e9ile %d \u03b1\u03b2 \u6587 ' % i * 20)[:$1 - 1] + '\n' for i in range(1000)]"
  fi
}
lines_js() {
  if [ "$2" = ascii ]; then
    echo "const lines = []; for (let i = 0; i < 1000; i++) lines.push(('line ' + i + ' of the text ').repeat(20).slice(0, $1 - 1) + '\n');"
  else
    echo "const lines = []; for (let i = 0; i < 1000; i++) lines.push(('z\u00e9ile ' + i + ' \u03b1\u03b2 \u6587 ').repeat(20).slice(0, $1 - 1) + '\n');"
  fi
}

# The timing parts of the Python and the node programs: the best of `runs` calls of
# build(), whose text must have the case's length.
best_of_py() {
  cat <<PY
best = None
for _ in range($runs):
    t = time.perf_counter()
    v = build()
    t = time.perf_counter() - t
    assert len(v) == $reps * $width * 1000
    del v
    best = t if best is None else min(best, t)
print('%.3f' % best)
PY
}

best_of_js() {
  cat <<JS
let best = Infinity;
for (let r = 0; r < $runs; r++) {
  let t = process.hrtime.bigint();
  const s = build();
  t = Number(process.hrtime.bigint() - t) / 1e9;
  if (s.length !== $reps * $width * 1000) throw new Error('length');
  best = Math.min(best, t);
}
console.log(best.toFixed(3));
JS
}

for width in 20 200; do
  for kind in ascii mixed; do
    reps=$((chars / (width * 1000)))
    cat > "$tmp/sio.py" <<PY
import io, time
$(lines_py "$width" "$kind")
def build():
    s = io.StringIO()
    w = s.write
    for _ in range($reps):
        for line in lines:
            w(line)
    return s.getvalue()
$(best_of_py)
PY
    cat > "$tmp/join.py" <<PY
import time
$(lines_py "$width" "$kind")
def build():
    parts = []
    a = parts.append
    for _ in range($reps):
        for line in lines:
            a(line)
    return ''.join(parts)
$(best_of_py)
PY
    cat > "$tmp/concat.js" <<JS
$(lines_js "$width" "$kind")
function build() {
  let s = '';
  for (let i = 0; i < $reps; i++)
    for (const line of lines) s += line;
  s.charCodeAt(s.length >> 1);
  return s;
}
$(best_of_js)
JS
    cat > "$tmp/join.js" <<JS
$(lines_js "$width" "$kind")
function build() {
  const parts = [];
  for (let i = 0; i < $reps; i++)
    for (const line of lines) parts.push(line);
  return parts.join('');
}
$(best_of_js)
JS
    echo "== $chars characters in $width-character $kind lines"
    echo "diduzad StringIO.write + getvalue: $(run "$dz" < "$tmp/sio.py")"
    echo "diduzad list.append + ''.join:     $(run "$dz" < "$tmp/join.py")"
    if command -v node > /dev/null; then
      echo "node string +=:                    $(run node --max-old-space-size=4096 "$tmp/concat.js")"
      echo "node array push + join(''):        $(run node --max-old-space-size=4096 "$tmp/join.js")"
    fi
  done
done
