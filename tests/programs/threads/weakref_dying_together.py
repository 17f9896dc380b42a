# An object and its weak reference dropped at the same moment on two
# threads: the reference unlinks itself from the object's list while the
# object is being freed, and neither touches the other after it is gone.
import threading
import weakref


class Thing:
    pass


ROUNDS = 3000
slots = [None, None]
go = threading.Barrier(3)
done = threading.Barrier(3)


def dropper(i):
    for _ in range(ROUNDS):
        go.wait()
        slots[i] = None
        done.wait()


threads = [threading.Thread(target=dropper, args=(i,)) for i in range(2)]
for t in threads:
    t.start()
alive = 0
for n in range(ROUNDS):
    obj = Thing()
    extra = weakref.ref(obj) if n % 2 else None  # a second entry in the list
    slots[0], slots[1] = obj, weakref.ref(obj)
    del obj
    go.wait()
    done.wait()
    if extra is not None and extra() is not None:
        alive += 1
for t in threads:
    t.join()
print("referents still reachable:", alive)
