# Code outside the library relies on queue.Queue's storage hooks and its
# lock: subclasses replace _init/_qsize/_put/_get to change the order in
# which items are handed out, callers take q.mutex to empty q.queue and
# reset unfinished_tasks, and monitors read unfinished_tasks.
import bisect
import queue
import threading


class LargestFirst(queue.Queue):
    """Hands out the largest item first: a sorted list, taken from its end."""

    def _init(self, maxsize):
        self.queue = []

    def _qsize(self):
        return len(self.queue)

    def _put(self, item):
        bisect.insort(self.queue, item)

    def _get(self):
        return self.queue.pop()


def worker(q, out, lock):
    # Take items until the queue is shut down and empty.
    while True:
        try:
            item = q.get()
        except queue.ShutDown:
            return
        with lock:
            out.append(item)
        q.task_done()


# One worker started after the puts takes the items in falling order;
# join() returns once each one is acknowledged.
q = LargestFirst()
for n in (3, 9, 1, 7, 5):
    q.put(n)
print(q.qsize(), q.unfinished_tasks)
taken, lock = [], threading.Lock()
t = threading.Thread(target=worker, args=(q, taken, lock))
t.start()
q.join()
print(taken, q.unfinished_tasks, q.empty())
q.shutdown()
t.join()

# A bounded subclass shared by three workers while the main thread puts:
# puts wait for room, every item is taken exactly once, join() waits for all.
q = LargestFirst(maxsize=4)
taken = []
workers = [threading.Thread(target=worker, args=(q, taken, lock)) for _ in range(3)]
for t in workers:
    t.start()
for n in range(40):
    q.put(n)
q.join()
print(sorted(taken) == list(range(40)), q.unfinished_tasks)
q.shutdown()
for t in workers:
    t.join()

# Emptying a queue by hand under its mutex, as outside code does: a thread in
# join() is released once unfinished_tasks is reset and all_tasks_done told.
q = LargestFirst()
for n in (4, 8, 6):
    q.put(n)
released = []
joiner = threading.Thread(target=lambda: released.append(q.join() or 'joined'))
joiner.start()
with q.mutex:
    print(list(q.queue), q.unfinished_tasks)
    q.queue.clear()
    q.unfinished_tasks = 0
    q.all_tasks_done.notify_all()
joiner.join()
print(released, q.qsize(), q.empty(), q.unfinished_tasks)

# The same on a full bounded queue: a put waiting for room (or arriving
# later) goes through once not_full is told.
q = LargestFirst(maxsize=2)
q.put(1)
q.put(2)
putter = threading.Thread(target=q.put, args=(10,))
putter.start()
with q.mutex:
    q.queue.clear()
    q.not_full.notify_all()
putter.join()
print(q.get_nowait(), q.empty())
