# queue.py: Queue, LifoQueue, PriorityQueue, bounds, timeouts, task tracking, shutdown, threads.
import queue
import threading

print(queue.SimpleQueue.__module__, queue.Empty is __import__('_queue').Empty, issubclass(queue.Full, Exception))

for cls in (queue.Queue, queue.LifoQueue, queue.PriorityQueue):
    q = cls()
    for x in (3, 1, 2):
        q.put(x)
    print(cls.__name__, q.qsize(), [q.get() for _ in range(3)], q.empty())

q = queue.Queue(maxsize=2)
q.put('a')
q.put_nowait('b')
print(q.full(), q.qsize())
for call in (lambda: q.put('c', block=False), lambda: q.put('c', timeout=0.05), lambda: q.put('c', timeout=-1)):
    try:
        call()
    except queue.Full:
        print('Full')
    except ValueError as e:
        print('ValueError', e)
print(q.get(), q.get_nowait())
for call in (q.get_nowait, lambda: q.get(timeout=0.05), lambda: q.get(timeout=-1)):
    try:
        call()
    except queue.Empty:
        print('Empty')
    except ValueError as e:
        print('ValueError', e)

# task_done / join
q = queue.Queue()
for i in range(3):
    q.put(i)
for _ in range(3):
    q.get()
    q.task_done()
q.join()
try:
    q.task_done()
except ValueError as e:
    print('ValueError', e)

# shutdown: puts refused, gets drain first (or at once when immediate)
q = queue.Queue()
q.put(1)
q.put(2)
q.shutdown()
for call in (lambda: q.put(3), q.get, q.get, q.get):
    try:
        print(call())
    except queue.ShutDown:
        print('ShutDown')
q = queue.Queue()
q.put(1)
q.shutdown(immediate=True)
try:
    q.get()
except queue.ShutDown:
    print('ShutDown', q.qsize())

# a bounded queue between a producer and a consumer thread
q = queue.Queue(maxsize=3)
out = []


def consumer():
    while True:
        item = q.get()
        if item is None:
            q.task_done()
            break
        out.append(item * 2)
        q.task_done()


t = threading.Thread(target=consumer)
t.start()
for i in range(50):
    q.put(i)
q.put(None)
q.join()
t.join()
print(out == [i * 2 for i in range(50)])

# a PriorityQueue of (priority, item) pairs
pq = queue.PriorityQueue()
for pair in [(2, 'b'), (1, 'a'), (3, 'c'), (1, 'A')]:
    pq.put(pair)
print([pq.get() for _ in range(4)], queue.Queue[int])
