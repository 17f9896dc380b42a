#!/usr/bin/env bash
# TLS against `openssl s_server` on the loopback: full handshakes per second
# of a Python client beside `openssl s_time -new`, and a bulk read (1 GB by
# default) by a Python client beside `openssl s_client`. Run by hand:
# bench/tls_bench.sh [diduzad]. DZ_TLS_MB sets the amount read in MB and
# DZ_TLS_SECONDS the handshake time (default 5). Without an argument it
# builds build-bench/diduzad (as tools/bench does).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -gt 0 ]; then
  dz="$1"
else
  DZ_TARGETS=diduzad "$root/tools/setup.sh" build-bench -DDZ_BENCH=ON >&2
  dz="$root/build-bench/diduzad"
fi
mb="${DZ_TLS_MB:-1024}"
secs="${DZ_TLS_SECONDS:-5}"
tmp="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"; }
trap cleanup EXIT
cd "$tmp"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout key.pem -out cert.pem \
  -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost 2>/dev/null
head -c $((mb * 1024 * 1024)) /dev/zero > big.bin

free_port() {
  "$dz" <<'PY'
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

port=$(free_port)
openssl s_server -accept "127.0.0.1:$port" -cert cert.pem -key key.pem -WWW -quiet > /dev/null 2>&1 &
pids+=($!)
sleep 0.5

echo "== full handshakes per second (TLS 1.3, P-256) =="
openssl s_time -connect "127.0.0.1:$port" -new -time "$secs" 2>/dev/null | grep -E 'connections/user sec|connections in' | head -2
"$dz" <<PY
import socket, ssl, time
ctx = ssl.create_default_context(cafile="cert.pem")
n = 0
end = time.monotonic() + $secs
while time.monotonic() < end:
    with socket.create_connection(("127.0.0.1", $port)) as raw:
        with ctx.wrap_socket(raw, server_hostname="localhost"):
            n += 1
print("diduzad: %.1f handshakes/s" % (n / $secs))
PY

echo "== ${mb} MB read =="
start=$(now)
printf 'GET /big.bin HTTP/1.0\r\n\r\n' | openssl s_client -connect "127.0.0.1:$port" -quiet -ign_eof 2>/dev/null | wc -c > /dev/null
end=$(now)
echo "openssl s_client: $(elapsed "$start" "$end") s"
start=$(now)
"$dz" <<PY
import socket, ssl
ctx = ssl.create_default_context(cafile="cert.pem")
with socket.create_connection(("127.0.0.1", $port)) as raw:
    with ctx.wrap_socket(raw, server_hostname="localhost") as tls:
        tls.sendall(b"GET /big.bin HTTP/1.0\r\n\r\n")
        buf = bytearray(65536)
        total = 0
        while n := tls.recv_into(buf):
            total += n
assert total >= $mb * 1024 * 1024, total
PY
end=$(now)
echo "diduzad: $(elapsed "$start" "$end") s"
