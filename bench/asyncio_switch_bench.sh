#!/bin/sh
# Task switching: an asyncio.sleep(0) ping-pong of N switches between two
# tasks, beside two threads handing a token back and forth through
# queue.SimpleQueue (N handoffs).
#   bench/asyncio_switch_bench.sh [path/to/diduzad] [N]
# Default N: 1,000,000. Prints the time of each and the time per switch.
set -eu
exe="${1:-$(dirname "$0")/../build/diduzad}"
n="${2:-1000000}"
prog=$(mktemp); trap 'rm -f "$prog"' EXIT
cat > "$prog" <<PY
import asyncio, queue, threading, time
N = $n

async def ping_pong():
    async def side(count):
        for _ in range(count):
            await asyncio.sleep(0)
    t0 = time.perf_counter()
    await asyncio.gather(side(N // 2), side(N // 2))
    return time.perf_counter() - t0

def handoff():
    a, b = queue.SimpleQueue(), queue.SimpleQueue()
    def side(inbox, outbox, count):
        for _ in range(count):
            outbox.put(inbox.get())
    t0 = time.perf_counter()
    t1 = threading.Thread(target=side, args=(a, b, N // 2))
    t2 = threading.Thread(target=side, args=(b, a, N // 2))
    t1.start(); t2.start()
    a.put('token')
    t1.join(); t2.join()
    return time.perf_counter() - t0

took = asyncio.run(ping_pong())
print('asyncio sleep(0)      %8.3f s  %6.2f us/switch' % (took, took / N * 1e6))
took = handoff()
print('threads SimpleQueue   %8.3f s  %6.2f us/switch' % (took, took / N * 1e6))
PY
"$exe" < "$prog"
