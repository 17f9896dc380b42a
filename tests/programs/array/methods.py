# The methods of array objects, files and bytes included.
import os
from array import array

def err(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ":", e)
    else:
        print("ok", r)

a = array("i", [1, 2])
a.insert(-10, 0); a.insert(10, 3); a.append(4); a.extend([5]); a.extend(array("i", [6]))
print(a, a.pop(), a.pop(0), a.pop(-1), a)
err(lambda: array("i").pop())
err(lambda: array("i", [1]).pop(5))
a.extend(a); print(a)
a.extend(iter(a)); print(len(a))
b = array("b")
err(lambda: b.extend([1, 2, 300])); print(b)
err(lambda: b.fromlist([3, 4, 300])); print(b)
b.fromlist([3]); print(b)
err(lambda: b.fromlist((1,)))
err(lambda: array("i").extend(array("h")))

c = array("d", [1.0, 2.0, 1.0, float("nan")])
print(c.index(1), c.index(1.0, 1), c.count(1), c.count(float("nan")), c.count("x"))
err(lambda: c.index(2, 5, 1))
err(lambda: c.index(7))
err(lambda: array("b", [1]).index(1.0))
c.remove(1); print(c)
err(lambda: c.remove(9))
# remove converts the value for the kind first and compares the items natively:
# a value that does not convert is not there, floats compare by value.
r = array("b", [1, 2, 1])
for v in 1.0, 300, "1":
    err(lambda: r.remove(v))
r.remove(1); print(r)
z = array("d", [0.0, float("nan"), 2.5, 1.0])
z.remove(-0.0); err(lambda: z.remove(float("nan"))); z.remove(True); print(z)
f = array("f", [0.1, 0.5]); f.remove(0.1); print(f)
w = array("w", "abc"); err(lambda: w.remove("bc")); w.remove("b"); print(w)
c.reverse(); print(c)
c.clear(); print(c)

h = array("h", [1, 256, -2])
h.byteswap(); print(h)
print(array("i", [1]).tobytes(), array("d", [1.0]).tobytes(), array("q", [-2]).tobytes())
f = array("f", [1.5]); f.byteswap(); print(f.tobytes())
h = array("h"); h.frombytes(b"\x01\x00\x02\x00"); print(h)
err(lambda: h.frombytes(b"\x00\x00\x00"))
err(lambda: h.frombytes(array("i", [1])))
h.frombytes(memoryview(b"\x03\x00")); print(h)
print(array("H", [1, 2]).tolist(), array("f", [0.5]).tolist(), array("u", "ab").tolist())

w = array("w", "ab")
w.fromunicode("c\ud800"); print(len(w), w.tounicode() == "abc\ud800")
err(lambda: w.fromunicode(5))
err(lambda: array("b").fromunicode("a"))
err(lambda: array("b").tounicode())
bad = array("w", b"\x00\x00\x11\x00")
err(bad.tounicode)
err(bad.tolist)
err(lambda: bad[0])
err(bad.pop); print(len(bad))

addr, n = array("i", [1, 2, 3]).buffer_info()
print(type(addr).__name__, addr > 0, n)

# tofile and fromfile on a real file
path = "/tmp/dz_array_methods_%d.bin" % os.getpid()
big = array("B", bytes(100000))
with open(path, "wb") as fh:
    array("i", [1, 2, 3]).tofile(fh)
    array("i").tofile(fh)
with open(path, "rb") as fh:
    r = array("i")
    r.fromfile(fh, 2); print(r)
    err(lambda: r.fromfile(fh, 2)); print(r)
    r.fromfile(fh, 0); print(r)
with open(path, "wb") as fh:
    fh.write(b"\x00" * 6)
with open(path, "rb") as fh:
    err(lambda: array("i").fromfile(fh, 2))
with open(path, "rb") as fh:
    err(lambda: array("i").fromfile(fh, -1))
    err(lambda: array("i").fromfile(fh, 2**29))
os.remove(path)

class Writer:
    def __init__(self):
        self.sizes = []
    def write(self, b):
        self.sizes.append(len(b))
wr = Writer()
big.tofile(wr); array("b").tofile(wr); print(wr.sizes)
class Reader:
    def __init__(self, result):
        self.result = result
    def read(self, n):
        return self.result
err(lambda: array("i").fromfile(Reader("abcd"), 1))
over = array("h")
err(lambda: over.fromfile(Reader(b"\x01\x00\x02\x00"), 1)); print(over)

# index takes the searched value and an optional start and stop, all positional
print(array.index.__text_signature__)
