# asyncio futures tied to concurrent.futures futures: wrap_future and
# run_coroutine_threadsafe, outcomes and cancellations in both directions.
import asyncio, concurrent.futures as cf, threading

async def wrapped_outcomes():
    # concurrent.futures' own CancelledError and InvalidStateError arrive as
    # asyncio's classes (same arguments); any other exception as it is.
    for exc in (cf.CancelledError('c'), cf.InvalidStateError('s'), KeyError('k')):
        conc = cf.Future()
        fut = asyncio.wrap_future(conc)
        worker = threading.Thread(target=conc.set_exception, args=(exc,))
        worker.start()
        try:
            await fut
        except BaseException as e:
            print(type(e) is asyncio.CancelledError, type(e) is asyncio.InvalidStateError,
                  e is exc, e.args, fut.cancelled())
        worker.join()
    # Cancelled from another thread: the asyncio future ends cancelled too.
    conc = cf.Future()
    fut = asyncio.wrap_future(conc)
    worker = threading.Thread(target=conc.cancel)
    worker.start()
    try:
        await fut
    except asyncio.CancelledError:
        print('wrapped cancelled', fut.cancelled())
    worker.join()
    # In the loop's own thread the outcome is there at once.
    conc = cf.Future()
    fut = asyncio.wrap_future(conc)
    conc.set_result('now')
    print(fut.done() and fut.result())
    # A finished concurrent future is taken over as it is.
    conc = cf.Future()
    conc.set_result('early')
    print(await asyncio.wrap_future(conc))

async def threadsafe_runs():
    loop = asyncio.get_running_loop()
    ran = []
    async def body():
        ran.append('ran')
        return 'body'
    # A run cancelled before the loop got to it never starts the coroutine.
    conc = asyncio.run_coroutine_threadsafe(body(), loop)
    print(conc.cancel())
    await asyncio.sleep(0)
    await asyncio.sleep(0)
    print(ran, conc.cancelled())
    # A task cancelled in the loop cancels the future of the caller.
    release = asyncio.Event()
    async def waits():
        await release.wait()
    conc = asyncio.run_coroutine_threadsafe(waits(), loop)
    tied = asyncio.wrap_future(conc)
    await asyncio.sleep(0)
    for task in asyncio.all_tasks():
        if task is not asyncio.current_task():
            task.cancel()
    try:
        await tied
    except asyncio.CancelledError:
        print('task cancelled', conc.cancelled())
    # A task factory that fails: the caller's future gets the error and the
    # loop's exception handler hears of it.
    heard = []
    loop.set_exception_handler(lambda lp, ctx: heard.append(ctx.get('exception')))
    def refuse(lp, coro):
        coro.close()
        raise RuntimeError('no tasks today')
    loop.set_task_factory(refuse)
    conc = asyncio.run_coroutine_threadsafe(body(), loop)
    await asyncio.sleep(0)
    loop.set_task_factory(None)
    loop.set_exception_handler(None)
    try:
        await asyncio.wrap_future(conc)
    except RuntimeError as e:
        print('factory failed', e, heard == [conc.exception()])
    # From another thread: the result, and the task's exception.
    def worker(box):
        box.append(asyncio.run_coroutine_threadsafe(body(), loop).result(timeout=10))
        async def fails():
            raise ValueError('from task')
        try:
            asyncio.run_coroutine_threadsafe(fails(), loop).result(timeout=10)
        except ValueError as e:
            box.append(f'ValueError {e}')
    box = []
    thread = threading.Thread(target=worker, args=(box,))
    thread.start()
    await asyncio.to_thread(thread.join)
    print(box)

asyncio.run(wrapped_outcomes())
asyncio.run(threadsafe_runs())

# A concurrent future that ends after its asyncio side's loop was closed:
# nobody is told and nothing fails.
loop = asyncio.new_event_loop()
conc = cf.Future()
fut = asyncio.wrap_future(conc, loop=loop)
loop.close()
conc.set_result('too late')
print('after close', fut.done())
