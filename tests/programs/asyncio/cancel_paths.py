# Cancellation on the less travelled paths: a Barrier waiter leaving its
# round, a reader of as_completed() giving up, and a run_coroutine_threadsafe()
# future cancelled before its loop started the task.
import asyncio
import concurrent.futures as cf

def state(obj):
    return repr(obj).split('[', 1)[1].rstrip(']>')

async def barrier_paths():
    barrier = asyncio.Barrier(3)
    t1 = asyncio.create_task(barrier.wait())
    t2 = asyncio.create_task(barrier.wait())
    await asyncio.sleep(0)
    print('two waiting', state(barrier))
    # A cancelled waiter no longer counts: the round needs two more tasks.
    t1.cancel()
    await asyncio.gather(t1, return_exceptions=True)
    print('after cancel', barrier.n_waiting, t1.cancelled())
    t3 = asyncio.create_task(barrier.wait())
    await asyncio.sleep(0)
    print('not yet', state(barrier))
    t4 = asyncio.create_task(barrier.wait())
    results = await asyncio.gather(t2, t3, t4)
    print('passed', len(results), max(results) < 3, state(barrier))

    # Aborted with tasks waiting, then reset before they ran: they still get
    # BrokenBarrierError, and the barrier takes arrivals again afterwards.
    ws = [asyncio.create_task(barrier.wait()) for _ in range(2)]
    await asyncio.sleep(0)
    await barrier.abort()
    print('aborted', barrier.broken, barrier.n_waiting)
    await barrier.reset()
    outcomes = await asyncio.gather(*ws, return_exceptions=True)
    print('waiters got', [type(o).__name__ for o in outcomes])
    print('after reset', barrier.broken, state(barrier))
    ws = [asyncio.create_task(barrier.wait()) for _ in range(3)]
    print('full round', sorted(await asyncio.gather(*ws)))

async def as_completed_reader_gives_up():
    loop = asyncio.get_running_loop()
    first, second = loop.create_future(), loop.create_future()
    it = asyncio.as_completed([first, second])
    reader_a, reader_b = next(it), next(it)
    ta = asyncio.create_task(reader_a)
    await asyncio.sleep(0)
    ta.cancel()
    await asyncio.gather(ta, return_exceptions=True)
    # The future finishing now goes to the reader that is still there.
    first.set_result('one')
    print('reader b', await reader_b, ta.cancelled())
    print('no more turns', next(it, 'exhausted'))

asyncio.run(barrier_paths())
asyncio.run(as_completed_reader_gives_up())

loop = asyncio.new_event_loop()
ran = []

async def body():
    ran.append('ran')

handle = asyncio.run_coroutine_threadsafe(body(), loop)
print('cancel', handle.cancel(), handle.cancelled())
loop.run_until_complete(asyncio.sleep(0))
loop.run_until_complete(asyncio.sleep(0))
print('coroutine ran', ran, [t for t in asyncio.all_tasks(loop) if not t.done()])
done, pending = cf.wait([handle], timeout=0)
print('wait sees it done', handle in done, pending)
loop.close()
