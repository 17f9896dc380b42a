# A waiter that is let through but cancelled before it runs passes its turn
# on; Barrier rounds, resets and late arrivals.
import asyncio

def state(obj):
    return repr(obj).split('[', 1)[1].rstrip(']>')

async def main():
    # Semaphore: the slot handed to a cancelled waiter goes to the next one.
    sem = asyncio.Semaphore(0)
    a = asyncio.create_task(sem.acquire())
    b = asyncio.create_task(sem.acquire())
    await asyncio.sleep(0)
    sem.release()
    a.cancel()
    await asyncio.sleep(0)
    await asyncio.sleep(0)
    print('semaphore', a.cancelled(), b.result(), sem.locked())
    sem.release()
    print('semaphore released', sem.locked(), state(sem))

    # Condition: a notified waiter cancelled before it runs notifies the
    # next one, and still holds the lock again when CancelledError arrives.
    cond = asyncio.Condition()
    seen = []
    async def waiter(tag):
        async with cond:
            try:
                await cond.wait()
            except asyncio.CancelledError:
                seen.append((tag, 'cancelled', cond.locked()))
                raise
            seen.append((tag, 'notified'))
    w1 = asyncio.create_task(waiter('w1'))
    w2 = asyncio.create_task(waiter('w2'))
    await asyncio.sleep(0)
    async with cond:
        cond.notify(1)
        w1.cancel()
    await asyncio.gather(w1, w2, return_exceptions=True)
    print('condition', seen, cond.locked())
    try:
        cond.notify_all()
    except RuntimeError as e:
        print('RuntimeError', e)

    # Barrier: a reset sends the waiting tasks BrokenBarrierError; the
    # barrier is filling again once they are out.
    barrier = asyncio.Barrier(2)
    t1 = asyncio.create_task(barrier.wait())
    await asyncio.sleep(0)
    print('barrier', state(barrier), barrier.n_waiting)
    await barrier.reset()
    print('after reset', state(barrier))
    try:
        await t1
    except asyncio.BrokenBarrierError:
        print('BrokenBarrierError', state(barrier))
    # A task arriving while the previous round is still leaving waits for
    # the next round and is numbered from 0 again.
    ts = [asyncio.create_task(barrier.wait()) for _ in range(3)]
    await asyncio.sleep(0)
    print('draining', state(barrier))
    await asyncio.sleep(0)
    print('next round', state(barrier))
    ts.append(asyncio.create_task(barrier.wait()))
    print('indexes', await asyncio.gather(*ts), state(barrier))

asyncio.run(main())
