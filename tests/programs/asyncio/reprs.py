# The texts a program sees: future and task reprs (the callback summary,
# the task's states and what it waits for), handles of partials, queues,
# task groups, timeouts and the synchronisation primitives.
import asyncio, functools, re

def short(text):
    # Addresses and library paths vary; the rest of the text does not.
    text = re.sub(r'0x[0-9a-f]+', 'ADDR', text)
    return re.sub(r'at /\S+/asyncio/(\w+\.py):\d+', r'at \1:N', text)

def first(fut): pass
def second(fut): pass

async def main():
    loop = asyncio.get_running_loop()
    f = loop.create_future()
    f.add_done_callback(first)
    print(repr(f))
    f.add_done_callback(second)
    print(repr(f))
    f.add_done_callback(functools.partial(first))
    f.add_done_callback(second)
    f.add_done_callback(first)
    print(repr(f))
    f.set_result(list(range(20)))
    print(repr(f))
    g = loop.create_future()
    g.set_exception(KeyError('k'))
    print(repr(g))
    g.exception()

    # A task through its states; wait_for names the future it waits on.
    waited = loop.create_future()
    async def waiter():
        await waited
    t = asyncio.create_task(waiter(), name='w')
    print(short(repr(t)))
    await asyncio.sleep(0)
    print(short(repr(t)).split(" wait_for=")[0], "wait_for=<Future pending cb=[" in repr(t))
    t.cancel()
    print(short(repr(t)))
    await asyncio.sleep(0)
    print(short(repr(t)))

    # Handles of partials show both argument lists.
    h = loop.call_soon(functools.partial(print, 'a', sep='-'), 'b')
    print(h)
    h.cancel()
    print(h)
    th = loop.call_at(12.5, print)
    th.cancel()
    print(th)

    q = asyncio.Queue(2)
    q.put_nowait('x')
    print(str(q), short(repr(q)))
    q.get_nowait()
    q.task_done()
    getter = asyncio.create_task(q.get())
    await asyncio.sleep(0)
    print(str(q))
    q.shutdown()
    print(str(q))
    try:
        await getter
    except asyncio.QueueShutDown:
        pass
    print(str(asyncio.LifoQueue()), str(asyncio.PriorityQueue(3)))

    tg = asyncio.TaskGroup()
    print(repr(tg))
    async with tg:
        tg.create_task(asyncio.sleep(0))
        print(repr(tg))
    print(repr(tg))

    cm = asyncio.timeout_at(1234.56789)
    print(repr(cm))
    async with cm:
        print(repr(cm))
        cm.reschedule(None)
        print(repr(cm))
    print(repr(cm))

    lock = asyncio.Lock()
    await lock.acquire()
    blocked = asyncio.create_task(lock.acquire())
    await asyncio.sleep(0)
    sem = asyncio.BoundedSemaphore(2)
    ev = asyncio.Event()
    ev.set()
    cond = asyncio.Condition()
    barrier = asyncio.Barrier(2)
    for obj in (lock, sem, ev, cond, barrier):
        print(short(repr(obj)))
    lock.release()
    await blocked
    await barrier.abort()
    print(short(repr(barrier)))

asyncio.run(main())
