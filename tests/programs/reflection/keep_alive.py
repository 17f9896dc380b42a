# Objects displaced by __code__, __class__ and __bases__ assignments are kept
# only until the assigning frame moves on: a long loop of assignments does
# not keep every old value alive.
from builtins import compile
import _weakref

def live(refs):
    n = 0
    for r in refs:
        if r() is not None:
            n += 1
    return n

def f():
    return "first"

refs = []
for i in range(1000):
    c = compile(str(i), "<k>", "eval")
    f.__code__ = c
    refs.append(_weakref.ref(c))
    del c
print(f(), live(refs))
f.__code__ = (lambda: "last").__code__
print(f(), live(refs))

# The same from inside a function called in a loop, and from a nested call.
def swap(fn, code):
    fn.__code__ = code

def outer():
    held = []
    for i in range(200):
        c = compile(str(i + 5000), "<k>", "eval")
        held.append(_weakref.ref(c))
        swap(f, c)
        del c
    return held

held = outer()
f.__code__ = (lambda: "again").__code__
print(f(), live(held))

class A:
    pass
class B:
    pass
o = A()
for i in range(10000):
    o.__class__ = B if i % 2 else A
print(type(o).__name__)
