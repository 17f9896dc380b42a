#!/usr/bin/env bash
# Concurrent loopback echo, one round trip per connection: asyncio streams
# (one task per connection) beside blocking sockets with one thread per
# connection. Server and client run in two diduzad processes.
#   bench/asyncio_echo_bench.sh [path/to/diduzad] [counts...]
# Default counts: 1000 10000. The client's time runs from its first connect
# to its last echo; the memory is each process's peak resident set (VmHWM).
# Every connection is started at once in both versions (all tasks are
# created together; all threads are started together), so at 10,000 both
# overflow the 4096-entry listen backlog alike and some SYNs are resent.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dz="${1:-$root/build/diduzad}"
shift || true
counts="${*:-1000 10000}"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/common.py" <<'PY'
import os, time
N = int(os.environ['BENCH_N'])
PORTFILE = os.environ['BENCH_PORT']
def peak_kb():
    with open('/proc/self/status') as f:
        return [l.split()[1] for l in f if l.startswith('VmHWM')][0]
def publish(port):
    with open(PORTFILE + '.tmp', 'w') as f:
        f.write(str(port))
    os.rename(PORTFILE + '.tmp', PORTFILE)
def wait_port():
    while not os.path.exists(PORTFILE):
        time.sleep(0.005)
    return int(open(PORTFILE).read())
PY

cat > "$tmp/server_async.py" <<'PY'
import asyncio
async def main():
    served = 0
    finished = asyncio.Event()
    async def echo(reader, writer):
        nonlocal served
        writer.write(await reader.readexactly(4))
        await writer.drain()
        writer.close()
        served += 1
        if served == N:
            finished.set()
    server = await asyncio.start_server(echo, '127.0.0.1', 0, backlog=4096)
    publish(server.sockets[0].getsockname()[1])
    await finished.wait()
    server.close()
asyncio.run(main())
print('server_kb', peak_kb())
PY

cat > "$tmp/client_async.py" <<'PY'
import asyncio, time
port = wait_port()
async def one():
    reader, writer = await asyncio.open_connection('127.0.0.1', port)
    writer.write(b'ping')
    got = await reader.readexactly(4)
    writer.close()
    return got == b'ping'
async def main():
    t0 = time.perf_counter()
    ok = await asyncio.gather(*(one() for _ in range(N)))
    return time.perf_counter() - t0, sum(ok)
took, ok = asyncio.run(main())
assert ok == N, ok
print('client_s %.3f' % took)
print('client_kb', peak_kb())
PY

cat > "$tmp/server_threads.py" <<'PY'
import socket, threading
threading.stack_size(256 * 1024)
ls = socket.socket()
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(('127.0.0.1', 0))
ls.listen(4096)
publish(ls.getsockname()[1])
def echo(conn):
    data = b''
    while len(data) < 4:
        part = conn.recv(4 - len(data))
        if not part:
            break
        data += part
    conn.sendall(data)
    conn.close()
workers = []
for _ in range(N):
    conn, _ = ls.accept()
    t = threading.Thread(target=echo, args=(conn,))
    t.start()
    workers.append(t)
for t in workers:
    t.join()
print('server_kb', peak_kb())
PY

cat > "$tmp/client_threads.py" <<'PY'
import socket, threading, time
threading.stack_size(256 * 1024)
port = wait_port()
ok = []
def one():
    s = socket.create_connection(('127.0.0.1', port))
    s.sendall(b'ping')
    data = b''
    while len(data) < 4:
        part = s.recv(4 - len(data))
        if not part:
            break
        data += part
    s.close()
    ok.append(data == b'ping')
t0 = time.perf_counter()
threads = [threading.Thread(target=one) for _ in range(N)]
for t in threads:
    t.start()
for t in threads:
    t.join()
took = time.perf_counter() - t0
assert sum(ok) == N, sum(ok)
print('client_s %.3f' % took)
print('client_kb', peak_kb())
PY

for n in $counts; do
  for kind in async threads; do
    export BENCH_N="$n" BENCH_PORT="$tmp/port"
    rm -f "$tmp/port"
    cat "$tmp/common.py" "$tmp/server_$kind.py" | "$dz" > "$tmp/server.out" &
    spid=$!
    cat "$tmp/common.py" "$tmp/client_$kind.py" | "$dz" > "$tmp/client.out"
    wait "$spid"
    printf '%-8s n=%-6s %s %s\n' "$kind" "$n" \
      "$(tr '\n' ' ' < "$tmp/client.out")" "$(cat "$tmp/server.out")"
  done
done
