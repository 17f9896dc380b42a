# Calls through the adaptive exact-argument forms enter and leave their
# frames inside one run of the loop. Results, exceptions, the handled
# exception, profile events of the frames already running, and a call whose
# self entry differs from the one the form first saw behave as plain calls.
import sys

CALL = 52
CALL_PY_EXACT_ARGS = 161

def warm(fn, *args):
    for _ in range(3):
        fn(*args)

def forms(fn):
    raw, ad = fn.__code__.co_code, fn.__code__._co_code_adaptive
    return [ad[i] for i in range(0, len(raw), 2) if raw[i] == CALL]

# ---- profile events for frames that were running when it was installed ----
seen = []

def prof(frame, event, arg):
    # The callers of the frame that installs the function (which itself is
    # left out here).
    if event == "return" and frame.f_code.co_name == "chain" and arg:
        seen.append(arg)

def chain(n, on):
    if n == 0:
        if on:
            sys.setprofile(prof)
        return 0
    return chain(n - 1, on) + 1

warm(chain, 5, False)
print(forms(chain)[-1] == CALL_PY_EXACT_ARGS, chain(4, True))
sys.setprofile(None)
print(seen)

# ---- exceptions and the handled exception ----
def thrower(n):
    if n == 0:
        raise ValueError("from the bottom")
    return thrower(n - 1)

def quiet(n):
    # Handles an exception of its own and returns normally.
    try:
        return thrower(n)
    except ValueError:
        return "quiet"

def catcher(n):
    try:
        raise KeyError("outer")
    except KeyError:
        try:
            thrower(n)
        except ValueError as e:
            inner = type(sys.exception()).__name__, str(e)
        q = quiet(n)
        return inner, q, type(sys.exception()).__name__

warm(catcher, 3)
print(catcher(6))
print(sys.exception())

def depth_of_traceback(n):
    try:
        thrower(n)
    except ValueError as e:
        tb, k = e.__traceback__, 0
        while tb is not None:
            k += 1
            tb = tb.tb_next
        return k

warm(depth_of_traceback, 2)
print(depth_of_traceback(7))

# ---- the self entry changes under a rewritten call site ----
class K:
    def m(self, x):
        return ("method", x)

def call_m(o, x):
    return o.m(x)

warm(call_m, K(), 1)
print(call_m(K(), 2))
o = K()
o.m = lambda x: ("instance", x)
print(call_m(o, 3))
o.m = K.m
try:
    call_m(o, 4)
except TypeError as e:
    print(e)
o.m = lambda: "none"
try:
    call_m(o, 5)
except TypeError as e:
    print(e)

# ---- a generator made by a flat callee, run by its caller ----
def numbers(n):
    yield from range(n)

def make(n):
    return numbers(n)

def total(n):
    return sum(make(n))

warm(total, 3)
print(total(5))
