# Threads call a function in loops (plain calls, recursion, a bound method,
# calls made by native code) while another thread keeps replacing its
# __code__ with one of two code objects. Every call runs one of the two
# whole, even when its code is replaced while its frame runs. Once the
# threads are done and the function has a third code, the two are freed.
import threading
import types
import _weakref
from builtins import compile, exec

SRC = """
def f(n):
    k = 0
    for i in range(30):
        k += i
    if n:
        return (TAG, f(n - 1)[1] + 1, k)
    return (TAG, 0, k)
"""

def fresh(tag):
    # A code object nothing else refers to: the module code that made the
    # function is dropped, and so is the function with its namespace.
    ns = {}
    exec(compile(SRC.replace("TAG", repr(tag)), "<swap>", "exec"), ns)
    code = ns["f"].__code__
    ns.clear()
    return code

def f(n):
    return ("start", n, 0)

code_a = fresh("a")
code_b = fresh("b")
f.__code__ = code_a

WORKERS = 4
ROUNDS = 800
stop = threading.Event()
bad = [None] * WORKERS

def ok(r, n):
    return r[0] in ("a", "b") and r[1] == n and r[2] == 435

def worker(w):
    m = types.MethodType(f, 3)
    wrong = 0
    for i in range(ROUNDS):
        n = i % 7
        if not ok(f(n), n):
            wrong += 1
        if not ok(m(), 3):
            wrong += 1
        for n, r in enumerate(map(f, range(3))):
            if not ok(r, n):
                wrong += 1
    bad[w] = wrong

def flipper():
    while not stop.is_set():
        f.__code__ = code_b
        f.__code__ = code_a

flip = threading.Thread(target=flipper)
flip.start()
workers = [threading.Thread(target=worker, args=(w,)) for w in range(WORKERS)]
for t in workers:
    t.start()
for t in workers:
    t.join()
stop.set()
flip.join()
print(bad)

refs = [_weakref.ref(code_a), _weakref.ref(code_b)]
f.__code__ = fresh("c")
del code_a, code_b

def freed():
    return [r() is None for r in refs]

print(f(2))
print(freed())
