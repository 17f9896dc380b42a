# Registrations and checks on ABCs from several threads at once: every
# answer stays right while caches are filled and invalidated concurrently.
import _thread
from abc import ABC

class Base(ABC):
    pass

N = 4
ROUNDS = 200
classes = [[type(f"C{t}_{i}", (), {}) for i in range(ROUNDS)] for t in range(N)]
errors = []
done = _thread.allocate_lock()
remaining = [N]
count_lock = _thread.allocate_lock()

def worker(t):
    try:
        mine = classes[t]
        for i, cls in enumerate(mine):
            if issubclass(cls, Base):
                errors.append(("early", t, i))
            Base.register(cls)
            if not issubclass(cls, Base) or not isinstance(cls(), Base):
                errors.append(("late", t, i))
            # Classes of the other threads: either answer may be right now,
            # but asking must never fail.
            other = classes[(t + 1) % N][i]
            issubclass(other, Base)
    except BaseException as e:
        errors.append(repr(e))
    with count_lock:
        remaining[0] -= 1
        if remaining[0] == 0:
            done.release()

done.acquire()
for t in range(N):
    _thread.start_new_thread(worker, (t,))
done.acquire()
print(errors)
print(all(issubclass(c, Base) for row in classes for c in row))
print(issubclass(int, Base), isinstance(object(), Base))
