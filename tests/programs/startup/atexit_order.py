# atexit callbacks run after the program, newest registration first, with
# their arguments; one that raises SystemExit is reported through
# sys.unraisablehook and the older ones are not called. The status stays 0.
import atexit
import sys


def show(*args, **kwargs):
    print("callback", args, kwargs)


def stop():
    raise SystemExit(5)


def hook(u):
    print("unraisable:", u.err_msg.split(" at 0x")[0], type(u.exc_value).__name__, u.object)


sys.unraisablehook = hook
atexit.register(show, 1)
atexit.register(stop)
atexit.register(show, 3, key="v")
print("main done")
