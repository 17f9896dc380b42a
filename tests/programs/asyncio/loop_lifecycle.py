# The loop's life: run_until_complete() across interrupted runs, close(),
# an unclosed loop at collection, the default executor's shutdown, the
# asynchronous-generator hooks, signal dispositions, and fork().
import asyncio, gc, io, logging, os, signal, threading, warnings

log_stream = io.StringIO()
log = logging.getLogger('asyncio')
log.addHandler(logging.StreamHandler(log_stream))
log.propagate = False

def turns(n, tag, seen):
    async def body():
        for i in range(n):
            seen.append((tag, i))
            await asyncio.sleep(0)
        return tag
    return body()

# A task that raises SystemExit or KeyboardInterrupt leaves the run at once;
# the next run on the same loop must not be cut short by that first run.
loop = asyncio.new_event_loop()
for escaping in (SystemExit, KeyboardInterrupt):
    async def boom():
        raise escaping('out')
    try:
        loop.run_until_complete(boom())
    except escaping as e:
        print('escaped', type(e).__name__, e)
    seen = []
    print(loop.run_until_complete(turns(4, 'next', seen)), len(seen))

# Stopped before the future is done: RuntimeError, and the future no longer
# stops the loop when it completes in a later run.
fut = loop.create_future()
loop.call_soon(loop.stop)
try:
    loop.run_until_complete(fut)
except RuntimeError as e:
    print(e)
loop.call_soon(fut.set_result, 'late')
seen = []
async def then_stop():
    await turns(3, 'after', seen)
    loop.stop()
loop.call_soon(loop.create_task, then_stop())
loop.run_forever()
print(fut.result(), seen)

# A plain future's result; a cancelled one raises CancelledError.
fut = loop.create_future()
loop.call_soon(fut.set_result, 42)
print(loop.run_until_complete(fut))
fut = loop.create_future()
loop.call_soon(fut.cancel)
try:
    loop.run_until_complete(fut)
except asyncio.CancelledError:
    print('CancelledError')

# The run ends with the turn that runs the future's done callbacks: a
# callback added to the future has run on return, what that callback
# schedules waits for the next run.  A future done before the run gets a
# single turn.
seen = []
def on_done(f):
    seen.append('done callback')
    loop.call_soon(seen.append, 'next run')
fut = loop.create_future()
fut.add_done_callback(on_done)
loop.call_soon(fut.set_result, 'r')
print(loop.run_until_complete(fut), seen)
loop.call_soon(seen.append, 'one turn')
loop.call_soon(loop.call_soon, seen.append, 'second turn')
print(loop.run_until_complete(fut), seen)
loop.run_until_complete(asyncio.sleep(0))
print(seen)

# A task left pending by an interrupted run says nothing when collected.
async def forever():
    await loop.create_future()
def interrupt():
    raise KeyboardInterrupt
loop.call_later(0.005, interrupt)
try:
    loop.run_until_complete(forever())
except KeyboardInterrupt:
    print('interrupted')
gc.collect()
print('log:', repr(log_stream.getvalue()))
# The tasks gather() makes are as quiet; a task the program made is not.
async def start_two():
    return asyncio.gather(forever()), loop.create_task(forever())
held = loop.run_until_complete(start_two())
del held
gc.collect()
print([line for line in log_stream.getvalue().splitlines() if not line.startswith(' ')][:1])
log_stream.seek(0)
log_stream.truncate()

# close(): refused while running, idempotent, drops queued work; the closed
# loop refuses new work.
async def try_close():
    try:
        asyncio.get_running_loop().close()
    except RuntimeError as e:
        print(e)
loop.run_until_complete(try_close())
ran = []
loop.call_soon(ran.append, 'soon')
loop.call_later(0, ran.append, 'timer')
loop.close()
loop.close()
print(loop.is_closed(), ran)
for call in (lambda: loop.call_soon(print), lambda: loop.run_forever(),
             lambda: loop.run_until_complete(loop.create_future())):
    try:
        call()
    except RuntimeError as e:
        print(e)

# An open loop that is collected warns and is closed.
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter('always')
    lost = asyncio.new_event_loop()
    del lost
    gc.collect()
print([(w.category.__name__, str(w.message).split(' <')[0],
        str(w.message).endswith(' running=False closed=False debug=False>')) for w in caught])

# The default executor: shutdown waits for a job in progress; afterwards
# run_in_executor(None, ...) is refused.  A job still blocked when the
# timeout passes draws a RuntimeWarning.
async def executor_shutdown():
    lp = asyncio.get_running_loop()
    release = threading.Event()
    order = []
    def job():
        release.wait()
        order.append('job done')
    job_fut = lp.run_in_executor(None, job)
    lp.call_soon(release.set)
    await lp.shutdown_default_executor()
    order.append('shut down')
    print(order, job_fut.done())
    try:
        lp.run_in_executor(None, print)
    except RuntimeError as e:
        print(e)
    await lp.shutdown_default_executor()     # again: nothing left to do

