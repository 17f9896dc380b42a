# A function called through a global name keeps running, and its result
# comes back, when the name is rebound or deleted after the lookup: while
# the arguments are still being computed, from inside the function itself,
# while a generator waits with the callable on its stack, and with
# star-arguments and keywords. A function that loses its last reference
# with no call running it is freed at once (its weak reference callback runs
# before the next statement).
import gc
import weakref

def fresh(tag):
    def f(*args, **kw):
        return (tag, args, sorted(kw.items()))
    return f

def rebind_to(value):
    global target
    target = value
    gc.collect()
    return 1

def by_args():
    return target(rebind_to(None), 2)

def by_star():
    return target(*[rebind_to(None), 2], k=rebind_to(None))

def by_keyword():
    return target(0, key=rebind_to(fresh("other")))

for run in (by_args, by_star, by_keyword):
    for i in range(3):          # the third run uses the cached lookup
        target = fresh(i)
        print(run.__name__, run())

def self_delete(n):
    global self_delete
    del self_delete
    gc.collect()
    junk = [[k] for k in range(200)]
    return n * 2

def call_self_delete(n):
    return self_delete(n)

for i in range(3):
    def self_delete(n):
        global self_delete
        del self_delete
        gc.collect()
        junk = [[k] for k in range(200)]
        return n * 2 + len(junk)
    print("self_delete", call_self_delete(i), "self_delete" in globals())

def add(a, b):
    return a + b

def waiting():
    yield add(1, (yield "sent"))

for i in range(3):
    def add(a, b):
        return a + b + 100
    g = waiting()
    print(next(g))
    add = None
    gc.collect()
    print(g.send(i))

def probe():
    return 7

def call_probe():
    return probe()

for _ in range(5):
    call_probe()
events = []
ref = weakref.ref(probe, lambda r: events.append("freed"))
del probe
events.append("after del")
print(events, ref())

# A function operand of a binary operator whose reflected method drops the
# function's last name: the operator still reports on the function.
class Dropper:
    def __radd__(self, other):
        global operand
        del operand
        del other
        gc.collect()
        return NotImplemented

def add_operand():
    return operand + Dropper()

for i in range(3):
    def operand():
        pass
    try:
        add_operand()
    except TypeError as e:
        print(str(e).replace("'", ""))
