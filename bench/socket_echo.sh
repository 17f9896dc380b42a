#!/usr/bin/env bash
# 1 GB through a TCP echo server on the loopback, both ends in Python
# (64 KiB recv_into/sendall), against socat (TCP-LISTEN with PIPE, a socat
# client fed by dd). Run by hand: bench/socket_echo.sh [diduzad]
# Without an argument it builds build-bench/diduzad (as tools/bench does).
# DZ_ECHO_MB sets the amount in MB (default 1024). Installs socat when it
# is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -gt 0 ]; then
  dz="$1"
else
  DZ_TARGETS=diduzad "$root/tools/setup.sh" build-bench -DDZ_BENCH=ON >&2
  dz="$root/build-bench/diduzad"
fi
command -v socat > /dev/null || { apt-get update -qq && apt-get install -y -qq socat; } >&2
mb="${DZ_ECHO_MB:-1024}"
tmp="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"; }
trap cleanup EXIT

free_port() {
  "$dz" <<'PY'
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# socat on both ends.
port=$(free_port)
socat -b65536 TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr PIPE &
pids+=($!)
sleep 0.3
start=$(now)
# The client writes with dd and reads with head on one connection, two
# processes, so neither direction waits for the other.
exec 3<>"/dev/tcp/127.0.0.1/$port"
dd if=/dev/zero bs=64K count=$((mb * 16)) status=none >&3 &
got=$(head -c $((mb * 1048576)) <&3 | wc -c) || true
wait $! || true
exec 3>&-
t_socat=$(elapsed "$start" "$(now)")
[ "$got" -eq $((mb * 1048576)) ] || { echo "socat echoed $got bytes" >&2; exit 1; }

# Python on both ends: the server in one process, the client in another.
port=$(free_port)
cat > "$tmp/server.py" <<PY
import socket
srv = socket.create_server(("127.0.0.1", $port))
conn, _ = srv.accept()
buf = bytearray(65536)
view = memoryview(buf)
while True:
    n = conn.recv_into(buf)
    if not n:
        break
    conn.sendall(view[:n])
conn.close()
srv.close()
PY
cat > "$tmp/client.py" <<PY
import socket, threading
total = $mb * 1048576
c = socket.create_connection(("127.0.0.1", $port))
chunk = bytes(65536)
def send():
    left = total
    while left:
        n = min(left, len(chunk))
        c.sendall(chunk[:n] if n < len(chunk) else chunk)
        left -= n
    c.shutdown(socket.SHUT_WR)
t = threading.Thread(target=send)
t.start()
buf = bytearray(65536)
got = 0
while True:
    n = c.recv_into(buf)
    if not n:
        break
    got += n
t.join()
c.close()
print(got)
PY
"$dz" < "$tmp/server.py" &
pids+=($!)
sleep 0.5
start=$(now)
got=$("$dz" < "$tmp/client.py")
t_py=$(elapsed "$start" "$(now)")
[ "$got" -eq $((mb * 1048576)) ] || { echo "Python echoed $got bytes" >&2; exit 1; }

ratio=$(awk -v a="$t_py" -v b="$t_socat" 'BEGIN { printf "%.2f", a / b }')
echo "echo of $mb MB: socat ${t_socat}s, diduzad ${t_py}s, ratio ${ratio} (target 1.5)"
