#!/usr/bin/env bash
# hashlib.sha256 of a 1 GB file against sha256sum, and of data already in
# memory. Run by hand: bench/hash_bench.sh [diduzad]
# Without an argument it builds build-bench/diduzad (as tools/bench does).
# DZ_HASH_MB sets the file size in MB (default 1024).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -gt 0 ]; then
  dz="$1"
else
  DZ_TARGETS=diduzad "$root/tools/setup.sh" build-bench -DDZ_BENCH=ON >&2
  dz="$root/build-bench/diduzad"
fi
mb="${DZ_HASH_MB:-1024}"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
file="$tmp/data"
# Pseudo-random content (the digest's speed does not depend on it, but a
# file of zeros could be stored sparsely).
{ openssl enc -aes-128-ctr -pass pass:diduzad -nosalt -pbkdf2 -in /dev/zero 2>/dev/null || true; } |
  head -c $((mb * 1024 * 1024)) > "$file"

seconds() {
  local start end
  start=$(date +%s.%N)
  bash -c "$1" > "$tmp/out" 2>&1 || { echo "failed: $1" >&2; cat "$tmp/out" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

cat "$file" > /dev/null  # warm the page cache
t_sum=$(seconds "sha256sum '$file'")
want=$(cut -d' ' -f1 "$tmp/out")

cat > "$tmp/file.py" <<PY
import hashlib
with open('$file', 'rb') as f:
    print(hashlib.file_digest(f, 'sha256').hexdigest())
PY
t_file=$(seconds "'$dz' < '$tmp/file.py'")
got=$(cat "$tmp/out")
[ "$got" = "$want" ] || { echo "digest differs: $got vs $want" >&2; exit 1; }

# One update of 256 MB held in memory, four times: the engine alone (the
# read into memory is timed separately and subtracted).
cat > "$tmp/read.py" <<PY
with open('$file', 'rb') as f:
    data = f.read(256 << 20)
PY
cat > "$tmp/mem.py" <<PY
import hashlib
with open('$file', 'rb') as f:
    data = f.read(256 << 20)
h = hashlib.sha256()
for _ in range(4):
    h.update(data)
print(h.hexdigest())
PY
t_read=$(seconds "'$dz' < '$tmp/read.py'")
t_mem=$(seconds "'$dz' < '$tmp/mem.py'")
head -c $((256 << 20)) "$file" > "$tmp/quarter"
t_sum_mem=$(seconds "cat '$tmp/quarter' '$tmp/quarter' '$tmp/quarter' '$tmp/quarter' | sha256sum")

printf '%-44s %8s s\n' "sha256sum of ${mb} MB" "$t_sum"
printf '%-44s %8s s  (%.2fx)\n' "hashlib.file_digest(f, 'sha256')" "$t_file" \
  "$(awk -v a="$t_file" -v b="$t_sum" 'BEGIN { print a / b }')"
printf '%-44s %8s s\n' "sha256sum of 4 x 256 MB through a pipe" "$t_sum_mem"
printf '%-44s %8s s  (%.2fx, the 256 MB read of %s s left out)\n' "sha256().update(256 MB) x 4" \
  "$(awk -v a="$t_mem" -v b="$t_read" 'BEGIN { printf "%.3f", a - b }')" \
  "$(awk -v a="$t_mem" -v b="$t_read" -v c="$t_sum_mem" 'BEGIN { print (a - b) / c }')" "$t_read"
