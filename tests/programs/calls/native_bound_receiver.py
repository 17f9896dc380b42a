# Bound native functions and methods pass their receiver to the callee
# without counting it again; whatever the callee keeps must still hold it,
# and no count may drift over many calls.
import sys, math, operator, gc, contextvars, functools

def drift(obj, call, rounds=2000):
    before = sys.getrefcount(obj)
    for _ in range(rounds):
        call()
    return sys.getrefcount(obj) - before

lst = []
app = lst.append
print("append", drift(lst, lambda: app(1)), len(lst))
d = {}
sd = d.setdefault
print("setdefault", drift(d, lambda: sd("k", 0)), d)
print("module function", drift(math, lambda: math.gcd(12, 18)))
g = math.gcd
print("held module function", drift(math, lambda: g(12, 18)))
print("builtin", drift(sys.modules["builtins"], lambda: abs(-3)))
print("keywords", drift(lst, lambda: lst.sort(key=None, reverse=False)))
s = "a{}b"
fmt = s.format
print("str method", drift(s, lambda: fmt(1)), fmt(2))

# A callee that keeps its receiver beyond the call: the iterator outlives
# every other reference to the list.
def kept_by_iterator():
    data = [1, 2, 3]
    make = data.__iter__
    it = make()
    del make, data
    gc.collect()
    return list(it)
print("kept", kept_by_iterator())

# The bound method is the receiver's only owner, and it goes while running.
class Box:
    pass
def only_owner():
    b = Box()
    b.items = [10, 20]
    pop = b.items.pop
    del b
    return pop(), pop()
print("only owner", only_owner())

# Keywords, a wrong arity and a wrong keyword through a bound receiver.
try:
    [].append()
except TypeError as e:
    print("TypeError")
try:
    math.gcd(1, x=2)
except TypeError as e:
    print("TypeError")
try:
    app(1, 2)
except TypeError as e:
    print("TypeError")

# A receiver handed on to Python code: Context.run calls back with the rest.
ctx = contextvars.copy_context()
run = ctx.run
print("run", run(lambda a, b=0: a + b, 2, b=3), drift(ctx, lambda: run(len, "ab")))

# Bound methods stored in containers and called from a partial.
calls = [lst.clear, functools.partial(lst.extend, [4, 5])]
for c in calls:
    c()
print("after", lst, sys.getrefcount(lst) == sys.getrefcount(lst))
print("methodcaller", operator.methodcaller("count", 4)(lst))
