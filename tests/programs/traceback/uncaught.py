# The default hooks print through the traceback module: an unraisable
# report with its traceback entries, then an uncaught exception with its
# chain, as the interpreter reports it.
import sys

def divide():
    return 1 / 0

try:
    divide()
except ZeroDivisionError as e:
    err = e
sys.__unraisablehook__((type(err), err, err.__traceback__, "while testing", None))
print("reported")

def outer():
    try:
        divide()
    except ZeroDivisionError:
        raise KeyError("top")
outer()
