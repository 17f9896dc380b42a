# Blocking put and get on cross-interpreter queues sleep until another
# thread or interpreter makes an item or room, and give up at the timeout.
import threading
import time
import _interpqueues
from concurrent import interpreters as ci
from concurrent.interpreters import _queues

def later(seconds, fn, *args):
    t = threading.Timer(seconds, fn, args)
    t.start()
    return t

# Within one interpreter: a waiting get and a waiting put are released by
# another thread, with no timeout, a timeout and an infinite one.
for timeout in [None, 10, float('inf')]:
    q = ci.create_queue(1)
    later(0.03, q.put, 'item')
    got = q.get(timeout=timeout)
    later(0.03, q.get)
    q.put('a')
    q.put('b', timeout=timeout)
    print(timeout, got, q.get_nowait(), q.empty())

# Timeouts run out: empty and full both wait before they raise.
q = ci.create_queue(1)
for label, attempt in [('get', lambda: q.get(timeout=0.05)),
                       ('put', lambda: (q.put_nowait(0), q.put(1, timeout=0.05)))]:
    start = time.monotonic()
    try:
        attempt()
    except (ci.QueueEmpty, ci.QueueFull) as e:
        print(label, type(e).__name__, time.monotonic() - start >= 0.04)
for bad in [-1, float('nan')]:
    for attempt in [lambda: q.get(timeout=bad), lambda: q.put(2, timeout=bad)]:
        try:
            attempt()
        except ValueError as e:
            print('ValueError', e)

# Across interpreters: a sub-interpreter's thread waits in get and put.
interp = ci.create()
inbox, outbox = ci.create_queue(), ci.create_queue(1)
interp.prepare_main(inbox=inbox, outbox=outbox)
def relay():
    m = __import__('__main__')
    while True:
        item = m.inbox.get()
        if item is None:
            return
        m.outbox.put(item * 10)          # waits while outbox is full
t = interp.call_in_thread(relay)
for n in range(1, 6):
    inbox.put(n)
# The relay fills the outbox, then waits in its put.
while not outbox.full():
    time.sleep(0.001)
print(outbox.full(), [outbox.get(timeout=10) for _ in range(5)])
inbox.put(None)
t.join()

# Many threads waiting on one small queue: every item arrives exactly once.
q = ci.create_queue(2)
totals = []
lock = threading.Lock()
def consume():
    s = 0
    while (item := q.get(timeout=30)) is not None:
        s += item
    with lock:
        totals.append(s)
def produce(base):
    for i in range(200):
        q.put(base + i, timeout=30)
consumers = [threading.Thread(target=consume) for _ in range(4)]
producers = [threading.Thread(target=produce, args=(k * 1000,)) for k in range(3)]
for th in consumers + producers:
    th.start()
for th in producers:
    th.join()
for _ in consumers:
    q.put(None, timeout=30)
for th in consumers:
    th.join()
print(sum(totals), sum(k * 1000 * 200 + 19900 for k in range(3)))

# Room made when an ended interpreter's items leave wakes a waiting put.
q = ci.create_queue(1)
other = ci.create()
other.prepare_main(q=q)
other.exec("from concurrent.interpreters import _queues\n"
           "q.put('theirs', unbounditems=_queues.UNBOUND_REMOVE)")
putter = threading.Thread(target=q.put, args=('ours',), kwargs={'timeout': 10})
putter.start()
time.sleep(0.05)
other.close()
putter.join()
print(q.qsize(), q.get_nowait())

# A queue destroyed under a waiting get ends the wait with an error.
q = ci.create_queue()
errors = []
def doomed():
    try:
        q.get(timeout=10)
    except _queues.QueueNotFoundError as e:
        errors.append(type(e).__name__)
waiter = threading.Thread(target=doomed)
waiter.start()
time.sleep(0.05)
_interpqueues.destroy(q.id)
waiter.join()
print(errors)
interp.close()