async def executor_timeout():
    lp = asyncio.get_running_loop()
    release = threading.Event()
    lp.run_in_executor(None, release.wait)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter('always')
        await lp.shutdown_default_executor(timeout=0.01)
    release.set()
    print([(w.category.__name__, str(w.message)) for w in caught])

asyncio.run(executor_shutdown())
loop = asyncio.new_event_loop()
loop.run_until_complete(executor_timeout())
loop.close()

# Asynchronous generators: one dropped unfinished is closed in a task of
# the loop; shutdown_asyncgens() closes the open ones and reports a failing
# close to the exception handler; one started afterwards is warned about.
async def agen_hooks():
    lp = asyncio.get_running_loop()
    reports = []
    lp.set_exception_handler(lambda l, ctx: reports.append(ctx))
    steps = []
    async def tracked(name, fail=False):
        try:
            yield 1
            yield 2
        finally:
            steps.append(f'{name} closed')
            if fail:
                raise ValueError(name)
    dropped = tracked('dropped')
    await dropped.__anext__()
    del dropped
    gc.collect()
    await asyncio.sleep(0)
    await asyncio.sleep(0)
    print(steps)
    good, bad = tracked('good'), tracked('bad', fail=True)
    await good.__anext__()
    await bad.__anext__()
    await lp.shutdown_asyncgens()
    print(sorted(steps))
    print([(ctx['message'].split(' <')[0], type(ctx['exception']).__name__,
            ctx['asyncgen'] is bad) for ctx in reports])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter('always')
        late = tracked('late')
        await late.__anext__()
    print([(w.category.__name__, str(w.message).split(' <')[0],
            str(w.message).split('> ')[1]) for w in caught])
    await late.aclose()
    await lp.shutdown_asyncgens()

asyncio.run(agen_hooks())

# Signal dispositions: SIGINT goes back to KeyboardInterrupt, others to the
# default; close() puts back every signal the loop still handles.
loop = asyncio.new_event_loop()
for sig in (signal.SIGINT, signal.SIGUSR1):
    loop.add_signal_handler(sig, print)
print(loop.remove_signal_handler(signal.SIGINT),
      signal.getsignal(signal.SIGINT) is signal.default_int_handler)
loop.add_signal_handler(signal.SIGUSR2, print)
loop.close()
print(signal.getsignal(signal.SIGUSR1) is signal.SIG_DFL,
      signal.getsignal(signal.SIGUSR2) is signal.SIG_DFL)
try:
    loop.add_signal_handler(signal.SIGUSR1, print)
except RuntimeError as e:
    print(e)
# The refusals of a bad signal, for adding and removing alike.
loop = asyncio.new_event_loop()
for sig in (signal.SIGKILL, 0, 'x', 1.0):
    for call in (lambda: loop.add_signal_handler(sig, print), lambda: loop.remove_signal_handler(sig)):
        try:
            print(call())
        except (RuntimeError, ValueError, TypeError) as e:
            print(type(e).__name__, e)
print(loop.remove_signal_handler(signal.SIGUSR1))
loop.close()

# A signal handler from a thread other than the main one is refused.
loop = asyncio.new_event_loop()
errors = []
def elsewhere():
    try:
        loop.add_signal_handler(signal.SIGUSR1, print)
    except RuntimeError as e:
        errors.append('RuntimeError')
th = threading.Thread(target=elsewhere)
th.start()
th.join()
print(errors, signal.getsignal(signal.SIGUSR1) is signal.SIG_DFL)
loop.close()

# fork() inside a running loop: the child has no running and no current loop
# and can run one of its own.
async def fork_inside():
    asyncio.set_event_loop(asyncio.get_running_loop())
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        try:
            try:
                asyncio.get_running_loop()
                text = 'running loop seen'
            except RuntimeError:
                text = 'no running loop'
            try:
                asyncio.get_event_loop()
                text += ', current loop seen'
            except RuntimeError:
                text += ', no current loop'
            async def child_work():
                await asyncio.sleep(0)
                return 'child ran a loop'
            text += ', ' + asyncio.run(child_work())
        except BaseException as e:
            text = f'child failed: {e!r}'
        os.write(w, text.encode())
        os._exit(0)
    os.close(w)
    with os.fdopen(r, 'rb') as f:
        print(f.read().decode())
    os.waitpid(pid, 0)
    print(asyncio.get_event_loop() is asyncio.get_running_loop())

loop = asyncio.new_event_loop()
loop.run_until_complete(fork_inside())
asyncio.set_event_loop(None)
loop.close()

