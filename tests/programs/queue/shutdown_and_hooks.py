# queue: shutdown releases threads blocked in get, put and join (whether they were
# already waiting or arrive later, the outcome is the same), and a subclass that
# replaces the storage hooks keeps bounds, blocking and task accounting.
import queue
import threading


def in_thread(fn):
    result = []

    def body():
        try:
            result.append(fn())
        except Exception as e:
            result.append(type(e).__name__)

    t = threading.Thread(target=body)
    t.start()
    return t, result


# A getter on an empty queue and a putter on a full one both get ShutDown.
empty, full = queue.Queue(), queue.Queue(maxsize=1)
full.put("x")
getter, got = in_thread(empty.get)
putter, put = in_thread(lambda: full.put("y"))
empty.shutdown()
full.shutdown()
getter.join()
putter.join()
print(got, put, full.get(), full.qsize())

# After a plain shutdown the items left are still handed out, then ShutDown;
# task accounting is untouched.
q = queue.LifoQueue()
for i in range(3):
    q.put(i)
q.shutdown()
print([q.get_nowait() for _ in range(3)], q.unfinished_tasks)
for call in (q.get_nowait, lambda: q.get(timeout=5), lambda: q.put_nowait(9)):
    try:
        call()
    except queue.ShutDown:
        print("ShutDown")

# An immediate shutdown drops the items and counts them as done, so join() returns
# for a thread already waiting (once the item it took is acknowledged) and afterwards.
q = queue.PriorityQueue()
for i in (5, 4, 3):
    q.put(i)
print(q.get())
joiner, joined = in_thread(lambda: q.join() or "joined")
q.shutdown(immediate=True)
q.task_done()
joiner.join()
print(joined, q.qsize(), q.unfinished_tasks, q.empty())
q.join()
try:
    q.task_done()
except ValueError as e:
    print("ValueError", e)


# A subclass that keeps its items in a dict keyed by order of arrival and hands
# out the newest even number first, else the oldest item.
class EvenFirst(queue.Queue):
    def _init(self, maxsize):
        self.queue = {}
        self.serial = 0

    def _qsize(self):
        return len(self.queue)

    def _put(self, item):
        self.serial += 1
        self.queue[self.serial] = item

    def _get(self):
        evens = [k for k, v in self.queue.items() if v % 2 == 0]
        key = evens[-1] if evens else min(self.queue)
        return self.queue.pop(key)


q = EvenFirst(maxsize=3)
for i in (1, 2, 3):
    q.put(i)
print(q.full(), q.qsize())
try:
    q.put_nowait(4)
except queue.Full:
    print("Full")
putter, done = in_thread(lambda: q.put(4) or "put")
first = q.get()
putter.join()
print(first, done, [q.get() for _ in range(3)], q.empty(), q.unfinished_tasks)

# Timeouts are checked before waiting; a timeout of 0 never waits.
q = queue.Queue(maxsize=1)
for call in (lambda: q.get(timeout=0), lambda: q.put(1, timeout=0), lambda: q.put(2, timeout=0),
             lambda: q.put(2, True, -0.5), lambda: q.get(False, -1), lambda: q.get(timeout=0)):
    try:
        print(call())
    except (queue.Empty, queue.Full) as e:
        print(type(e).__name__)
    except ValueError as e:
        print("ValueError", e)
