# bytearray mutation methods, subscription, item and slice assignment and
# deletion (without live exports).

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

a = bytearray(b"ab")
a.append(99)
a.insert(0, 120)
a.insert(-100, 121)
a.insert(100, 122)
a.insert(-1, 33)
print(a)
show(lambda: a.append(256))
show(lambda: a.append(1.0))
show(lambda: a.insert(1.0, 65))
show(lambda: a.insert(0, -1))
print(a)

b = bytearray(b"abc")
print(b.pop(), b.pop(0), b)
show(lambda: b.pop(5))
show(lambda: bytearray().pop())
show(lambda: b.pop(1.0))
b.remove(98)
print(b)
show(lambda: b.remove(98))
show(lambda: b.remove(300))

r = bytearray(b"abc")
r.reverse()
print(r)
r.clear()
print(r, len(r))

c = bytearray(b"ab")
c.resize(5)
print(c)
alloc = c.__alloc__()
c.resize(0)
print(c, c.__alloc__() == alloc)
show(lambda: c.resize(-1))
show(lambda: c.resize(2.0))

class B(bytearray):
    pass
s = B(b"xyz")
print(type(s.copy()).__name__, s.copy() == s, type(s[:1]).__name__, type(s * 1).__name__)

e = bytearray(b"ab")
e.extend(b"cd")
e.extend(bytearray(b"e"))
e.extend([102, 103])
e.extend((104,))
e.extend(iter([105]))
e.extend(range(106, 108))
e.extend(e)
print(e)
f = bytearray(b"keep")
class Items:
    def __init__(self, values):
        self.values = list(values)
    def __iter__(self):
        return self
    def __next__(self):
        if not self.values:
            raise StopIteration
        return self.values.pop(0)
show(lambda: f.extend(Items([1, 2, 300])))
show(lambda: f.extend("str"))
show(lambda: f.extend(5))
show(lambda: f.extend([1, "x"]))
print(f)

class Hinted:
    def __iter__(self):
        return iter([])
    def __length_hint__(self):
        return 2**31 - 1
show(lambda: f.extend(Hinted()))

# subscription
g = bytearray(b"abcdef")
print(g[0], g[-1], g[1:3], g[::-1], g[::2], g[5:1:-2], g[10:], g[-100:2])
show(lambda: g[6])
show(lambda: g[1.0])
show(lambda: g["a"])
show(lambda: g[::0])

# item assignment and deletion
g[0] = 65
g[-1] = 70
print(g)
show(lambda: g.__setitem__(6, 1))
show(lambda: g.__setitem__(0, 256))
show(lambda: g.__setitem__(0, b"x"))
del g[1]
del g[-1]
print(g)
show(lambda: g.__delitem__(10))

# slice assignment
h = bytearray(b"abc")
h[1:2] = b"12345"
print(h)
h[0:0] = [65, 66]
print(h)
h[2:] = bytearray()
print(h)
h[5:1] = b"x"
print(h)
h[len(h):] = (33,)
print(h)
t = bytearray(b"abc")
show(lambda: t.__setitem__(slice(None, None, 2), b"xyz"))
t[::2] = b"XZ"
print(t)
t[::-1] = b"123"
print(t)
show(lambda: t.__setitem__(slice(0, 1), "ab"))
show(lambda: t.__setitem__(slice(0, 1), 5))
show(lambda: t.__setitem__(slice(0, 1), [1, 300]))
print(t)
u = bytearray(b"abc")
u[1:1] = u
print(u)
u[:] = iter([1, 2])
print(u)

# slice deletion
d = bytearray(range(5))
del d[::2]
print(list(d))
d = bytearray(range(5))
del d[::-2]
print(list(d))
d = bytearray(range(10))
del d[1:8:3]
print(list(d))
del d[5:2]
del d[:2]
print(list(d))
del d[:]
print(d)
