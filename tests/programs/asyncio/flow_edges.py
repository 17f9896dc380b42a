# Edges of Runner, TaskGroup, timeout and the locks: Ctrl-C handling,
# runner state, group outcomes next to outside cancellation, deadlines
# rescheduled into the past, and hand-overs while a woken task has not run.
import asyncio, contextvars, signal, threading

# --- Runner and Ctrl-C -------------------------------------------------

# A second Ctrl-C raises KeyboardInterrupt at once, where the code is.
async def stubborn():
    signal.raise_signal(signal.SIGINT)
    try:
        await asyncio.sleep(5)
    except asyncio.CancelledError:
        print('first Ctrl-C cancelled')
    try:
        signal.raise_signal(signal.SIGINT)
    except KeyboardInterrupt:
        print('second Ctrl-C raised at once')
    return 'kept going'
print(asyncio.run(stubborn()))
print(signal.getsignal(signal.SIGINT) is signal.default_int_handler)

# A handler installed by the program is neither replaced nor removed.
seen = []
def mine(signum, frame):
    seen.append(signum == signal.SIGINT)
signal.signal(signal.SIGINT, mine)
async def pressed():
    signal.raise_signal(signal.SIGINT)
    await asyncio.sleep(0)
    return 'not cancelled'
print(asyncio.run(pressed()), seen, signal.getsignal(signal.SIGINT) is mine)
signal.signal(signal.SIGINT, signal.default_int_handler)

# Outside the main thread nothing is installed, and run() still works.
async def answer():
    return 42
out = []
t = threading.Thread(target=lambda: out.append(asyncio.run(answer())))
t.start()
t.join()
print(out)

# A runner closed before first use can still be used; the default context
# is shared by its runs, a given one is used instead.
var = contextvars.ContextVar('var', default='unset')
async def setvar(value):
    old = var.get()
    var.set(value)
    return old
runner = asyncio.Runner()
runner.close()
with runner:
    print(runner.run(setvar('a')), runner.run(setvar('b')))
    print(runner.run(setvar('c'), context=contextvars.Context()), runner.run(setvar('d')))
try:
    runner.get_loop()
except RuntimeError as e:
    print(e)

# --- TaskGroup -------------------------------------------------------------

async def fail(exc):
    await asyncio.sleep(0)
    raise exc

async def fail_now(exc):
    raise exc

async def groups():
    me = asyncio.current_task()

    # A child failing after the block has ended: the group's errors leave,
    # and the parent is left without a cancellation.
    try:
        async with asyncio.TaskGroup() as tg:
            tg.create_task(fail(ValueError('late')))
    except ExceptionGroup as eg:
        print('late failure', [str(e) for e in eg.exceptions], me.cancelling())

    # Cancelled from outside while a child fails: the errors leave the
    # block, and the cancellation is still pending at the next await.
    async def outer():
        task = asyncio.current_task()
        try:
            async with asyncio.TaskGroup() as tg:
                tg.create_task(fail_now(KeyError("k")))
                task.cancel()
                await asyncio.sleep(1)
        except* KeyError:
            print('errors first, cancelling', task.cancelling())
        try:
            await asyncio.sleep(0)
        except asyncio.CancelledError:
            print('cancellation kept')
            raise
    t = asyncio.create_task(outer())
    try:
        await t
    except asyncio.CancelledError:
        print('outer cancelled', t.cancelled())

    # The block's own error comes after the children's.
    try:
        async with asyncio.TaskGroup() as tg:
            tg.create_task(fail_now(ValueError("child")))
            await asyncio.sleep(0)
            raise OSError('block')
    except ExceptionGroup as eg:
        print([str(e) for e in eg.exceptions], eg.__suppress_context__)

asyncio.run(groups())

# --- timeout ----------------------------------------------------------------

async def deadlines():
    loop = asyncio.get_running_loop()
    # Rescheduled into the past while the block runs: it expires.
    try:
        async with asyncio.timeout(10) as cm:
            cm.reschedule(loop.time() - 1)
            await asyncio.sleep(1)
    except TimeoutError:
        print('moved back', cm.expired(), repr(cm))
    # A past deadline with no await in the block never fires.
    async with asyncio.timeout(-1) as cm:
        pass
    print('no await', cm.expired(), repr(cm), asyncio.current_task().cancelling())
    # A group raised over the deadline's cancellation: the TimeoutError is
    # shown in the group's context chain and in its members'.
    try:
        async with asyncio.timeout(0):
            try:
                await asyncio.sleep(1)
            except asyncio.CancelledError:
                try:
                    raise KeyError('k')
                except KeyError as e:
                    member = e
                raise ExceptionGroup('eg', [member])
    except ExceptionGroup as eg:
        print(type(eg.__context__).__name__, type(eg.__context__.__context__).__name__,
              type(member.__context__).__name__,
              type(member.__context__.__context__).__name__)
    # An error raised once the cancellation was handled has no context to
    # mark, and none is made up for it.
    try:
        async with asyncio.timeout(0):
            try:
                await asyncio.sleep(1)
            except asyncio.CancelledError:
                pass
            raise KeyError('after')
    except KeyError as e:
        print('after handling', e.__context__)

asyncio.run(deadlines())

# --- locks --------------------------------------------------------------

def state(obj):
    return repr(obj).split('[', 1)[1].rstrip(']>')

async def handovers():
    # Lock: the woken task has not run yet; the lock reads as free, yet a
    # newcomer queues behind it, and release() is refused meanwhile.
    lock = asyncio.Lock()
    order = []
    async def take(tag):
        async with lock:
            order.append(tag)
            await asyncio.sleep(0)
    await lock.acquire()
    a = asyncio.create_task(take('a'))
    await asyncio.sleep(0)
    lock.release()
    print('in transit', lock.locked(), state(lock))
    try:
        lock.release()
    except RuntimeError as e:
        print(e)
    b = asyncio.create_task(take('b'))
    await asyncio.gather(a, b)
    print(order, state(lock))

    # Semaphore: a slot freed while a woken task has not run keeps the
    # semaphore locked; the newcomer gets it after the woken one.
    sem = asyncio.Semaphore(0)
    got = []
    async def slot(tag):
        await sem.acquire()
        got.append(tag)
    a = asyncio.create_task(slot('a'))
    await asyncio.sleep(0)
    sem.release()
    sem.release()
    print('released twice', sem.locked())
    await sem.acquire()     # queues behind the woken task, then takes the spare slot
    print(got, state(sem))
    sem.release()
    sem.release()
    print(state(sem))

    # Condition: a notified waiter cancelled while it waits for the lock
    # still gets CancelledError with the lock held, and the lock is free
    # after it leaves -- whether the lock is released before or after the
    # waiter has seen its cancellation.
    for settle in (True, False):
        await cancelled_relock(settle)

async def cancelled_relock(settle):
    cond = asyncio.Condition()
    notes = []
    async def waiter():
        async with cond:
            try:
                await cond.wait()
            except asyncio.CancelledError:
                notes.append(('cancelled holding', cond.locked()))
                raise
    w = asyncio.create_task(waiter())
    await asyncio.sleep(0)
    async with cond:
        cond.notify()
        await asyncio.sleep(0)      # w is now queued for the lock
        w.cancel()
        if settle:
            await asyncio.sleep(0)
        print('still ours', cond.locked(), w.done())
    try:
        await w
    except asyncio.CancelledError:
        print(notes, cond.locked(), state(cond))

asyncio.run(handovers())
