# WeakMethod and finalize.
import weakref


class A:
    def __init__(self, n):
        self.n = n

    def m(self):
        return self.n


a = A(7)
wm = weakref.WeakMethod(a.m)
calls = []
wm2 = weakref.WeakMethod(a.m, lambda r: calls.append(r is wm2))
print(wm()(), wm() == a.m, wm == wm2, hash(wm) == hash(wm2))
del a
print(wm(), calls)
try:
    weakref.WeakMethod(len)
except TypeError as e:
    print("TypeError", e)

b = A(8)
f = weakref.finalize(b, print, "finalized", 8)
print(f.alive, f.atexit, f.peek()[1:3])
del b
print(f.alive, f(), f.peek())

c = A(9)
f2 = weakref.finalize(c, lambda: "ran")
obj, func, args, kwargs = f2.detach()
print(obj is c, func(), args, kwargs, f2.alive)

d = A(10)
f3 = weakref.finalize(d, print, "first at exit")
e = A(11)
f4 = weakref.finalize(e, print, "second at exit")
f5 = weakref.finalize(A(12) if False else e, print, "never")
f5.atexit = False
print("end of program")
