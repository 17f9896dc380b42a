# Finalizers left alive run at exit, newest first, from an atexit hook that
# is registered when the first finalizer is made: one that raises does not
# stop the others, one made during the exit run runs next, and one whose
# atexit flag is off never runs (not even when its object dies later).
import atexit
import weakref


class Res:
    pass


keep = [Res() for _ in range(4)]
atexit.register(print, "atexit function registered before the first finalizer")
weakref.finalize(keep[0], print, "oldest")


def fail():
    raise ValueError("finalizer failed")


def spawn():
    print("spawning")
    weakref.finalize(keep[3], print, "made during the exit run")


weakref.finalize(keep[1], fail)
weakref.finalize(keep[2], spawn)
off = weakref.finalize(keep[3], print, "atexit off")
off.atexit = False
print(off.atexit, off.alive)
atexit.register(print, "atexit function registered last")
print("end")
