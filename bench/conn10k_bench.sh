#!/usr/bin/env bash
# 10,000 concurrent TCP connections on loopback, one round trip each:
# a selectors/epoll server and a selectors client in two diduzad processes,
# beside the same pair written with node's net module.
# Run by hand: bench/conn10k_bench.sh [diduzad]
# Without an argument it builds build-bench/diduzad (as tools/bench does).
# DZ_CONNS sets the number of connections (default 10000); the descriptor
# limit must allow that many in each process (ulimit -n).
#
# Each client opens all its connections (in batches of 500, handling events
# between batches so that the listen backlog never overflows), keeps them
# all open, sends 4 bytes on each once it is connected, waits for the echo
# on every one, then closes them all. The time is the client's, from its
# first connect to its last echo; the memory is each process's peak resident
# set (VmHWM).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -gt 0 ]; then
  dz="$1"
else
  DZ_TARGETS=diduzad "$root/tools/setup.sh" build-bench -DDZ_BENCH=ON >&2
  dz="$root/build-bench/diduzad"
fi
n="${DZ_CONNS:-10000}"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
ulimit -n "$((n + 1000))" 2>/dev/null || true

cat > "$tmp/server.py" <<EOF
import os, selectors, socket
N = $n
sel = selectors.DefaultSelector()
ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(("127.0.0.1", 0))
ls.listen(4096)
ls.setblocking(False)
with open("$tmp/port.tmp", "w") as f:
    f.write(str(ls.getsockname()[1]))
os.rename("$tmp/port.tmp", "$tmp/port")
sel.register(ls, selectors.EVENT_READ, None)
closed = 0
while closed < N:
    for key, ev in sel.select():
        if key.data is None:
            while True:
                try:
                    c, _ = ls.accept()
                except BlockingIOError:
                    break
                c.setblocking(False)
                sel.register(c, selectors.EVENT_READ, 1)
        else:
            c = key.fileobj
            data = c.recv(4096)
            if data:
                c.send(data)
            else:
                sel.unregister(c)
                c.close()
                closed += 1
with open("/proc/self/status") as f:
    hwm = [l.split()[1] for l in f if l.startswith("VmHWM")][0]
print("server_kb", hwm)
EOF

cat > "$tmp/client.py" <<EOF
import selectors, socket, time
N = $n
port = int(open("$tmp/port").read())
sel = selectors.DefaultSelector()
socks = []
done = 0
msg = b"ping"


def handle(timeout):
    global done
    for key, ev in sel.select(timeout):
        s = key.fileobj
        if key.data == 0:
            s.send(msg)
            sel.modify(s, selectors.EVENT_READ, 1)
        else:
            got = s.recv(16)
            assert got == msg, got
            sel.unregister(s)
            done += 1


start = time.monotonic()
for i in range(N):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    sel.register(s, selectors.EVENT_WRITE, 0)
    socks.append(s)
    if i % 500 == 499:
        handle(0)
while done < N:
    handle(None)
elapsed = time.monotonic() - start
for s in socks:
    s.close()
with open("/proc/self/status") as f:
    hwm = [l.split()[1] for l in f if l.startswith("VmHWM")][0]
print("client_s %.3f" % elapsed)
print("client_kb", hwm)
EOF

cat > "$tmp/server.js" <<EOF
const net = require('net'), fs = require('fs');
const N = $n;
let closed = 0;
const server = net.createServer(c => {
  c.on('data', d => c.write(d));
  c.on('end', () => c.end());
  c.on('close', () => {
    if (++closed === N) {
      const hwm = fs.readFileSync('/proc/self/status', 'utf8').match(/VmHWM:\s+(\d+)/)[1];
      console.log('server_kb', hwm);
      server.close();
    }
  });
});
server.listen({port: 0, host: '127.0.0.1', backlog: 4096}, () => {
  fs.writeFileSync('$tmp/port.tmp', String(server.address().port));
  fs.renameSync('$tmp/port.tmp', '$tmp/port');
});
EOF

cat > "$tmp/client.js" <<EOF
const net = require('net'), fs = require('fs');
const N = $n;
const port = Number(fs.readFileSync('$tmp/port', 'utf8'));
const socks = [];
let done = 0, opened = 0;
const start = process.hrtime.bigint();
function finish() {
  const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  for (const s of socks) s.destroy();
  const hwm = fs.readFileSync('/proc/self/status', 'utf8').match(/VmHWM:\s+(\d+)/)[1];
  console.log('client_s ' + elapsed.toFixed(3));
  console.log('client_kb', hwm);
}
function batch() {
  for (let k = 0; k < 500 && opened < N; k++, opened++) {
    const s = net.connect({port, host: '127.0.0.1'}, () => s.write('ping'));
    s.once('data', d => { if (d.toString() !== 'ping') throw new Error('bad echo'); if (++done === N) finish(); });
    socks.push(s);
  }
  if (opened < N) setImmediate(batch);
}
batch();
EOF

# Runs one server/client pair: $1 the label, $2 the server command, $3 the client's.
run_pair() {
  rm -f "$tmp/port"
  bash -c "$2" > "$tmp/server.out" 2>&1 &
  local spid=$!
  for _ in $(seq 200); do [ -f "$tmp/port" ] && break; sleep 0.05; done
  [ -f "$tmp/port" ] || { echo "$1: the server did not start" >&2; cat "$tmp/server.out" >&2; exit 1; }
  local start end
  start=$(date +%s.%N)
  bash -c "$3" > "$tmp/client.out" 2>&1 || { echo "$1: the client failed" >&2; cat "$tmp/client.out" >&2; kill "$spid"; exit 1; }
  end=$(date +%s.%N)
  wait "$spid" || { echo "$1: the server failed" >&2; cat "$tmp/server.out" >&2; exit 1; }
  local cs ck sk
  cs=$(awk '/^client_s/ {print $2}' "$tmp/client.out")
  ck=$(awk '/^client_kb/ {print $2}' "$tmp/client.out")
  sk=$(awk '/^server_kb/ {print $2}' "$tmp/server.out")
  printf '%-10s connections %6d  client %7.3f s  wall %7.3f s  peak RSS client %7.1f MB  server %7.1f MB\n' \
    "$1" "$n" "$cs" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
    "$(awk -v k="$ck" 'BEGIN { print k / 1024 }')" "$(awk -v k="$sk" 'BEGIN { print k / 1024 }')"
}

run_pair diduzad "'$dz' < '$tmp/server.py'" "'$dz' < '$tmp/client.py'"
if command -v node > /dev/null; then
  run_pair node "node '$tmp/server.js'" "node '$tmp/client.js'"
else
  echo "node: not installed, no comparison" >&2
fi