# fork() outside a running loop: in the child every policy, the one in use
# and one merely kept, has no current loop, and a new one can be set; the
# parent keeps its loops.
with warnings.catch_warnings():
    warnings.simplefilter('ignore', DeprecationWarning)
    kept = asyncio.DefaultEventLoopPolicy()
loop = asyncio.new_event_loop()
asyncio.set_event_loop(loop)
kept.set_event_loop(loop)
r, w = os.pipe()
pid = os.fork()
if pid == 0:
    os.close(r)
    words = []
    for policy in (asyncio, kept):
        try:
            policy.get_event_loop()
            words.append('parent loop seen')
        except RuntimeError:
            words.append('none')
    fresh = asyncio.new_event_loop()
    asyncio.set_event_loop(fresh)
    words.append(str(asyncio.get_event_loop() is fresh))
    os.write(w, ', '.join(words).encode())
    os._exit(0)
os.close(w)
with os.fdopen(r, 'rb') as f:
    print(f.read().decode())
os.waitpid(pid, 0)
print(asyncio.get_event_loop() is loop, kept.get_event_loop() is loop)
asyncio.set_event_loop(None)
loop.close()

# A handler that raises is logged in a record of its own, naming the report
# it failed on; when the set handler fails, the report still reaches the
# default handler, and when that fails too, that is logged as well.
class FragileLoop(asyncio.SelectorEventLoop):
    def default_exception_handler(self, context):
        raise LookupError(context['message'])
fragile = FragileLoop()
for handler in (None, lambda lp, ctx: 1 / 0):
    log_stream.seek(0)
    log_stream.truncate()
    fragile.set_exception_handler(handler)
    fragile.call_exception_handler({'message': 'report'})
    print([line for line in log_stream.getvalue().splitlines()
           if not line.startswith((' ', 'Traceback'))])
fragile.close()

# Debug mode: a report from inside a callback says where that callback was
# scheduled; a failing callback's report says where its handle was made.
log_stream.seek(0)
log_stream.truncate()
loop = asyncio.new_event_loop()
loop.set_debug(True)
loop.slow_callback_duration = 3600    # no "took N seconds" line on a busy machine
loop.call_soon(lambda: loop.call_exception_handler({'message': 'inside', 'n': 1}))
loop.call_soon(lambda: 1 / 0)
loop.call_soon(loop.stop)
loop.run_forever()
loop.close()
for line in log_stream.getvalue().splitlines():
    if not line.startswith(' '):
        print(line.split(' created at ')[0] if line.startswith('handle:') else line)

# Debug mode logs each callback that takes slow_callback_duration or more;
# a report made while no callback runs says nothing of one.
log_stream.seek(0)
log_stream.truncate()
loop = asyncio.new_event_loop()
loop.set_debug(True)
loop.slow_callback_duration = 0
def noisy():
    pass
loop.call_soon(noisy)
loop.call_soon(loop.stop)
loop.run_forever()
loop.slow_callback_duration = 3600
loop.call_exception_handler({'message': 'outside', 'n': 2})
loop.close()
lines = log_stream.getvalue().splitlines()
slow = [line for line in lines if 'noisy' in line]
print(len(slow), slow[0].startswith('Executing <Handle noisy() created at '),
      slow[0].endswith(' seconds'))
print([line for line in lines if not line.startswith(('Executing', ' '))])

# A handler set by set_exception_handler() is given 'handle_traceback' too
# (on a copy: the caller's dict stays as it was).
loop = asyncio.new_event_loop()
loop.set_debug(True)
loop.slow_callback_duration = 3600
seen = []
loop.set_exception_handler(lambda lp, ctx: seen.append(ctx))
sent = {'message': 'to the set handler'}
loop.call_soon(loop.call_exception_handler, sent)
loop.call_soon(loop.stop)
loop.run_forever()
loop.close()
print(list(seen[0]), list(sent), type(seen[0]['handle_traceback']).__name__)

# close() shuts the default executor down; after shutdown_default_executor()
# the default executor stays refused, even when a new one is set.
import concurrent.futures
pool = concurrent.futures.ThreadPoolExecutor(1)
loop = asyncio.new_event_loop()
loop.set_default_executor(pool)
print(loop.run_until_complete(loop.run_in_executor(None, sum, (1, 2))))
loop.close()
try:
    pool.submit(print)
except RuntimeError as e:
    print('pool refuses', type(e).__name__)
loop = asyncio.new_event_loop()
loop.run_until_complete(loop.shutdown_default_executor())
loop.set_default_executor(concurrent.futures.ThreadPoolExecutor(1))
try:
    loop.run_in_executor(None, print)
except RuntimeError as e:
    print(e)
loop.close()
