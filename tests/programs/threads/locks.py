# _thread.lock: acquire with blocking and time-outs, release from another
# thread, the context manager, repr and the exact error texts.
import _thread

def err(f):
    try:
        f()
    except Exception as e:
        return type(e).__name__ + ": " + str(e)
    return "no error"

l = _thread.allocate_lock()
print(type(l) is _thread.lock, _thread.LockType is _thread.lock)
print(repr(l).startswith("<unlocked lock object at 0x"))
print(l.acquire(), l.locked(), repr(l).startswith("<locked lock object at 0x"))
# A held lock: non-blocking and timed attempts fail without waiting forever.
print(l.acquire(False), l.acquire(blocking=False), l.acquire(True, 0), l.acquire(timeout=0.05))
print(l.acquire(timeout=-0.0))
l.release()
print(l.locked())

for label, call in [
    ("release unlocked", l.release),
    ("non-blocking with timeout", lambda: l.acquire(False, 1)),
    ("negative timeout", lambda: l.acquire(timeout=-0.5)),
    ("too large", lambda: l.acquire(timeout=9223372036.5)),
    ("nan", lambda: l.acquire(timeout=float("nan"))),
    ("str timeout", lambda: l.acquire(timeout="1")),
    ("huge int timeout", lambda: l.acquire(timeout=2 ** 70)),
    ("None blocking", lambda: l.acquire(None)),
    ("lock with argument", lambda: _thread.lock(1)),
    ("subclass", lambda: type("L", (_thread.lock,), {})),
]:
    print(label, "->", err(call) if label != "lock with argument" else err(call).split(":")[0])
print(l.locked())

# The largest time-out is accepted (the lock is free, so no wait).
print(l.acquire(timeout=9223372036.0), l.acquire(timeout=0))
l.release()

# Context manager, with the same lock taken again afterwards.
with l as got:
    print("inside", got, l.locked())
print("after", l.locked())

# A lock taken by the main thread is released by another thread.
l.acquire()
done = _thread.allocate_lock()
done.acquire()
def releaser():
    l.release()
    done.release()
_thread.start_new_thread(releaser, ())
done.acquire()
print("released elsewhere", l.locked())
print(err(l.release))

# A blocked acquire wakes when another thread releases.
gate = _thread.allocate_lock()
gate.acquire()
order = []
def waiter():
    gate.acquire()
    order.append("waiter got it")
    gate.release()
h = _thread.start_joinable_thread(waiter)
order.append("main releases")
gate.release()
h.join()
print(order)
