# _thread.RLock: ownership, recursion counts, save/restore and the owner
# path that skips the argument checks.
import _thread

def err(f):
    try:
        f()
    except Exception as e:
        return type(e).__name__ + ": " + str(e)
    return "no error"

def in_thread(f):
    out = []
    _thread.start_joinable_thread(lambda: out.append(f())).join()
    return out[0]

r = _thread.RLock(1, 2, key="ignored")
print(r.locked(), r._is_owned(), r._recursion_count())
print(r.acquire(), r.acquire(), r.locked(), r._recursion_count())
print(repr(r).startswith("<locked RLock object count=2 at 0x"))
# The owner path comes first: no ValueError for a timeout without blocking.
print(r.acquire(False, 5), r._recursion_count())
r.release()
print("other thread:", in_thread(r._recursion_count), in_thread(r._is_owned),
      in_thread(lambda: r.acquire(False)), in_thread(lambda: err(r.release)))
print("timed out elsewhere:", in_thread(lambda: r.acquire(timeout=0.05)))

state = r._release_save()
print(state[0], state[1] == _thread.get_ident(), r.locked(), r._is_owned())
r._acquire_restore((2, 0))
print(r._recursion_count(), r._is_owned())
r.release()
r.release()
print(r.locked(), err(r.release), err(r._release_save))
r._acquire_restore((0, 0))
print(r.locked())

for label, call in [
    ("not a tuple", lambda: r._acquire_restore([1, 2])),
    ("three items", lambda: r._acquire_restore((1, 2, 3))),
    ("negative count", lambda: r._acquire_restore((-1, 0))),
    ("non-blocking with timeout", lambda: r.acquire(False, 1)),
    ("negative timeout", lambda: r.acquire(timeout=-2)),
]:
    print(label, "->", err(call))

with r:
    with r:
        print("nested", r._recursion_count())
print("free", r.locked())

class Sub(_thread.RLock):
    pass
s = Sub()
print(repr(s).startswith("<unlocked Sub object count=0 at 0x"))
