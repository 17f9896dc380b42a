# TaskGroup, timeout/timeout_at, to_thread, run/Runner.
import asyncio, threading

async def job(tag, delay, fail=None):
    await asyncio.sleep(delay)
    if fail is not None:
        raise fail
    return tag

async def groups():
    async with asyncio.TaskGroup() as tg:
        a = tg.create_task(job('a', 0.02))
        b = tg.create_task(job('b', 0.01), name='bee')
    print(a.result(), b.result(), b.get_name())

    # A failure cancels the siblings and the body; errors come as a group.
    cancelled = []
    async def victim():
        try:
            await asyncio.sleep(1)
        except asyncio.CancelledError:
            cancelled.append('victim')
            raise
    try:
        async with asyncio.TaskGroup() as tg:
            tg.create_task(victim())
            tg.create_task(job(None, 0, ValueError('one')))
            tg.create_task(job(None, 0, KeyError('two')))
            await asyncio.sleep(1)
            print('not reached')
    except ExceptionGroup as eg:
        print(type(eg).__name__, eg.message, sorted(type(e).__name__ for e in eg.exceptions))
        print(cancelled, asyncio.current_task().cancelling())

    # An error in the body itself joins the group after the children end.
    try:
        async with asyncio.TaskGroup() as tg:
            t = tg.create_task(job('x', 1))
            raise OSError('body')
    except* OSError as eg:
        print('body error', [str(e) for e in eg.exceptions], t.cancelled())

    # Using the group outside its block.
    tg = asyncio.TaskGroup()
    coro = job(1, 0)
    try:
        tg.create_task(coro)
    except RuntimeError as e:
        print(str(e).endswith('has not been entered'))
    async with tg:
        pass
    try:
        tg.create_task(job(1, 0))
    except RuntimeError as e:
        print(str(e).endswith('is finished'))
    try:
        async with tg:
            pass
    except RuntimeError as e:
        print(str(e).endswith('has already been entered'))

    # The block's task cancelled from outside: CancelledError passes on.
    async def wrapped():
        async with asyncio.TaskGroup() as tg:
            tg.create_task(job('c', 1))
            await asyncio.sleep(1)
    w = asyncio.create_task(wrapped())
    await asyncio.sleep(0.01)
    w.cancel()
    try:
        await w
    except asyncio.CancelledError:
        print('outer cancel passed on', w.cancelled())

async def deadlines():
    loop = asyncio.get_running_loop()
    try:
        async with asyncio.timeout(0.01) as cm:
            print(repr(cm).startswith('<Timeout [active] when='))
            await asyncio.sleep(1)
    except TimeoutError:
        print('timeout', cm.expired(), repr(cm), asyncio.current_task().cancelling())
    async with asyncio.timeout(None) as cm:
        print(cm.when())
        cm.reschedule(loop.time() + 1)
        await asyncio.sleep(0.01)
    print(cm.expired(), repr(cm))
    try:
        async with asyncio.timeout_at(loop.time() + 0.01) as cm:
            cm.reschedule(loop.time() + 0.02)
            await asyncio.sleep(1)
    except TimeoutError:
        print('timeout_at expired')
    try:
        async with asyncio.timeout(-1):
            await asyncio.sleep(0)
            print('not reached')
    except TimeoutError:
        print('past deadline')
    cm = asyncio.timeout(1)
    try:
        cm.reschedule(2)
    except RuntimeError as e:
        print(e)
    async with cm:
        pass
    try:
        cm.reschedule(2)
    except RuntimeError as e:
        print(e)
    # A timeout that does not fire leaves a swallowed cancellation alone.
    async with asyncio.timeout(1):
        await asyncio.sleep(0)
    print('no timeout')

async def threads():
    name = await asyncio.to_thread(lambda: threading.current_thread().name)
    print(name.startswith('asyncio_'), name != threading.current_thread().name)
    def add(a, b, *, c):
        return a + b + c
    print(await asyncio.to_thread(add, 1, 2, c=3))
    try:
        await asyncio.to_thread(int, 'x')
    except ValueError:
        print('ValueError from thread')

asyncio.run(groups())
asyncio.run(deadlines())
asyncio.run(threads())

# run() and Runner.
async def answer():
    return 42
print(asyncio.run(answer()))
try:
    asyncio.run(42)
except (TypeError, ValueError) as e:
    print('refused', type(e).__name__)
async def nested():
    c = answer()
    try:
        asyncio.run(c)
    except RuntimeError as e:
        print(e)
    c.close()
asyncio.run(nested())

left = []
async def leftover():
    try:
        await asyncio.sleep(10)
    except asyncio.CancelledError:
        left.append('cancelled at close')
        raise
async def spawn():
    asyncio.create_task(leftover())
    await asyncio.sleep(0)
asyncio.run(spawn())
print(left)

with asyncio.Runner(debug=True) as runner:
    loop = runner.get_loop()
    print(loop.get_debug(), runner.run(answer()), runner.run(answer()))
    print(asyncio.get_event_loop() is loop)
print(loop.is_closed())
unused = answer()
try:
    runner.run(unused)
except RuntimeError as e:
    print(e)
unused.close()
made = []
def factory():
    made.append(1)
    return asyncio.new_event_loop()
r = asyncio.Runner(loop_factory=factory)
print(r.run(answer()), made)
r.close()
r.close()
try:
    asyncio.get_event_loop()
except RuntimeError as e:
    print('no current loop')
