# What the loop's entry points refuse, and which error wins when several
# things are wrong at once: a closed loop first, then a loop already
# running (this one, then another in this thread), then -- in debug mode
# only -- a call from a thread other than the loop's, then a callback that
# is a coroutine or not callable at all.
import asyncio, signal, threading

async def coro_fn():
    pass

def attempt(call):
    try:
        result = call()
    except (RuntimeError, TypeError, ValueError) as e:
        return f'{type(e).__name__}: {e}'
    if isinstance(result, asyncio.Handle):
        result.cancel()
    return 'accepted'

loop = asyncio.new_event_loop()
entries = {
    'call_soon': lambda cb: loop.call_soon(cb),
    'call_later': lambda cb: loop.call_later(10, cb),
    'call_at': lambda cb: loop.call_at(loop.time() + 10, cb),
    'call_soon_threadsafe': lambda cb: loop.call_soon_threadsafe(cb),
    'run_in_executor': lambda cb: loop.run_in_executor(None, cb),
}

# Out of debug mode the callbacks are taken as given.
for name in ('call_soon', 'call_at', 'call_soon_threadsafe'):
    print(name, attempt(lambda: entries[name](coro_fn)))

# Debug mode checks each callback; call_later reports as call_at.
loop.set_debug(True)
coro = coro_fn()
for name, enter in entries.items():
    print(name, [attempt(lambda: enter(cb)) for cb in (coro_fn, coro, 42)])
coro.close()

# From a foreign thread while the loop runs: the thread check comes before
# the callback check, and call_soon_threadsafe() has no thread check.
# Out of debug mode nothing is checked. The loop's own thread waits inside a
# callback meanwhile, so the loop is running but touches none of its queues
# while the foreign thread uses the methods that are not thread-safe.
seen = []
foreign_done = threading.Event()
def foreign():
    for debug in (True, False):
        loop.set_debug(debug)
        for name in ('call_soon', 'call_at', 'call_soon_threadsafe'):
            seen.append((debug, name, attempt(lambda: entries[name](coro_fn))))
    loop.set_debug(True)
    loop.call_soon_threadsafe(loop.stop)
    foreign_done.set()
def hold_the_loop():
    threading.Thread(target=foreign).start()
    foreign_done.wait()
loop.call_soon(hold_the_loop)
loop.run_forever()
for line in seen:
    print(*line)

# A loop that is running refuses to run again; a coroutine handed to it is
# not turned into a task first.
async def inside():
    other = asyncio.new_event_loop()
    fresh = coro_fn()
    before = len(asyncio.all_tasks())
    print(attempt(loop.run_forever), '|',
          attempt(lambda: loop.run_until_complete(fresh)), '|',
          len(asyncio.all_tasks()) - before)
    print(attempt(other.run_forever))
    other.close()
    # Closed wins over "another loop is running".
    print(attempt(other.run_forever))
    fresh.close()
loop.run_until_complete(inside())

# Closed wins over everything, debug checks included.
loop.close()
coro = coro_fn()
for name, enter in entries.items():
    print(name, attempt(lambda: enter(coro_fn)))
print(attempt(lambda: loop.create_task(coro)), '|', attempt(loop.run_forever), '|',
      attempt(lambda: loop.run_until_complete(coro)), '|',
      attempt(lambda: loop.add_signal_handler(-1, coro_fn)))
coro.close()
