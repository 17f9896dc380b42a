# Contexts across threads: a shared context is entered by one thread at a
# time, and each thread's values (and the variable's shared cache) stay its
# own.
import threading
from contextvars import Context, ContextVar, copy_context

var = ContextVar("var")
shared = Context()
inside = [0]
overlap = [False]
entered = [0]
refused = [0]
lock = threading.Lock()


def in_shared():
    with lock:
        inside[0] += 1
        if inside[0] != 1:
            overlap[0] = True
        entered[0] += 1
    var.set(threading.get_ident())
    with lock:
        inside[0] -= 1


def racer():
    for _ in range(300):
        try:
            shared.run(in_shared)
        except RuntimeError as e:
            if not str(e).endswith(" is already entered"):
                raise
            with lock:
                refused[0] += 1


wrong = []


def own_values(n):
    for i in range(500):
        var.set((n, i))
        if var.get() != (n, i):
            wrong.append((n, i, var.get()))
        c = copy_context()
        if c[var] != (n, i):
            wrong.append(("copy", n, i))


threads = [threading.Thread(target=racer) for _ in range(4)]
threads += [threading.Thread(target=own_values, args=(n,)) for n in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(overlap[0], entered[0] + refused[0], wrong)
print(var.get("main has none"))

# Comparing two contexts in opposite orders from two threads at once
# finishes (each map is read under its own lock only).
def filled(n):
    c = Context()
    def fill():
        for i in range(n):
            keys[i].set(i)
    c.run(fill)
    return c
keys = [ContextVar("k%d" % i) for i in range(50)]
x, y = filled(50), filled(50)
results = []
def compare(a, b):
    ok = True
    for _ in range(2000):
        ok &= a == b
    results.append(ok)
pair = [threading.Thread(target=compare, args=(x, y)), threading.Thread(target=compare, args=(y, x))]
for t in pair:
    t.start()
for t in pair:
    t.join()
print(results)
