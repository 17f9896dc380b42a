# Lock, Event, Condition, Semaphore, BoundedSemaphore, Barrier; the queues.
import asyncio

async def locks():
    lock = asyncio.Lock()
    order = []
    async def user(tag):
        async with lock:
            order.append(tag + '+')
            await asyncio.sleep(0.01)
            order.append(tag + '-')
    print(lock.locked(), '[unlocked]' in repr(lock))
    await asyncio.gather(user('a'), user('b'), user('c'))
    print(order)
    try:
        lock.release()
    except RuntimeError as e:
        print(e)
    # A cancelled waiter does not keep the lock from the next one.
    await lock.acquire()
    w1 = asyncio.create_task(lock.acquire())
    w2 = asyncio.create_task(lock.acquire())
    await asyncio.sleep(0)
    print('waiters:2' in repr(lock))
    w1.cancel()
    lock.release()
    await asyncio.sleep(0)
    print(w1.cancelled(), w2.done() and w2.result(), lock.locked())
    lock.release()

    ev = asyncio.Event()
    got = []
    async def waiter(i):
        got.append((i, await ev.wait()))
    ts = [asyncio.create_task(waiter(i)) for i in range(3)]
    await asyncio.sleep(0)
    print(ev.is_set(), got, '[unset, waiters:3]' in repr(ev))
    ev.set()
    await asyncio.gather(*ts)
    print(got, await ev.wait())
    ev.clear()
    print(ev.is_set())

    cond = asyncio.Condition()
    items = []
    async def consumer(tag):
        async with cond:
            await cond.wait_for(lambda: items)
            got.append((tag, items.pop()))
    got.clear()
    cs = [asyncio.create_task(consumer(t)) for t in 'xy']
    await asyncio.sleep(0)
    async with cond:
        items.append(1)
        cond.notify()
    await asyncio.sleep(0.01)
    print(got)
    async with cond:
        items.append(2)
        cond.notify_all()
    await asyncio.gather(*cs)
    print(got)
    for call in (cond.notify, cond.notify_all):
        try:
            call()
        except RuntimeError as e:
            print(e)
    try:
        await cond.wait()
    except RuntimeError as e:
        print(e)
    shared = asyncio.Lock()
    c2 = asyncio.Condition(shared)
    async with c2:
        print(shared.locked())

    sem = asyncio.Semaphore(2)
    active = []
    peak = []
    async def limited(i):
        async with sem:
            active.append(i)
            peak.append(len(active))
            await asyncio.sleep(0.01)
            active.remove(i)
    await asyncio.gather(*(limited(i) for i in range(5)))
    print(max(peak), sem.locked(), '[unlocked, value:2]' in repr(sem))
    sem.release()
    for _ in range(3):
        await sem.acquire()
    print(sem.locked())
    for v in (-1,):
        try:
            asyncio.Semaphore(v)
        except ValueError as e:
            print(e)
    bs = asyncio.BoundedSemaphore(1)
    await bs.acquire()
    print(bs.locked())
    bs.release()
    try:
        bs.release()
    except ValueError as e:
        print(e)
    zero = asyncio.Semaphore(0)
    print(zero.locked())

    barrier = asyncio.Barrier(3)
    print(barrier.parties, barrier.n_waiting, barrier.broken)
    async def party():
        return await barrier.wait()
    parts = [asyncio.create_task(party()) for _ in range(2)]
    await asyncio.sleep(0)
    print(barrier.n_waiting)
    idx = await barrier.wait()
    print(sorted([idx] + [await p for p in parts]))
    parts = [asyncio.create_task(party()) for _ in range(2)]
    await asyncio.sleep(0)
    await barrier.abort()
    for p in parts:
        try:
            await p
        except asyncio.BrokenBarrierError:
            print('BrokenBarrierError')
    print(barrier.broken)
    try:
        await barrier.wait()
    except asyncio.BrokenBarrierError:
        print('still broken')
    await barrier.reset()
    print(barrier.broken)
    try:
        asyncio.Barrier(0)
    except ValueError:
        print('ValueError')

async def queues():
    q = asyncio.Queue(maxsize=2)
    print(q.maxsize, q.qsize(), q.empty(), q.full())
    await q.put(1)
    q.put_nowait(2)
    print(q.full())
    try:
        q.put_nowait(3)
    except asyncio.QueueFull:
        print('QueueFull')
    blocked = asyncio.create_task(q.put(3))
    await asyncio.sleep(0)
    print(blocked.done(), await q.get(), q.get_nowait())
    await asyncio.sleep(0)
    print(blocked.done(), q.qsize(), q.get_nowait())
    try:
        q.get_nowait()
    except asyncio.QueueEmpty:
        print('QueueEmpty')
    getter = asyncio.create_task(q.get())
    await asyncio.sleep(0)
    await q.put('late')
    print(await getter)

    # join waits for task_done of every item.
    jq = asyncio.Queue()
    for i in range(3):
        jq.put_nowait(i)
    handled = []
    async def worker():
        while True:
            item = await jq.get()
            handled.append(item)
            jq.task_done()
    w = asyncio.create_task(worker())
    await jq.join()
    print(handled)
    w.cancel()
    try:
        jq.task_done()
    except ValueError as e:
        print(e)

    pq = asyncio.PriorityQueue()
    lq = asyncio.LifoQueue()
    for x in (3, 1, 2):
        pq.put_nowait(x)
        lq.put_nowait(x)
    print([pq.get_nowait() for _ in range(3)], [lq.get_nowait() for _ in range(3)])

    # shutdown: puts fail; gets drain what is left, then fail.
    sq = asyncio.Queue()
    sq.put_nowait('a')
    waiting_put = None
    sq2 = asyncio.Queue(1)
    sq2.put_nowait('x')
    waiting_put = asyncio.create_task(sq2.put('y'))
    empty_q = asyncio.Queue()
    waiting_get = asyncio.create_task(empty_q.get())
    await asyncio.sleep(0)
    sq.shutdown()
    sq2.shutdown()
    empty_q.shutdown()
    for call in (lambda: sq.put_nowait('b'),):
        try:
            call()
        except asyncio.QueueShutDown:
            print('QueueShutDown put')
    print(sq.get_nowait())
    try:
        await sq.get()
    except asyncio.QueueShutDown:
        print('QueueShutDown get')
    for t in (waiting_put, waiting_get):
        try:
            await t
        except asyncio.QueueShutDown:
            print('QueueShutDown waiter')
    iq = asyncio.Queue()
    for i in range(3):
        iq.put_nowait(i)
    iq.shutdown(immediate=True)
    print(iq.qsize())
    await asyncio.wait_for(iq.join(), 1)
    try:
        iq.get_nowait()
    except asyncio.QueueShutDown:
        print('QueueShutDown immediate')

asyncio.run(locks())
asyncio.run(queues())

# A lock used from two loops is refused.
lock = asyncio.Lock()
async def hold():
    await lock.acquire()
    t = asyncio.create_task(lock.acquire())
    await asyncio.sleep(0)
    t.cancel()
asyncio.run(hold())
async def other():
    await lock.acquire()
try:
    asyncio.run(other())
except RuntimeError as e:
    print('bound to a different event loop' in str(e))
