#!/usr/bin/env bash
# sqlite3 throughput of diduzad against the sqlite3 shell on one database
# file: 1M rows (integer, text, real) inserted by executemany in one
# transaction, then a full SELECT read row by row. The shell runs the same
# statements: one INSERT per row between BEGIN and COMMIT, read from a
# script file (it has no parameter loop), and the same SELECT written to
# /dev/null. Each side gets a fresh file in a temporary directory.
# Run by hand: bench/sqlite_bench.sh [diduzad]. Without an argument it uses
# build/stage/bin/diduzad. DZ_SQLITE_ROWS sets the row count (default 1000000).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dz="${1:-$root/build/stage/bin/diduzad}"
rows="${DZ_SQLITE_ROWS:-1000000}"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT

secs() {
  local start end
  start=$(date +%s.%N); "$@"; end=$(date +%s.%N)
  printf "%.3f" "$(echo "$end - $start" | bc)"
}

# The shell's script: the same rows as the Python generator below.
perl -e '
  my $n = '"$rows"';
  print "CREATE TABLE t(a INTEGER, b TEXT, c REAL);\nBEGIN;\n";
  for (my $i = 0; $i < $n; $i++) { printf "INSERT INTO t VALUES(%d,%s,%s);\n", $i, "\x27row $i\x27", $i * 0.5; }
  print "COMMIT;\n";
' > "$tmp/insert.sql"

cli_insert=$(secs sh -c "sqlite3 '$tmp/cli.db' < '$tmp/insert.sql'")
cli_select=$(secs sh -c "sqlite3 '$tmp/cli.db' 'SELECT * FROM t' > /dev/null")

cat > "$tmp/bench.py" <<PY
import sqlite3, time
con = sqlite3.connect("$tmp/dz.db")
con.execute("CREATE TABLE t(a INTEGER, b TEXT, c REAL)")
start = time.perf_counter()
con.executemany("INSERT INTO t VALUES(?, ?, ?)", ((i, "row %d" % i, i * 0.5) for i in range($rows)))
con.commit()
mid = time.perf_counter()
n = 0
for row in con.execute("SELECT * FROM t"):
    n += 1
end = time.perf_counter()
assert n == $rows, n
print("%.3f %.3f" % (mid - start, end - mid))
PY
read -r dz_insert dz_select < <("$dz" < "$tmp/bench.py")

printf '%-44s %8s\n' "case ($rows rows)" seconds
printf '%-44s %8s\n' "diduzad executemany + commit" "$dz_insert"
printf '%-44s %8s\n' "sqlite3 shell INSERT script in one transaction" "$cli_insert"
printf '%-44s %8s\n' "diduzad SELECT * (iterate rows)" "$dz_select"
printf '%-44s %8s\n' "sqlite3 shell SELECT * > /dev/null" "$cli_select"
