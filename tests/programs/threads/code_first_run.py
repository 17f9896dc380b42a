# Code made by code.replace() is checked when it first runs. Many threads
# call a fresh copy at the same moment and read its co_code meanwhile: each
# call returns the right value, and co_code always shows the units given
# (the check turns the borrowed load below into an owned one underneath).
import _thread

def f():
    x = None
    return x

# RESUME; BUILD_LIST 0; STORE_FAST x; LOAD_FAST_BORROW x; LOAD_CONST None;
# STORE_FAST x; RETURN_VALUE
units = bytes([128, 0, 46, 0, 112, 0, 86, 0, 82, 0, 112, 0, 35, 0])
results = []
lock = _thread.allocate_lock()

def worker(g):
    seen = []
    for _ in range(20):
        seen.append((g(), g.__code__.co_code == units))
    with lock:
        results.extend(seen)

for round in range(10):
    g = type(f)(f.__code__.replace(co_code=units, co_consts=(None,), co_stacksize=2), {})
    handles = [_thread.start_joinable_thread(lambda: worker(g)) for _ in range(6)]
    for h in handles:
        h.join()
print(len(results), all(r == ([], True) for r in results))
