# _queue.SimpleQueue: order, non-blocking and timed gets, argument errors, threads.
import _queue
import threading

q = _queue.SimpleQueue()
print(q.empty(), q.qsize(), type(q).__name__, _queue.Empty.__module__, _queue.Empty.__mro__[1].__name__)
q.put(1)
q.put_nowait(2)
q.put(3, block=False, timeout=-5)
q.put(4, True, None)
print(q.qsize(), q.get(), q.get(False), q.get_nowait(), q.get(True, 1), q.empty())

for call in (lambda: q.get(timeout=0), lambda: q.get(False), q.get_nowait,
             lambda: q.get(block=False, timeout=-5), lambda: q.get(timeout=0.05),
             lambda: q.get(timeout=-1), lambda: q.get(timeout=float('nan')), lambda: q.get('x'),
             lambda: q.get(timeout='x'), lambda: q.put(), lambda: q.put(1, 2, 3, 4), lambda: q.get(x=1),
             lambda: _queue.SimpleQueue(1), lambda: hash(q), lambda: q < q):
    try:
        call()
        print('no error')
    except Exception as e:
        print(type(e).__name__, e)

other = _queue.SimpleQueue()
print(q == q, q != q, q == other, q != other, repr(q).startswith('<_queue.SimpleQueue at 0x'))


class Sub(_queue.SimpleQueue):
    pass


s = Sub()
s.tag = 'x'
print(repr(s).startswith('<_queue.SimpleQueue at 0x'), s.tag, _queue.SimpleQueue[int])

# many items, then drain: order kept
for i in range(1000):
    q.put(i)
print([q.get() for _ in range(1000)] == list(range(1000)), q.empty())

# producers and consumers on several threads: every item arrives once
N, P = 2000, 4
got = []
lock = threading.Lock()


def produce(k):
    for i in range(N):
        q.put((k, i))


def consume():
    mine = []
    for _ in range(N):
        mine.append(q.get(timeout=30))
    with lock:
        got.extend(mine)


threads = [threading.Thread(target=consume) for _ in range(P)] + [threading.Thread(target=produce, args=(k,)) for k in range(P)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(len(got), sorted(got) == [(k, i) for k in range(P) for i in range(N)], q.empty())

# a blocked get is released by a put from another thread
result = []
t = threading.Thread(target=lambda: result.append(q.get()))
t.start()
q.put('wake')
t.join()
print(result)
