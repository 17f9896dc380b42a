# Pools of worker processes and the process pool executor. (Not with the
# thread programs: workers are forked from a threaded parent, which the
# thread sanitizer does not follow.)
import concurrent.futures as cf
import multiprocessing as mp
import os
import re
import time

def square(x):
    return x * x

def fail_on(x):
    if x == 3:
        raise KeyError(x)
    return x

def slow(x):
    time.sleep(x)
    return x

def my_name(_):
    return mp.current_process().name

def whoami(_):
    return os.getpid()

def seeded(x):
    return (tag, x)

def set_tag(value):
    global tag
    tag = value

tag = "parent"
main_pid = os.getpid()

with mp.Pool(3) as pool:
    print(pool.map(square, range(10)))
    print(pool.map(square, range(10), chunksize=4), pool.map(square, []))
    print(pool.starmap(pow, [(2, 3), (3, 2), (10, 0)]))
    print(list(pool.imap(square, range(6), chunksize=2)))
    print(sorted(pool.imap_unordered(square, range(6))))
    print(pool.apply(divmod, (17, 5)), pool.apply(int, ("ff",), {"base": 16}))
    seen = []
    r = pool.apply_async(square, (7,), callback=seen.append)
    print(r.get(5), r.ready(), r.successful(), seen)
    errs = []
    r = pool.apply_async(fail_on, (3,), error_callback=errs.append)
    try:
        r.get(5)
    except KeyError as e:
        print("KeyError from the worker:", e, r.successful(), repr(errs[0]))
    try:
        pool.map(fail_on, range(6))
    except KeyError as e:
        print("map raises the worker's error:", e)
    it = pool.imap(fail_on, range(5))
    print(next(it), next(it), next(it))
    try:
        next(it)
    except KeyError:
        print("imap raises at the failing item, then goes on:", list(it))
    r = pool.apply_async(slow, (0.5,))
    try:
        r.get(0.01)
    except mp.TimeoutError:
        print("TimeoutError", r.ready())
    try:
        r.successful()
    except ValueError:
        print("successful() before ready: ValueError")
    ma = pool.map_async(square, [1, 2, 3], callback=seen.append)
    ma.wait(5)
    print(ma.get(), seen[-1])
    pids = set(pool.map(whoami, range(30), chunksize=1))
    print("workers are children:", main_pid not in pids, len(pids) <= 3)
    names = set(pool.map(my_name, range(12), chunksize=1))
    print("worker names:", all(re.fullmatch(r"PoolWorker-\d+", n) for n in names), len(names) <= 3)
    try:
        pool.map(lambda x: x, [1])
    except Exception as e:
        print("unpicklable function:", type(e).__name__)
    try:
        pool.map(square, [1], chunksize=0)
    except ValueError as e:
        print(e)

pool = mp.Pool(2, initializer=set_tag, initargs=("worker",))
print(pool.map(seeded, [1, 2]))
pool.close()
try:
    pool.apply_async(square, (1,))
except ValueError as e:
    print(e)
pool.join()
print(pool.map.__name__, "joined")
pool = mp.Pool(1)
try:
    pool.join()
except ValueError as e:
    print(e)
pool.terminate(); pool.join()

# maxtasksperchild: every worker retires after one batch.
with mp.Pool(2, maxtasksperchild=1) as pool:
    pids = pool.map(whoami, range(6), chunksize=1)
    print("fresh workers:", len(set(pids)) == 6)
for bad in (lambda: mp.Pool(0), lambda: mp.Pool(1, maxtasksperchild=0), lambda: mp.Pool(1, initializer=5)):
    try:
        bad()
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)

# -- ProcessPoolExecutor -------------------------------------------------------------------
print(cf.ProcessPoolExecutor.__module__, issubclass(cf.process.BrokenProcessPool, cf.BrokenExecutor))
with cf.ProcessPoolExecutor(max_workers=2) as ex:
    fs = [ex.submit(square, i) for i in range(8)]
    print([f.result(5) for f in fs])
    print(list(ex.map(pow, [2, 3, 4], [2, 2, 2])), list(ex.map(square, range(5), chunksize=2)))
    f = ex.submit(fail_on, 3)
    print("exception:", repr(f.exception(5)))
    blockers = [ex.submit(slow, 0.3) for _ in range(2)]
    queued = ex.submit(square, 5)
    print("cancel a queued call:", queued.cancel(), queued.cancelled())
    print("cancel a running call:", blockers[0].cancel(), blockers[0].result(5))
    done, pending = cf.wait(fs + blockers, timeout=5)
    print(len(done), len(pending))
    f = ex.submit(lambda: 0)
    print("unpicklable:", type(f.exception(5)).__name__)
try:
    ex.submit(square, 1)
except RuntimeError as e:
    print(e)

ex = cf.ProcessPoolExecutor(1, initializer=set_tag, initargs=("init",), max_tasks_per_child=2)
print([ex.submit(seeded, i).result(5) for i in range(3)])
ex.submit(slow, 0.2)
later = [ex.submit(square, i) for i in range(3)]
ex.shutdown(wait=True, cancel_futures=True)
print("cancelled by shutdown:", [f.cancelled() for f in later])

# A worker that dies breaks the pool.
ex = cf.ProcessPoolExecutor(2)
f = ex.submit(os._exit, 1)
try:
    f.result(10)
except cf.process.BrokenProcessPool:
    print("BrokenProcessPool from the call")
try:
    ex.submit(square, 1)
except cf.process.BrokenProcessPool:
    print("BrokenProcessPool on submit")
ex.shutdown()

def bad_init():
    raise RuntimeError("init failed")
ex = cf.ProcessPoolExecutor(1, initializer=bad_init)
print("initializer failure:", type(ex.submit(square, 2).exception(10)).__name__)
ex.shutdown()

for bad in (lambda: cf.ProcessPoolExecutor(0), lambda: cf.ProcessPoolExecutor(1, max_tasks_per_child=0),
            lambda: cf.ProcessPoolExecutor(1, initializer=3),
            lambda: cf.ProcessPoolExecutor(1, max_tasks_per_child="2")):
    try:
        bad()
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
print("children left:", mp.active_children())
