# At exit the entry waits for non-daemon threads (daemon=False) that are
# still running; daemon threads and finished threads are not waited for.
# Deep recursion in a thread ends in RecursionError, not a crash.
import _thread

def deep(n):
    return deep(n + 1)

def recurse():
    try:
        deep(0)
    except RecursionError:
        print("RecursionError in thread")
_thread.start_joinable_thread(recurse).join()

# _shutdown waits for the running non-daemon threads, then returns.
g2 = _thread.allocate_lock()
g2.acquire()
def first():
    g2.acquire()
    print("first thread ends")
_thread.start_joinable_thread(first, daemon=False)
g2.release()
print(_thread._shutdown())
print("shutdown returned")

gate = _thread.allocate_lock()
gate.acquire()
def late():
    gate.acquire()
    for i in range(3):
        print("late", i)
h = _thread.start_joinable_thread(late, daemon=0)
# A daemon thread blocked for ever does not hold up the exit.
stuck = _thread.allocate_lock()
stuck.acquire()
_thread.start_joinable_thread(stuck.acquire)
print("main done")
gate.release()
