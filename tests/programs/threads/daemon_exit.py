# Daemon threads still running at exit, one in Python code that allocates,
# one blocked in a read, one in a lock wait, are stopped for good before
# the modules are torn down: the program ends normally, with what it
# printed and nothing from the threads after.
import _thread
import os

counter = [0]
def spin():
    while True:
        counter[0] += 1
        kept = [counter, {"n": counter[0]}]

r, w = os.pipe()
def blocked_read():
    os.read(r, 1)
    print("read returned")

held = _thread.allocate_lock()
held.acquire()
def blocked_lock():
    held.acquire()
    print("lock acquired")

for f in (spin, blocked_read, blocked_lock):
    _thread.start_new_thread(f, ())
while counter[0] < 1000:
    pass
print("main done")
