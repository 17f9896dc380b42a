# Event loop: callback order, timers, stop/run_forever, threadsafe calls,
# closing, run_until_complete and the errors of misuse.
import asyncio, threading, time

loop = asyncio.new_event_loop()
print(type(loop).__name__, isinstance(loop, asyncio.AbstractEventLoop),
      loop.is_running(), loop.is_closed(), loop.get_debug())
out = []
t0 = loop.time()
h = loop.call_later(0.01, out.append, 'cancelled')
h.cancel()
def arm():
    # Armed from the first pass, so the callback that pass queues runs
    # before any of these falls due, however slowly the machine runs; armed
    # in the order they fall due, so time passing between two of these
    # calls cannot swap them.
    loop.call_later(0.02, out.append, 'later')
    loop.call_at(loop.time() + 0.03, out.append, 'at')
    loop.call_later(0.06, out.append, 'late')
    loop.call_later(0.1, loop.stop)
loop.call_soon(arm)
loop.call_soon(out.append, 'soon1')
loop.call_soon(lambda: loop.call_soon(out.append, 'nested'))
loop.call_soon(out.append, 'soon2')
print(type(h).__name__, h.cancelled(), isinstance(h, asyncio.Handle), h.when() > t0)
loop.run_forever()
print(out, loop.time() - t0 >= 0.1)

# stop() before run_forever: one pass over what is ready, then return.
out.clear()
loop.call_soon(out.append, 1)
loop.stop()
loop.call_soon(out.append, 2)
loop.run_forever()
print(out)
loop.run_forever.__self__.call_soon(loop.stop)
loop.run_forever()
print(out)

# A thread wakes the sleeping loop with call_soon_threadsafe.
def other():
    time.sleep(0.05)
    loop.call_soon_threadsafe(out.append, 'from thread')
    loop.call_soon_threadsafe(loop.stop)
th = threading.Thread(target=other)
th.start()
loop.run_forever()
th.join()
print(out[-1])

# Wake-ups from a thread while the loop is not running, far more than a
# pipe holds: none blocks the thread or loses its callback.
ran = []
def many():
    for i in range(70000):
        loop.call_soon_threadsafe(ran.append, i)
th = threading.Thread(target=many)
th.start()
th.join()
loop.call_soon(loop.stop)
loop.run_forever()
print(len(ran), ran[-1])

# run_until_complete with a coroutine, a future, and a loop stopped early.
async def double(x):
    await asyncio.sleep(0.01)
    return 2 * x
print(loop.run_until_complete(double(21)))
fut = loop.create_future()
loop.call_soon(fut.set_result, 'fut')
print(loop.run_until_complete(fut))
fut = loop.create_future()
loop.call_soon(loop.stop)
try:
    loop.run_until_complete(fut)
except RuntimeError as e:
    print(e)

# Misuse while running.
async def misuse():
    for call in (loop.run_forever, lambda: loop.run_until_complete(fut), loop.close):
        try:
            call()
        except RuntimeError as e:
            print(e)
    other_loop = asyncio.new_event_loop()
    try:
        other_loop.run_forever()
    except RuntimeError as e:
        print(e)
    other_loop.close()
    print(asyncio.get_running_loop() is loop, loop.is_running())
loop.run_until_complete(misuse())

for bad in (lambda: loop.call_later(None, print), lambda: loop.call_at(None, print)):
    try:
        bad()
    except TypeError:
        print('TypeError')

pending_coro = double(1)
loop.close()
loop.close()
print(loop.is_closed())
for call in (lambda: loop.call_soon(print), lambda: loop.call_later(1, print),
             lambda: loop.call_soon_threadsafe(print), loop.run_forever,
             lambda: loop.create_task(pending_coro)):
    try:
        call()
    except RuntimeError as e:
        print(e)

pending_coro.close()

# The running loop of a thread.
try:
    asyncio.get_running_loop()
except RuntimeError as e:
    print(e)
