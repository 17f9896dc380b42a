# WeakMethod: dead when either the instance or the function dies, callback
# called once with the WeakMethod, equality by identity once dead, and no
# callback for a WeakMethod that was dropped first.
import types
import weakref


class C:
    def m(self):
        return "m"


def f(self):
    return "f"


calls = []
c = C()
wm = weakref.WeakMethod(c.m, calls.append)
wf = weakref.WeakMethod(types.MethodType(f, c), lambda r: calls.append(("f", r is wf)))
print(wf()(), wm()(), type(wm()).__name__, isinstance(wm, weakref.ref))

# The function goes first: the WeakMethod dies and calls back once.
del f
print(wf(), calls)
# Then the instance: only wm still has a callback to call.
del c
print(wm(), len(calls), calls[1] is wm)

# Equality: alive ones compare their targets, dead ones only themselves.
d = C()
w1, w2 = weakref.WeakMethod(d.m), weakref.WeakMethod(d.m)
print(w1 == w2, w1 != w2, w1 == d.m, w2 in {w1}, hash(w1) == hash(d))
del d
print(w1 == w2, w1 != w2, w1 == w1, w2 in {w1})

# A WeakMethod dropped before its target never calls back.
hits = []
e = C()
w = weakref.WeakMethod(e.m, hits.append)
probe = weakref.ref(w)
del w
print(probe())
del e
print(hits)
