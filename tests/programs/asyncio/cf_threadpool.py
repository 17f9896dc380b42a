# ThreadPoolExecutor: submit, map (timeout, buffersize), initializer, shutdown.
import threading, time
from concurrent.futures import ThreadPoolExecutor, BrokenExecutor, CancelledError
import concurrent.futures as cf
from concurrent.futures.thread import BrokenThreadPool

with ThreadPoolExecutor(max_workers=2, thread_name_prefix='pool') as ex:
    f = ex.submit(pow, 2, 10)
    g = ex.submit(lambda: 1 / 0)
    print(f.result(), type(g.exception()).__name__)
    names = set(ex.map(lambda _: threading.current_thread().name, range(20)))
    print(names <= {'pool_0', 'pool_1'})
    print(list(ex.map(lambda a, b: a * b, [1, 2, 3], [4, 5, 6, 7])))
    it = ex.map(lambda x: 10 // x, [5, 0, 1])
    print(next(it))
    try:
        next(it)
    except ZeroDivisionError:
        print('ZeroDivisionError from map')
print(f.done())

for kwargs in ({'max_workers': 0}, {'max_workers': -1}, {'initializer': 5}):
    try:
        ThreadPoolExecutor(**kwargs)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)

ex = ThreadPoolExecutor(1)
ex.shutdown()
try:
    ex.submit(print)
except RuntimeError as e:
    print(e)

# map's timeout counts from the call; the pending calls are then cancelled.
with ThreadPoolExecutor(1) as ex:
    it = ex.map(time.sleep, [0.5, 0.5, 0.5], timeout=0.05)
    try:
        list(it)
    except TimeoutError:
        print('map timed out')

# buffersize: the consumer's pace bounds how far submission runs ahead.
started = []
def record(x):
    started.append(x)
    return x
with ThreadPoolExecutor(2) as ex:
    it = ex.map(record, iter(range(100)), buffersize=3)
    print(next(it), next(it))
    time.sleep(0.05)
    print(len(started) <= 5)
    print(sum(it))
for bad in (0, -2, 1.5):
    try:
        ThreadPoolExecutor(1).map(abs, [1], buffersize=bad)
    except (ValueError, TypeError) as e:
        print(type(e).__name__)

# The initializer runs once in each worker with its arguments.
seen = []
with ThreadPoolExecutor(2, initializer=seen.append, initargs=('init',)) as ex:
    print(ex.submit(len, 'abc').result())
print(set(seen))

# A failing initializer breaks the pool.
def bad_init():
    raise OSError('no')
import logging
logging.getLogger('concurrent.futures').disabled = True
ex = ThreadPoolExecutor(1, initializer=bad_init)
fut = ex.submit(print, 'never')
try:
    fut.result(timeout=5)
except BrokenThreadPool as e:
    print('broken', isinstance(e, BrokenExecutor))
try:
    ex.submit(print, 'never')
except BrokenExecutor:
    print('submit refused')
ex.shutdown()

# shutdown(cancel_futures=True) cancels what has not started; wait=False
# returns at once.
gate = threading.Event()
busy = threading.Event()
def hold():
    busy.set()
    return gate.wait()
ex = ThreadPoolExecutor(1)
first = ex.submit(hold)
rest = [ex.submit(print, 'never') for _ in range(3)]
busy.wait()
ex.shutdown(wait=False, cancel_futures=True)
print(first.running(), [r.cancelled() for r in rest])
gate.set()
print(first.result())
done, not_done = cf.wait(rest + [first])
print(len(done), len(not_done))
try:
    rest[0].result()
except CancelledError:
    print('CancelledError')

# Workers are threads that outlive nothing: the script ends with jobs pending.
ex = ThreadPoolExecutor(1)
ex.submit(time.sleep, 0.1)
ex.submit(print, 'ran before exit')
