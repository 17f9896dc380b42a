# asyncio.Future: states, errors, callback order and contexts, awaiting,
# repr words, the never-retrieved report, wrap_future.
import asyncio, concurrent.futures, threading

loop = asyncio.new_event_loop()
asyncio.set_event_loop(loop)
reports = []
loop.set_exception_handler(lambda lp, ctx: reports.append(ctx))

f = loop.create_future()
print(f.done(), f.cancelled(), f.get_loop() is loop, asyncio.isfuture(f), asyncio.isfuture(1))
print(repr(f))
for call in (f.result, f.exception):
    try:
        call()
    except asyncio.InvalidStateError as e:
        print('InvalidStateError', e)

order = []
def cb(tag):
    return lambda fut: order.append((tag, fut.result()))
first, second, gone = cb('a'), cb('b'), cb('gone')
f.add_done_callback(first)
f.add_done_callback(gone)
f.add_done_callback(second)
f.add_done_callback(gone)
print(f.remove_done_callback(gone), f.remove_done_callback(gone))
f.set_result(7)
print(order, f.done(), f.result(), f.exception())
loop.run_until_complete(asyncio.sleep(0))
print(order)
print(repr(f))
for call in (lambda: f.set_result(1), lambda: f.set_exception(ValueError()), ):
    try:
        call()
    except asyncio.InvalidStateError:
        print('InvalidStateError')
print(f.cancel())

# Exceptions: classes are instantiated, StopIteration and non-exceptions refused.
g = loop.create_future()
g.set_exception(ValueError)
print(type(g.exception()).__name__, repr(g))
try:
    g.result()
except ValueError:
    print('ValueError raised')
for bad in (StopIteration(), 'text'):
    h = loop.create_future()
    try:
        h.set_exception(bad)
    except TypeError:
        print('TypeError', h.done())
    else:
        print(type(h.exception()).__name__)

# Cancellation with and without a message.
c = loop.create_future()
print(c.cancel('why'), c.cancel(), c.cancelled(), c.done(), repr(c))
try:
    c.result()
except asyncio.CancelledError as e:
    print('CancelledError', e.args)
d = loop.create_future()
d.cancel()
try:
    d.exception()
except asyncio.CancelledError as e:
    print('CancelledError', e.args)
print(issubclass(asyncio.CancelledError, BaseException), issubclass(asyncio.CancelledError, Exception))

# Awaiting: a coroutine waits for a future set later; a done future's
# callbacks still go through the loop.
async def waiter(fut):
    return await fut
w = loop.create_future()
loop.call_later(0.01, w.set_result, 'woken')
print(loop.run_until_complete(waiter(w)))
late = []
w.add_done_callback(lambda fut: late.append('late'))
print(late)
loop.run_until_complete(asyncio.sleep(0))
print(late)

# A future whose exception nobody looked at is reported when it is freed.
lost = loop.create_future()
lost.set_exception(KeyError('lost'))
del lost
import gc; gc.collect()
print([(r['message'], type(r['exception']).__name__) for r in reports])
seen = loop.create_future()
seen.set_exception(KeyError('seen'))
seen.exception()
del seen
gc.collect()
print(len(reports))

# wrap_future: a concurrent future completed by a thread.
async def from_thread():
    cf = concurrent.futures.Future()
    wrapped = asyncio.wrap_future(cf)
    print(asyncio.isfuture(wrapped), asyncio.wrap_future(wrapped) is wrapped)
    threading.Thread(target=lambda: (cf.set_running_or_notify_cancel(), cf.set_result('cf'))).start()
    print(await wrapped)
    cf2 = concurrent.futures.Future()
    wrapped2 = asyncio.wrap_future(cf2)
    wrapped2.cancel()
    await asyncio.sleep(0)
    print(cf2.cancelled())
    try:
        asyncio.wrap_future(42)
    except TypeError:
        print('TypeError')
loop.run_until_complete(from_thread())
loop.close()
