# multiprocessing.sharedctypes: the lock argument of Value and Array, what
# synchronized() makes, and the wrappers' lock protocol.
import multiprocessing as mp
import threading
from multiprocessing import sharedctypes

if __name__ == "__main__":
    # lock=True makes a new RLock, a lock object is used as given, False
    # gives the raw object; anything else is refused.
    tlock = threading.Lock()
    for lock in (True, tlock, False):
        v = mp.Value("i", 7, lock=lock)
        got = v.get_lock() if hasattr(v, "get_lock") else None
        print("wrapped" if hasattr(v, "get_obj") else "raw", v.value,
              type(got).__name__ if lock is True else got is (tlock if lock else None))
    for lock in (None, "yes", 0, object()):
        try:
            mp.Array("d", 2, lock=lock)
        except AttributeError:
            print("refused", type(lock).__name__)

    # synchronized(): a new RLock by default; a wrapper is re-wrapped around
    # the object it holds, with the new lock.
    raw = mp.RawArray("h", [1, 2, 3])
    s = sharedctypes.synchronized(raw)
    print(type(s).__name__, type(s.get_lock()).__name__, s.get_obj() is raw)
    mine = mp.Lock()
    again = sharedctypes.synchronized(s, mine)
    print(type(again).__name__, again.get_obj() is raw, again.get_lock() is mine,
          list(again))
    text = sharedctypes.synchronized(mp.RawArray("c", b"ab\0d"))
    print(type(text).__name__, text.value, text.raw, len(text))
    text.raw = b"xyzw"
    print(text.value, text[:])
    try:
        sharedctypes.synchronized(raw, "not a lock")
    except AttributeError:
        print("AttributeError")

    # The wrapper is a lock too: with-statement, acquire and release reach
    # the wrapped lock.
    v = mp.Value("l", 1)
    with v as entered:
        print(entered, v.acquire(False))      # an RLock: the owner may re-enter
        v.release()
    print(v.acquire(timeout=0), v.get_lock().acquire(False))
    v.release()
    v.release()
    print(repr(v), repr(sharedctypes.synchronized(mp.RawValue("d", 0.5))))

    # Values and arrays are read and written under the lock.
    counter = mp.Value("i", 0)
    def bump():
        for _ in range(200):
            with counter:
                counter.value += 1
    ts = [threading.Thread(target=bump) for _ in range(4)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    print(counter.value)

    try:
        mp.RawValue("i", 1, 2)
    except TypeError:
        print("TypeError")
    c = sharedctypes.copy(mp.RawValue("Q", 5))
    print(type(c) is type(mp.RawValue("Q")), c.value)
