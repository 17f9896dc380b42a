# How the pieces act together: timers due at one instant, reports logged by
# the default handler, timeouts nested and racing other cancellations,
# gather and the primitives passing on a wake-up that a cancelled waiter
# cannot use, TaskGroup refusals, and Runner with plain awaitables.
import asyncio, gc, io, logging

stream = io.StringIO()
log = logging.getLogger('asyncio')
log.addHandler(logging.StreamHandler(stream))
log.propagate = False

def logged():
    text = stream.getvalue()
    stream.seek(0)
    stream.truncate()
    return text.splitlines()

# Timers due at the same time run in the order they were made, after the
# callbacks already ready; a callback scheduled by a timer waits a turn.
loop = asyncio.new_event_loop()
out = []
due = loop.time() + 0.01
for i in range(4):
    loop.call_at(due, out.append, i)
finished = loop.create_future()
def from_timer():
    out.append("from timer")
    finished.set_result(None)
loop.call_at(due, lambda: loop.call_soon(from_timer))
loop.call_at(due, out.append, "last timer")
loop.call_soon(out.append, "soon")
loop.run_until_complete(finished)
print(out)

# Never-retrieved task exceptions and destroyed pending tasks are logged.
async def boom():
    raise ValueError('lost')
task = loop.create_task(boom())
loop.run_until_complete(asyncio.sleep(0.01))
del task
gc.collect()
lines = logged()
print(lines[0], [l for l in lines if l.startswith('ValueError')])
async def forever():
    await asyncio.sleep(10)
pending = loop.create_task(forever())
loop.run_until_complete(asyncio.sleep(0))
loop.close()
del pending
gc.collect()
print(logged()[:1])

async def timeouts():
    # An error raised after the deadline keeps the TimeoutError in its
    # context chain, just above the CancelledError.
    try:
        async with asyncio.timeout(0.01):
            try:
                await asyncio.sleep(1)
            finally:
                raise KeyError('cleanup')
    except KeyError as e:
        print(type(e.__context__).__name__, type(e.__context__.__context__).__name__)
    # The inner deadline fires; the outer one is untouched.
    async with asyncio.timeout(5) as outer:
        try:
            async with asyncio.timeout(0.01) as inner:
                await asyncio.sleep(1)
        except TimeoutError:
            print('inner', inner.expired(), outer.expired(), asyncio.current_task().cancelling())

# A cancel from outside arriving with the deadline stays a CancelledError.
async def raced():
    me = asyncio.current_task()
    try:
        async with asyncio.timeout(0):
            me.cancel()
            await asyncio.sleep(1)
    except asyncio.CancelledError:
        print('CancelledError', me.cancelling())

async def handoffs():
    # gather cancelled while its child refuses: the await still raises.
    async def refuses():
        try:
            await asyncio.sleep(1)
        except asyncio.CancelledError:
            return 'refused'
    child = asyncio.create_task(refuses())
    await asyncio.sleep(0)
    gathered = asyncio.gather(child)
    print(gathered.cancel())
    try:
        await gathered
    except asyncio.CancelledError:
        print('gather raised CancelledError', child.result())

    # A semaphore slot handed to a waiter cancelled before it ran goes on.
    sem = asyncio.Semaphore(0)
    got = []
    async def take(tag):
        await sem.acquire()
        got.append(tag)
    a, b = asyncio.create_task(take('a')), asyncio.create_task(take('b'))
    await asyncio.sleep(0)
    sem.release()
    a.cancel()
    await asyncio.sleep(0.01)
    print(got, a.cancelled(), sem.locked())

    # The same for a notify() that reached a cancelled waiter.
    cond = asyncio.Condition()
    woke = []
    async def wait(tag):
        async with cond:
            await cond.wait()
            woke.append(tag)
    ws = [asyncio.create_task(wait(i)) for i in range(2)]
    await asyncio.sleep(0)
    async with cond:
        cond.notify(1)
        ws[0].cancel()
    await asyncio.sleep(0.01)
    print(woke, ws[0].cancelled(), cond.locked())
    ws[1].cancel()

    # A queue item offered to a getter cancelled before it ran goes on.
    q = asyncio.Queue()
    g1, g2 = asyncio.create_task(q.get()), asyncio.create_task(q.get())
    await asyncio.sleep(0)
    q.put_nowait('item')
    g1.cancel()
    print(await g2, g1.cancelled())

async def group_refusals():
    try:
        async with asyncio.TaskGroup() as tg:
            async def fail():
                raise ValueError('x')
            tg.create_task(fail())
            try:
                await asyncio.sleep(1)
            except asyncio.CancelledError:
                late = asyncio.sleep(0)
                try:
                    tg.create_task(late)
                except RuntimeError as e:
                    print(str(e).endswith('is shutting down'), late.cr_frame is None)
                raise
    except* ValueError as eg:
        print('group', [str(e) for e in eg.exceptions], asyncio.current_task().cancelling())

asyncio.run(timeouts())
asyncio.run(raced())
asyncio.run(handoffs())
asyncio.run(group_refusals())

# Runner.run takes any awaitable; errors of tasks cancelled at the end are
# reported, not raised.
class Custom:
    def __await__(self):
        yield from asyncio.sleep(0).__await__()
        return 'awaited'
print(asyncio.run(Custom()))
async def noisy():
    try:
        await asyncio.sleep(10)
    except asyncio.CancelledError:
        raise OSError('while cancelling')
async def leave_noisy():
    asyncio.create_task(noisy())
    await asyncio.sleep(0)
asyncio.run(leave_noisy())
lines = logged()
print(lines[0], [l for l in lines if l.startswith('OSError')])

# A task that raised KeyboardInterrupt leaves no stop behind: the next
# run_until_complete() on the same loop runs to its end.
loop = asyncio.new_event_loop()
async def interrupt():
    raise KeyboardInterrupt
try:
    loop.run_until_complete(interrupt())
except KeyboardInterrupt:
    print('KeyboardInterrupt')
async def two_turns():
    await asyncio.sleep(0)
    await asyncio.sleep(0)
    return 'next run finished'
print(loop.run_until_complete(two_turns()))
loop.close()
