# Limits and run-time settings: recursion limit, switch interval, int/str
# digit limit, coroutine origin tracking, async-generator hooks.
import sys

def attempt(f, *args):
    try:
        r = f(*args)
    except (ValueError, TypeError, OverflowError, RecursionError) as e:
        print(type(e).__name__ + ":", e)
    else:
        print("ok", r)

print(sys.getrecursionlimit())
attempt(sys.setrecursionlimit, 0)
attempt(sys.setrecursionlimit, "5")
attempt(sys.setrecursionlimit, 2**40)
def at_depth(n, limit):
    if n:
        return at_depth(n - 1, limit)
    return sys.setrecursionlimit(limit)
try:
    at_depth(30, 20)
except RecursionError as e:
    m = str(e)
    print(m.startswith("cannot set the recursion limit to 20 at the recursion depth "), m.endswith(": the limit is too low"))
print(sys.getrecursionlimit())
sys.setrecursionlimit(60)
def deep(n):
    return deep(n + 1)
try:
    deep(0)
except RecursionError as e:
    print("RecursionError:", e)
sys.setrecursionlimit(1000)
print(sys.getrecursionlimit())

print(sys.getswitchinterval())
attempt(sys.setswitchinterval, 0.0)
attempt(sys.setswitchinterval, -0.0)
attempt(sys.setswitchinterval, 1)
attempt(sys.setswitchinterval, 0.25)
print(sys.getswitchinterval())
sys.setswitchinterval(float("nan"))
print(sys.getswitchinterval())
sys.setswitchinterval(0.005)

print(sys.get_int_max_str_digits())
attempt(sys.set_int_max_str_digits, 639)
attempt(sys.set_int_max_str_digits, -1)
attempt(sys.set_int_max_str_digits, 640)
attempt(int, "1" * 641)
attempt(sys.set_int_max_str_digits, 0)
print(len(str(10 ** 5000)))
sys.set_int_max_str_digits(4300)

attempt(sys.set_coroutine_origin_tracking_depth, -1)
sys.set_coroutine_origin_tracking_depth(3)
print(sys.get_coroutine_origin_tracking_depth())
sys.set_coroutine_origin_tracking_depth(0)

print(sys.get_asyncgen_hooks())
attempt(sys.set_asyncgen_hooks, 1, 2)
print(sys.get_asyncgen_hooks())
first = lambda g: None
fin = lambda g: None
sys.set_asyncgen_hooks(first, fin)
h = sys.get_asyncgen_hooks()
print(h.firstiter is first, h.finalizer is fin)
sys.set_asyncgen_hooks(finalizer=None)
h = sys.get_asyncgen_hooks()
print(h.firstiter is first, h.finalizer)
try:
    sys.set_asyncgen_hooks(bogus=1)
except TypeError as e:
    print("TypeError:", e)
sys.set_asyncgen_hooks(None, None)

print(sys.is_finalizing(), sys._get_cpu_count_config())
