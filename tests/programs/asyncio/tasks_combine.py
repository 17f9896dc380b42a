# gather, wait, wait_for, as_completed, shield, sleep, run_coroutine_threadsafe.
import asyncio, threading, time

async def job(tag, delay, fail=False):
    await asyncio.sleep(delay)
    if fail:
        raise ValueError(tag)
    return tag

async def main():
    loop = asyncio.get_running_loop()
    # gather: argument order, duplicates, errors returned or raised.
    print(await asyncio.gather(job('a', 0.03), job('b', 0.01), job('c', 0)))
    t = asyncio.ensure_future(job('t', 0.01))
    print(await asyncio.gather(t, t, job('u', 0)))
    print(await asyncio.gather())
    res = await asyncio.gather(job('ok', 0), job('bad', 0.01, True), return_exceptions=True)
    print(res[0], type(res[1]).__name__, res[1])
    slow = asyncio.create_task(job('slow', 0.5))
    try:
        await asyncio.gather(job('bad', 0, True), slow)
    except ValueError as e:
        print('gather raised', e, slow.done())
    print(await slow)
    # Cancelling gather cancels the children; a cancelled child under
    # return_exceptions shows up as a CancelledError in the list.
    kids = [asyncio.create_task(job(i, 1)) for i in range(2)]
    g = asyncio.gather(*kids)
    await asyncio.sleep(0)
    g.cancel()
    try:
        await g
    except asyncio.CancelledError:
        print('gather cancelled', [k.cancelled() for k in kids])
    k1 = asyncio.create_task(job('k1', 1))
    k2 = asyncio.create_task(job('k2', 0.01))
    loop.call_soon(k1.cancel)
    out = await asyncio.gather(k1, k2, return_exceptions=True)
    print(type(out[0]).__name__, out[1])

    # wait: the three conditions on futures finished one at a time; a
    # timeout leaves the rest pending.
    ts = [loop.create_future() for _ in range(3)]
    loop.call_soon(ts[0].set_result, 'fast')
    done, pending = await asyncio.wait(ts, return_when=asyncio.FIRST_COMPLETED)
    print(sorted(x.result() for x in done), len(pending))
    loop.call_soon(ts[1].set_exception, ValueError('err'))
    done, pending = await asyncio.wait(ts, return_when=asyncio.FIRST_EXCEPTION)
    print(len(done), len(pending), type(ts[1].exception()).__name__)
    done, pending = await asyncio.wait(ts, timeout=0.01)
    print(len(done), len(pending), ts[2].done())
    loop.call_later(0.01, ts[2].set_result, 'slow')
    done, pending = await asyncio.wait(ts)
    print(len(done), len(pending))
    stray = job('x', 0)
    for bad in ([], [stray], ts[0]):
        try:
            await asyncio.wait(bad)
        except (ValueError, TypeError) as e:
            print(type(e).__name__)
    try:
        await asyncio.wait(ts, return_when='never')
    except ValueError:
        print('ValueError')
    stray.close()

    # wait_for: result in time, TimeoutError and cancellation of the inner task.
    print(await asyncio.wait_for(job('in time', 0.01), 10))
    print(await asyncio.wait_for(job('no limit', 0), None))
    inner = asyncio.create_task(job('inner', 1))
    try:
        await asyncio.wait_for(inner, 0.01)
    except TimeoutError as e:
        print('TimeoutError', inner.cancelled(), type(e.__cause__).__name__)
    inner = asyncio.create_task(job('zero', 1))
    try:
        await asyncio.wait_for(inner, 0)
    except TimeoutError:
        print('TimeoutError at 0', inner.cancelled())
    done_fut = loop.create_future()
    done_fut.set_result('ready')
    print(await asyncio.wait_for(done_fut, 0))

    # as_completed: plain iteration gives awaitables, async iteration the tasks.
    order = []
    for aw in asyncio.as_completed([job('3', 0.3), job('1', 0.1), job('2', 0.2)]):
        order.append(await aw)
    print(order)
    ts = [asyncio.create_task(job(n, d)) for n, d in (('q', 0.2), ('p', 0.1))]
    got = []
    async for done_task in asyncio.as_completed(ts):
        got.append((done_task in ts, done_task.result()))
    print(got)
    # All the awaitables taken at once and awaited together.
    print(await asyncio.gather(*asyncio.as_completed([job('y', 0.2), job('x', 0.1)])))
    try:
        for aw in asyncio.as_completed([job('late', 1)], timeout=0.01):
            await aw
    except TimeoutError:
        print('as_completed timed out')
    try:
        asyncio.as_completed(loop.create_future())
    except TypeError:
        print('TypeError')

    # shield: cancelling the outer await leaves the inner task running.
    inner = asyncio.create_task(job('shielded', 0.02))
    outer = asyncio.shield(inner)
    outer.cancel()
    try:
        await outer
    except asyncio.CancelledError:
        print('outer cancelled', inner.cancelled())
    print(await inner)
    print(await asyncio.shield(job('plain', 0)))

    # sleep: result passthrough, zero delay, NaN refused.
    t0 = loop.time()
    print(await asyncio.sleep(0.02, 'slept'), loop.time() - t0 >= 0.02)
    print(await asyncio.sleep(0), await asyncio.sleep(-1, 'neg'))
    try:
        await asyncio.sleep(float('nan'))
    except ValueError:
        print('ValueError NaN')

    # run_coroutine_threadsafe from another thread; errors and cancellation.
    box = []
    def worker():
        fut = asyncio.run_coroutine_threadsafe(job('threadsafe', 0.01), loop)
        box.append(fut.result(timeout=5))
        bad = asyncio.run_coroutine_threadsafe(job('x', 0, True), loop)
        try:
            bad.result(timeout=5)
        except ValueError as e:
            box.append(f'ValueError {e}')
        never = asyncio.run_coroutine_threadsafe(job('never', 5), loop)
        time.sleep(0.02)
        box.append(never.cancel())
        try:
            asyncio.run_coroutine_threadsafe(lambda: 1, loop)
        except TypeError:
            box.append('TypeError')
    th = threading.Thread(target=worker)
    th.start()
    while th.is_alive():
        await asyncio.sleep(0.01)
    print(box)

    # ensure_future with an awaitable object and a wrong loop.
    class Awaitable:
        def __await__(self):
            yield from asyncio.sleep(0).__await__()
            return 'custom'
    print(await asyncio.ensure_future(Awaitable()))
    other = asyncio.new_event_loop()
    try:
        asyncio.ensure_future(done_fut, loop=other)
    except ValueError:
        print('ValueError other loop')
    other.close()
    try:
        asyncio.ensure_future(1)
    except TypeError:
        print('TypeError')

asyncio.run(main())
