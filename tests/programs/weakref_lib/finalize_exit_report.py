# At exit an error of a finalizer's function goes to sys.unraisablehook and
# the run goes on; once the run is over, a finalizer that fires dies without
# calling its function. detach() meeting an object that is already gone,
# before its finalizer fired, makes the call itself: it returns None only
# for a dead finalizer.
import atexit
import sys
import weakref


class Res:
    pass


late = Res()


def after_run():
    # Registered before any finalizer exists, so it runs after the exit run.
    print("after the exit run:", late_fin(), late_fin.alive)


atexit.register(after_run)


def hook(rec):
    print("hook:", rec.exc_type.__name__, rec.exc_value, rec.object,
          repr(fail) in rec.err_msg, rec.exc_traceback is not None)


def fail():
    raise KeyError("boom")


keep = [Res(), Res()]
weakref.finalize(keep[0], print, "runs after the failing one")
weakref.finalize(keep[1], fail)
late_fin = weakref.finalize(late, print, "never printed")
late_fin.atexit = False
sys.unraisablehook = hook

# Callbacks of weak references to y run after y is gone; in whichever order
# they run, the finalizer's function runs once and detach() gives None with
# the finalizer dead.
log = []
y = Res()
fin = weakref.finalize(y, log.append, "y finalized")
probe = weakref.ref(y, lambda _: log.append(("detach", fin.detach(), fin.alive)))
del y
print(log, fin.alive)
print("end")
