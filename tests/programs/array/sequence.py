# Reading, slicing, slice assignment and deletion, concatenation, repetition,
# containment, comparison, and the guard that keeps an exported array's size.
from array import array

def err(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ":", e)
    else:
        print("ok", r)

a = array("i", [1, 2, 3])
print(a[0], a[-1], a[1:], a[::-1], a[5:1], list(a))
err(lambda: a[3])
err(lambda: a["x"])
err(lambda: a[2**100])
err(lambda: a[::0])
def setitem(k, v):
    a[k] = v
err(lambda: setitem(3, 1))
err(lambda: setitem(0, 2**40))

a[::2] = array("i", [7, 8]); print(a)
err(lambda: setitem(slice(None, None, 2), array("i", [1, 2, 3])))
a[1:2] = array("i", [9, 9, 9]); print(a)
err(lambda: setitem(slice(0, 1), array("d", [1.0])))
err(lambda: setitem(slice(0, 1), [1]))
a[:] = a; print(a)
a[::-1] = array("i", range(5)); print(a)

for key in (slice(None, None, 2), slice(None, None, -2), slice(5, 1), slice(1, 3), slice(-1, None, -3)):
    b = array("b", range(5))
    del b[key]
    print(b)
b = array("b", range(5)); del b[-1]; print(b)

print(array("b", [1, 2]) + array("b", [3]), array("b", [1]) * 3, 2 * array("b", [4]))
print(array("b", [1]) * 0, array("b", [1]) * -3)
err(lambda: array("i", [1]) + [2])
err(lambda: array("i", [1]) + array("h", [1]))
err(lambda: array("b", [1, 2]) * 2**30)
c = array("b", [1, 2])
def imul():
    global c
    c *= 2**30
err(imul)
c = array("b", [1]); c += c; c += array("b", [5]); print(c)
c *= 2; print(c); c *= 0; print(c)
def iadd(x):
    global c
    c += x
err(lambda: iadd((1,)))
err(lambda: iadd(array("h")))

print(1.0 in array("i", [1]), 3 in array("i", [1]), "a" in array("w", "xa"))
class Grow:
    def __eq__(self, other):
        if len(g) < 4:
            g.append(0)
        return False
g = array("b", [1, 2])
print(Grow() in g, g)

x, y = array("i", [1, 2]), array("d", [1.0, 2.0])
print(x == y, x != y, x < array("i", [1, 3]), x <= x, x > array("i", [1]), x >= array("i", [2]))
print(array("d", [float("nan")]) == array("d", [float("nan")]), x == [1, 2])

# the export guard
a = array("i", [1, 2, 3])
m = memoryview(a)
print(m.format, m.itemsize, m.nbytes, m.tolist())
a[0:2] = array("i", [5, 6]); a[0] = 4; a.reverse(); a.byteswap(); a.byteswap(); print(a)
err(lambda: setitem(slice(0, 2), array("i", [5])))
def iadd_a(x):
    global a
    a += x
def imul_a(n):
    global a
    a *= n
def delitem(k):
    del a[k]
for f in (lambda: delitem(0), lambda: delitem(slice(0, 1)), lambda: iadd_a(a), lambda: imul_a(2),
          lambda: a.append(1), lambda: a.extend([1]), lambda: a.insert(0, 1), lambda: a.pop(),
          lambda: a.remove(99), lambda: a.clear(), lambda: a.frombytes(b"\x00" * 4),
          lambda: a.fromlist([1])):
    err(f)
a.frombytes(b""); print(len(a))
m[0] = 9
print(a[0])
m.release()
a.append(7); del a[0]; print(a)
