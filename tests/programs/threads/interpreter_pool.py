# concurrent.futures.InterpreterPoolExecutor: every worker thread runs its
# calls in a sub-interpreter of its own.
import concurrent.futures as cf
import threading
import time
from concurrent import interpreters as ci
from concurrent.futures.interpreter import BrokenInterpreterPool, ExecutionFailed

def square(x):
    return x * x

def current_id():
    return __import__('_interpreters').get_current()[0]

def wait_then_report(gate, out):
    # Holds the worker until the gate opens, so the other calls must go to
    # other workers.
    out.put(__import__('_interpreters').get_current()[0])
    gate.get()
    return 'done'

def fail(kind, text):
    raise {'value': ValueError, 'key': KeyError}[kind](text)

def remember(value):
    __import__('__main__').stored = value

def recall(x):
    return (__import__('__main__').stored, x)

def slow(seconds):
    __import__('time').sleep(seconds)
    return seconds

def fail_init():
    raise RuntimeError('no setup')

print(issubclass(cf.InterpreterPoolExecutor, cf.ThreadPoolExecutor),
      issubclass(BrokenInterpreterPool, cf.thread.BrokenThreadPool),
      issubclass(ExecutionFailed, ci.InterpreterError))

# Results, map order, and where the calls run.
main_id = ci.get_current().id
with cf.InterpreterPoolExecutor(max_workers=3) as pool:
    print(pool.submit(square, 12).result(), list(pool.map(square, range(6))))
    print(list(pool.map(pow, [2, 3, 10], [5, 2, 3])))
    print(pool.submit(current_id).result() != main_id)
    gate, seen = ci.create_queue(), ci.create_queue()
    held = [pool.submit(wait_then_report, gate, seen) for _ in range(3)]
    ids = {seen.get() for _ in range(3)}
    for _ in range(3):
        gate.put(None)
    print([f.result() for f in held], len(ids), main_id in ids)
    names = {t.name for t in threading.enumerate() if t.name.startswith('InterpreterPoolExecutor-')}
    print(len(names))
print(len(ci.list_all()))

# What may be submitted: an uncaught exception, unshareable values.
cases = [
    ('raises', fail, ('value', 'bad input')),
    ('raises', fail, ('key', 'k')),
    ('lock argument', square, (threading.Lock(),)),
    ('closure', (lambda n: lambda: n)(4), ()),
]
with cf.InterpreterPoolExecutor(2) as pool:
    for label, fn, args in cases:
        exc = pool.submit(fn, *args).exception()
        if isinstance(exc, ExecutionFailed):
            print(label, 'ExecutionFailed', exc.excinfo.type.__name__, exc.excinfo.msg)
        else:
            print(label, type(exc).__name__, isinstance(exc, ci.NotShareableError))
    # The pool keeps working after failed calls.
    print(pool.submit(square, 9).result())

# The initializer runs in each worker's interpreter, before its calls.
with cf.InterpreterPoolExecutor(2, initializer=remember, initargs=('seed',)) as pool:
    print(sorted(pool.map(recall, [1, 2, 3, 4])))

# A failing initializer breaks the pool.
pool = cf.InterpreterPoolExecutor(2, initializer=fail_init)
first = pool.submit(square, 1)
try:
    first.result()
except BrokenInterpreterPool as e:
    print('broken:', e)
time.sleep(0.05)
try:
    pool.submit(square, 2)
except BrokenInterpreterPool as e:
    print('submit broken', isinstance(e, cf.BrokenExecutor))
pool.shutdown()

# map with a timeout, map with a buffer, shutdown with cancel_futures.
with cf.InterpreterPoolExecutor(1) as pool:
    results = pool.map(slow, [0.3, 0.3], timeout=0.05)
    try:
        next(results)
    except cf.TimeoutError:
        print('map timed out')
    print(list(pool.map(square, range(5), buffersize=2)))
pool = cf.InterpreterPoolExecutor(1)
running = pool.submit(slow, 0.2)
while not running.running():
    time.sleep(0.005)
queued = [pool.submit(square, n) for n in range(3)]
pool.shutdown(wait=True, cancel_futures=True)
print(running.result(), [f.cancelled() for f in queued])
try:
    pool.submit(square, 1)
except RuntimeError as e:
    print(e)
print(len(ci.list_all()))
