# Tasks: names, current_task/all_tasks, cancellation and its counters,
# exceptions, repr, get_coro/get_context, eager start.
import asyncio

async def child(tag, delay=0.01):
    await asyncio.sleep(delay)
    return tag

async def main():
    loop = asyncio.get_running_loop()
    me = asyncio.current_task()
    print(type(me).__name__, isinstance(me, asyncio.Future), me in asyncio.all_tasks())
    t = asyncio.create_task(child('x'), name='worker')
    u = loop.create_task(child('y'))
    print(t.get_name(), u.get_name().startswith('Task-'), t.done())
    t.set_name(12)
    print(repr(t.get_name()), asyncio.iscoroutine(t.get_coro()), t.get_context() is not None)
    print(asyncio.all_tasks() == {me, t, u}, asyncio.all_tasks(loop) == asyncio.all_tasks())
    print(await t, await u, t.done(), t.result(), t in asyncio.all_tasks())
    print(repr(t).startswith("<Task finished name='12' coro=<child() done"), repr(t).endswith("result='x'>"))
    for call in (lambda: t.set_result(1), lambda: t.set_exception(ValueError())):
        try:
            call()
        except RuntimeError as e:
            print(e)
    try:
        asyncio.create_task(42)
    except TypeError as e:
        print(e)

    # A failing coroutine: the exception comes out of await and result().
    async def boom():
        raise KeyError('boom')
    b = asyncio.create_task(boom())
    try:
        await b
    except KeyError as e:
        print('KeyError', e, type(b.exception()).__name__)

    # Cancellation: the coroutine sees CancelledError with the message,
    # cancelling() counts the requests, uncancel() withdraws one.
    seen = []
    async def sleeper():
        try:
            await asyncio.sleep(10)
        except asyncio.CancelledError as e:
            seen.append(e.args)
            raise
    s = asyncio.create_task(sleeper())
    await asyncio.sleep(0)
    print(s.cancel('stop it'), s.cancelling(), s.cancel(), s.cancelling())
    print(repr(s).startswith('<Task cancelling'))
    try:
        await s
    except asyncio.CancelledError as e:
        print('awaiter got CancelledError', s.cancelled(), seen)
    print(s.cancel(), s.uncancel(), s.uncancel(), s.uncancel())

    # A task that swallows the cancellation carries on and finishes.
    async def stubborn():
        try:
            await asyncio.sleep(10)
        except asyncio.CancelledError:
            asyncio.current_task().uncancel()
            return 'kept going'
    k = asyncio.create_task(stubborn())
    await asyncio.sleep(0)
    k.cancel()
    print(await k, k.cancelled(), k.cancelling())

    # Cancelled before it ever ran: the coroutine never starts.
    started = []
    async def never():
        started.append(1)
    n = asyncio.create_task(never())
    n.cancel()
    try:
        await n
    except asyncio.CancelledError:
        print('cancelled before start', started)

    # Awaiting a task from the same task fails; a bare yield point.
    async def selfish():
        await asyncio.current_task()
    sf = asyncio.create_task(selfish())
    try:
        await sf
    except RuntimeError:
        print('RuntimeError awaiting itself')

    # Eager tasks run up to their first suspension inside create_task.
    trace = []
    async def eager(tag, pause):
        trace.append(tag + ' start')
        if pause:
            await asyncio.sleep(0)
        trace.append(tag + ' end')
        return tag
    loop.set_task_factory(asyncio.eager_task_factory)
    e1 = asyncio.create_task(eager('e1', False))
    print(e1.done(), e1.result(), trace, e1 in asyncio.all_tasks())
    e2 = asyncio.create_task(eager('e2', True))
    trace.append('after create')
    print(e2.done(), e2 in asyncio.all_tasks())
    print(await e2, trace)
    loop.set_task_factory(None)
    print(loop.get_task_factory())
    e3 = asyncio.Task(eager('e3', False), eager_start=True)
    print(e3.done())
    lazy = asyncio.Task(eager('e4', False), eager_start=False)
    print(lazy.done())
    await lazy
    f = asyncio.create_eager_task_factory(asyncio.Task)
    e5 = f(loop, eager('e5', False), name='five')
    print(e5.get_name(), e5.done())

asyncio.run(main())
try:
    asyncio.current_task()
except RuntimeError as e:
    print(e)
