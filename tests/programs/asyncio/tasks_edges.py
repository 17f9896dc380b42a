# Edge paths of as_completed, gather cancellation, wait_for(0) and sleep.
import asyncio

async def job(tag, delay):
    await asyncio.sleep(delay)
    return tag

async def turns(tag, n):
    for _ in range(n):
        await asyncio.sleep(0)
    return tag

async def stubborn(log):
    # Swallows its cancellation and finishes normally.
    try:
        await asyncio.sleep(1)
    except asyncio.CancelledError:
        log.append('swallowed')
    return 'kept going'

async def main():
    loop = asyncio.get_running_loop()
    # as_completed: what finished before the timeout is still served, in
    # finishing order; only the rest raise TimeoutError.
    # The quick ones finish after a few loop turns, not after a wall-clock
    # delay, so a loaded machine cannot push them past the deadline.
    got = []
    order = asyncio.as_completed([job('slow', 60), turns('b', 3), turns('a', 1)],
                                 timeout=0.5)
    await asyncio.sleep(0.6)
    for aw in order:
        try:
            got.append(await aw)
        except TimeoutError:
            got.append('timeout')
    print(got)

    # gather ends cancelled once a child accepted the cancellation, even
    # when that child swallows it.
    log = []
    kid = asyncio.create_task(stubborn(log))
    g = asyncio.gather(kid, job('quick', 0))
    await asyncio.sleep(0.01)
    print('cancel accepted', g.cancel())
    try:
        await g
    except asyncio.CancelledError:
        print('gather cancelled', log, kid.result())
    # Cancelling after every child finished does nothing.
    g = asyncio.gather(job('done', 0))
    await g
    print('cancel after done', g.cancel(), g.result())
    # Without return_exceptions a cancelled child ends gather with
    # CancelledError while the others run on.
    a = asyncio.create_task(job('a', 0.5))
    b = asyncio.create_task(job('b', 1))
    g = asyncio.gather(a, b)
    loop.call_soon(b.cancel)
    try:
        await g
    except asyncio.CancelledError:
        print('child cancelled', g.cancelled(), a.done(), await a)

    # wait_for with no time: a coroutine never starts; an already failed
    # future gives its exception.
    ran = []
    async def body():
        ran.append(1)
    try:
        await asyncio.wait_for(body(), 0)
    except TimeoutError as e:
        print('zero timeout', ran, type(e.__cause__).__name__)
    failed = loop.create_future()
    failed.set_exception(KeyError('k'))
    try:
        await asyncio.wait_for(failed, -1)
    except KeyError as e:
        print('KeyError', e)
    # A pending future given no time is cancelled.
    pending = loop.create_future()
    try:
        await asyncio.wait_for(pending, 0)
    except TimeoutError:
        print('pending future', pending.cancelled())

    # sleep(0) gives one turn: a callback queued before it runs first.
    order = []
    loop.call_soon(order.append, 'callback')
    await asyncio.sleep(0)
    order.append('after sleep')
    print(order)
    # A cancelled sleep raises CancelledError in the sleeper.
    t = asyncio.create_task(asyncio.sleep(10))
    await asyncio.sleep(0)
    t.cancel()
    try:
        await t
    except asyncio.CancelledError:
        print('sleep cancelled', t.cancelled())

asyncio.run(main())

async def arrivals():
    loop = asyncio.get_running_loop()
    # as_completed: an argument given twice is served once; what finished
    # before the deadline is served, the rest raise TimeoutError, and the
    # iterator is used up after that.
    ready, never = loop.create_future(), loop.create_future()
    ready.set_result('ready')
    got = []
    it = asyncio.as_completed([ready, never, ready], timeout=0)
    try:
        async for fut in it:
            got.append(fut is ready)
    except TimeoutError:
        got.append('timeout')
    never.set_result('late')
    try:
        await anext(it)
    except StopAsyncIteration:
        got.append('exhausted')
    print(got)
    # A caller cancelled while waiting leaves the arrival to the next one.
    first, second = loop.create_future(), loop.create_future()
    a, b = asyncio.as_completed([first, second])
    ta, tb = asyncio.create_task(a), asyncio.create_task(b)
    await asyncio.sleep(0)
    ta.cancel()
    first.set_result('one')
    print(await tb, ta.cancelled())
    second.set_result('two')
    # A reader is served when it is awaited, not when it was handed out.
    first, second = loop.create_future(), loop.create_future()
    a, b = asyncio.as_completed([first, second])
    first.set_result('one')
    print(await b)
    second.set_result('two')
    print(await a)
    # An input that finishes after the deadline is not handed out: its
    # reader still gets TimeoutError.
    early, late = loop.create_future(), loop.create_future()
    first, second = asyncio.as_completed([early, late], timeout=0)
    for reader, finish in ((first, None), (second, late)):
        if finish is not None:
            finish.set_result('late')
            await asyncio.sleep(0)
        try:
            print(await reader)
        except TimeoutError:
            print('reader timed out')
    # Inputs all in before the deadline: no reader times out.
    print([await aw for aw in asyncio.as_completed([job('p', 0), job('q', 0)], timeout=60)])

    # gather: an argument given twice fills both places with its outcome,
    # an exception included.
    async def raises():
        raise KeyError('k')
    bad = asyncio.create_task(raises())
    out = await asyncio.gather(bad, job('ok', 0), bad, return_exceptions=True)
    print(out[0] is out[2], repr(out[0]), out[1])

    # gather: cancel(msg) reaches the awaiter with its message, also under
    # return_exceptions.
    for keep in (False, True):
        kids = [asyncio.create_task(job(i, 10)) for i in range(2)]
        g = asyncio.gather(*kids, return_exceptions=keep)
        await asyncio.sleep(0)
        print(g.cancel('stop'))
        try:
            print(await g)
        except asyncio.CancelledError as e:
            print('gather cancelled', e.args, [k.cancelled() for k in kids])
    # A child failing after gather already failed counts as seen: nothing
    # is reported when it is dropped.
    import gc, io, logging
    stream = io.StringIO()
    logger = logging.getLogger('asyncio')
    logger.addHandler(logging.StreamHandler(stream))
    gate = asyncio.Event()
    async def fail(exc, gate=None):
        if gate is not None:
            await gate.wait()
        raise exc
    try:
        await asyncio.gather(fail(KeyError('first')), fail(ValueError('second'), gate))
    except KeyError as e:
        print('gather raised', e)
    others = asyncio.all_tasks() - {asyncio.current_task()}
    gate.set()
    await asyncio.wait(others)
    del others
    gc.collect()
    print('reported', repr(stream.getvalue()))

asyncio.run(arrivals())
