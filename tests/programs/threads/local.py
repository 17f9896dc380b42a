# _thread._local: one attribute dict per thread, a subclass __init__ run
# once per thread, and the error texts.
import _thread

def err(f):
    try:
        f()
    except BaseException as e:
        return type(e).__name__ + ": " + str(e)
    return "no error"

def in_thread(f):
    out = []
    _thread.start_joinable_thread(lambda: out.append(f())).join()
    return out[0]

loc = _thread._local()
loc.x = 1
print(loc.x, loc.__dict__)
print(in_thread(lambda: err(lambda: loc.x)))
print(in_thread(lambda: (setattr(loc, "x", 2), loc.x, loc.__dict__)[1:]))
print(loc.x, loc.__dict__ is loc.__dict__, in_thread(lambda: loc.__dict__) is not loc.__dict__)
del loc.x
print(err(lambda: loc.x), err(lambda: delattr(loc, "x")))
print(err(lambda: setattr(loc, "__dict__", {})), err(lambda: delattr(loc, "__dict__")))
print(err(lambda: _thread._local(1)), err(lambda: _thread._local(a=1)))

calls = []
guard = _thread.allocate_lock()
class Counter(_thread._local):
    def __init__(self, start, *, step):
        with guard:
            calls.append((start, step))
        self.value = start
    def bump(self):
        self.value += self.step_size
Counter.step_size = 5
c = Counter(10, step=1)
c.bump()
print(c.value, calls)
print(in_thread(lambda: (c.bump(), c.value)[1]), c.value, calls)
print(err(lambda: c.missing))

# An __init__ that fails in a new thread fails that access; the next access
# runs it again.
attempts = []
class Flaky(_thread._local):
    def __init__(self):
        attempts.append(_thread.get_ident() == main)
        if len(attempts) == 2:
            raise ValueError("first try in the thread")
        self.ok = True
main = _thread.get_ident()
f = Flaky()
print(in_thread(lambda: (err(lambda: f.ok), f.ok)), attempts)

# A thread's dicts are dropped when it ends.
import _weakref
class Marker:
    pass
m = Marker()
w = _weakref.ref(m)
in_thread(lambda: setattr(loc, "m", m))
del m
print(w() is None)
