# ThreadPoolExecutor over its life: threads started on demand up to the
# documented default, idle ones reused, a dropped executor's threads ending,
# a failed initializer logged, and submits refused once the program exits.
import gc, logging, os, re, threading, time
from concurrent.futures import ThreadPoolExecutor
from concurrent.futures.thread import BrokenThreadPool

def pool_threads(prefix):
    return sorted(t.name for t in threading.enumerate() if t.name.startswith(prefix))

def settle(prefix):
    # Threads that were told to end have gone within a few seconds.
    deadline = time.monotonic() + 5
    while pool_threads(prefix) and time.monotonic() < deadline:
        time.sleep(0.01)
    return pool_threads(prefix)

# Every call blocked: one thread each, up to min(32, cpu count + 4).
gate = threading.Event()
ex = ThreadPoolExecutor()
held = [ex.submit(gate.wait) for _ in range(40)]
names = pool_threads('ThreadPoolExecutor-')
print(len(names) == min(32, (os.process_cpu_count() or 1) + 4),
      all(re.fullmatch(r'ThreadPoolExecutor-\d+_\d+', n) for n in names))
gate.set()
ex.shutdown()
print(all(f.result() for f in held), settle('ThreadPoolExecutor-'))

# Calls made one after another reuse the idle thread.
with ThreadPoolExecutor(4, thread_name_prefix='reuse') as ex:
    for _ in range(4):
        ex.submit(int).result()
        time.sleep(0.02)
    print(pool_threads('reuse_'))
print(pool_threads('reuse_'))

# An executor dropped without shutdown() lets its threads end.
ex = ThreadPoolExecutor(2, thread_name_prefix='dropped')
print([ex.submit(pow, 2, n).result() for n in range(3)])
del ex
gc.collect()
print(settle('dropped_'))

# A failing initializer is logged, and breaks the pool.
records = []
class Keep(logging.Handler):
    def emit(self, record):
        records.append((record.levelname, record.getMessage(), record.exc_info[0].__name__))
log = logging.getLogger('concurrent.futures')
log.addHandler(Keep())
log.propagate = False
def bad_init():
    raise OSError('no')
ex = ThreadPoolExecutor(1, initializer=bad_init)
exc = ex.submit(int).exception(5)
print(type(exc).__name__, exc)
ex.shutdown()
print(records)

# A call still running when the main thread ends completes; its submits,
# to its own pool or to one never used, are refused.
unused = ThreadPoolExecutor(1)
last = ThreadPoolExecutor(1)
def submit_while_exiting():
    time.sleep(0.2)
    for pool in (last, unused):
        try:
            pool.submit(int)
        except RuntimeError as e:
            print(e)
last.submit(submit_while_exiting)
print('main done')
