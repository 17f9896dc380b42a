# Policies and the current loop, coroutine checks, Handle reprs, the
# abstract interfaces, task stacks.
import asyncio, warnings, io, threading, types, inspect

with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter('always')
    policy = asyncio.get_event_loop_policy()
    asyncio.set_event_loop_policy(None)
    asyncio.iscoroutinefunction(print)
print([w.category.__name__ for w in caught])
print(isinstance(policy, asyncio.events._AbstractEventLoopPolicy))

try:
    asyncio.get_event_loop()
except RuntimeError as e:
    print(e)
loop = asyncio.new_event_loop()
asyncio.set_event_loop(loop)
print(asyncio.get_event_loop() is loop)
for bad in (1, 'loop'):
    try:
        asyncio.set_event_loop(bad)
    except TypeError as e:
        print(e)
# Each thread has its own current loop.
seen = []
th = threading.Thread(target=lambda: seen.append(asyncio.events._get_running_loop()))
th.start(); th.join()
print(seen)
asyncio.set_event_loop(None)
loop.close()

# Coroutine checks.
async def native():
    pass
@types.coroutine
def generator_based():
    yield
c = native()
print(asyncio.iscoroutine(c), asyncio.iscoroutine(native), asyncio.iscoroutine(generator_based()))
c.close()
# asyncio.iscoroutinefunction() still answers, but each call is deprecated;
# looking the name up is not, and the loop's own checks of callbacks (debug
# mode, signal handlers) never call it.
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter('always')
    check = asyncio.iscoroutinefunction
    print('looked up', len(caught), check is asyncio.coroutines.iscoroutinefunction)
    print(check(native), check(print), inspect.iscoroutinefunction(native))
    print([(w.category.__name__, 'inspect.iscoroutinefunction()' in str(w.message),
            w.filename == native.__code__.co_filename) for w in caught])
    del caught[:]
    probe = asyncio.new_event_loop()
    probe.set_debug(True)
    for call in (lambda: probe.call_soon(native), lambda: probe.call_later(1, native),
                 lambda: probe.add_signal_handler(2, native)):
        try:
            call()
        except TypeError as e:
            print(e)
    probe.call_soon(print).cancel()
    probe.close()
    print('loop checks warned', len(caught))

# Handle reprs and cancellation.
loop = asyncio.new_event_loop()
def cb(a, b):
    pass
h = loop.call_soon(cb, 1, 'x')
print(repr(h))
h.cancel()
print(repr(h), h.cancelled())
th = loop.call_at(123.5, cb, 2, 3)
print(repr(th), th.when())
print(sorted([loop.call_at(5, cb, 0, 0), loop.call_at(3, cb, 0, 0)])[0].when())
ctx_handle = loop.call_soon(print)
print(ctx_handle.get_context() is not None)
loop.close()

# The abstract classes only name the interface.
for call in (lambda: asyncio.AbstractEventLoop().run_forever(),
             lambda: asyncio.AbstractEventLoop().call_soon(print),
             lambda: asyncio.BaseTransport().close(),
             lambda: asyncio.WriteTransport().write(b'')):
    try:
        call()
    except NotImplementedError:
        print('NotImplementedError')
print(asyncio.Protocol().data_received(b'x'), asyncio.BaseTransport({'k': 1}).get_extra_info('k'))

# Stacks of a suspended and of a failed task.
async def deepest():
    await asyncio.sleep(1)
async def middle():
    await deepest()
async def failing():
    raise LookupError('gone')
async def main():
    t = asyncio.create_task(middle(), name='stacky')
    await asyncio.sleep(0)
    frames = t.get_stack()
    print([f.f_code.co_name for f in frames], len(t.get_stack(limit=1)))
    out = io.StringIO()
    t.print_stack(file=out)
    text = out.getvalue().splitlines()
    print(text[0].startswith('Stack for <Task pending name='), 'in middle' in out.getvalue())
    t.cancel()
    f = asyncio.create_task(failing())
    await asyncio.sleep(0)
    out = io.StringIO()
    f.print_stack(file=out)
    text = out.getvalue().splitlines()
    print(text[0].startswith('Traceback for <Task finished'), text[-1])
    f.exception()
asyncio.run(main())

# The deprecation texts name the deprecated object in quotes.
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter('always')
    asyncio.iscoroutinefunction(print)
    asyncio.AbstractEventLoopPolicy
    for w in caught:
        print(w.message)
