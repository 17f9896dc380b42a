# Threads blocked in a pipe read, a queue get, a lock acquire, a join and a
# file read through io never hold up a stop of the world: collections and
# sys._current_frames complete while they wait, and every wait still ends
# with its value once it is released.
import _queue
import _thread
import gc
import io
import os
import sys

results = {}
guard = _thread.allocate_lock()
def put(name, value):
    with guard:
        results[name] = value

r, w = os.pipe()
fr, fw = os.pipe()
q = _queue.SimpleQueue()
lock = _thread.allocate_lock()
lock.acquire()
release_joined = _thread.allocate_lock()
release_joined.acquire()

def pipe_reader():
    put("pipe", os.read(r, 100))
def queue_getter():
    put("queue", q.get())
def lock_waiter():
    put("lock", lock.acquire(timeout=30))
    lock.release()
def joined():
    release_joined.acquire()
    put("joined-ran", True)
joined_handle = _thread.start_joinable_thread(joined)
def joiner():
    joined_handle.join()
    put("join", "done")
def file_reader():
    with io.open(fr, "rb", closefd=False) as f:
        put("file", f.read(5))

handles = [_thread.start_joinable_thread(f)
           for f in (pipe_reader, queue_getter, lock_waiter, joiner, file_reader)]

# Every thread has begun running Python code (a thread may take a moment to
# start on a busy machine).
while len(sys._current_frames()) < 7:
    pass

# While they wait: collections and frame listings stop the world many times.
rounds = 0
for i in range(30):
    gc.collect()
    frames = sys._current_frames()
    rounds += 1
print(rounds, len(frames) == 7, results)

os.write(w, b"through the pipe")
q.put(["queued", 1])
lock.release()
release_joined.release()
os.write(fw, b"hello world")
for h in handles:
    h.join()
print(sorted(results.items()))
