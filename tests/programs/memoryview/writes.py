# Writes through memoryviews of a bytearray: items of each format, slices
# (overlapping ones included), the errors of each, and exports that block
# resizing until every view is released.

def show(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ":", e)
    else:
        print(repr(r))

def setitem(v, k, x):
    v[k] = x

ba = bytearray(b"abcdef")
m = memoryview(ba)
print(m.readonly, m.obj is ba)
m[0] = ord("z")
m[-1] = 0x21
print(ba)
show(lambda: setitem(m, 6, 1))
show(lambda: setitem(m, 0, 256))
show(lambda: setitem(m, 0, -1))
show(lambda: setitem(m, 0, 1.0))
show(lambda: setitem(m, 0, b"a"))
show(lambda: setitem(m, "x", 1))
show(lambda: setitem(m, (0,), ord("z")))
print(ba)

# Slice assignment, same structure required.
m[1:3] = b"XY"
print(ba)
m[::2] = b"123"
print(ba)
m[::-1] = b"ABCDEF"
print(ba)
show(lambda: setitem(m, slice(0, 2), b"xyz"))
show(lambda: setitem(m, slice(0, 2), memoryview(b"abcd").cast("H")))
show(lambda: setitem(m, slice(0, 2), 5))
m[:] = m
print(ba)

# Overlapping copies go through a temporary.
ov = bytearray(b"abcdef")
mv = memoryview(ov)
mv[1:4] = mv[0:3]
print(ov)
mv[0:3] = mv[2:5]
print(ov)
mv[::-1] = mv
print(ov)

# Other formats.
raw = bytearray(8)
h = memoryview(raw).cast("h")
h[0] = -2
h[1] = 0x1234
h[3] = -32768
print(raw, h.tolist())
show(lambda: setitem(h, 2, 40000))
show(lambda: setitem(h, 2, "1"))
f = memoryview(raw).cast("f")
f[0] = 1.5
f[1] = 2
print(f.tolist(), bytes(raw[:4]))
show(lambda: setitem(f, 0, 1e39))
show(lambda: setitem(f, 0, "x"))
d = memoryview(raw).cast("d")
d[0] = float("inf")
print(d.tolist())
q = memoryview(raw).cast("Q")
q[0] = 2**64 - 1
print(q.tolist(), raw)
show(lambda: setitem(q, 0, 2**64))
c = memoryview(raw).cast("c")
c[0] = b"A"
print(c[0], raw[:2])
show(lambda: setitem(c, 0, b"AB"))
show(lambda: setitem(c, 0, 65))
b = memoryview(raw).cast("?")
b[1] = []
b[2] = "yes"
print(b.tolist()[:3])
e = memoryview(raw).cast("e")
e[0] = 65504
print(e[0])
show(lambda: setitem(e, 0, 65520.0))

# Two-dimensional and zero-dimensional writes.
g = memoryview(bytearray(6)).cast("B", [2, 3])
g[1, 2] = 9
g[0, -1] = 7
print(g.tolist())
show(lambda: setitem(g, 0, 1))
show(lambda: setitem(g, slice(0, 1), b"abc"))
show(lambda: setitem(g, (0, 5), 1))
z = memoryview(bytearray(b"\x00")).cast("B", [])
z[()] = 5
z[...] = 6
print(z.tolist())
show(lambda: setitem(z, 0, 1))

# Hashing needs a read-only view; toreadonly gives one.
show(lambda: hash(memoryview(bytearray(b"abc"))))
ro = memoryview(bytearray(b"abc")).toreadonly()
print(ro.readonly)
show(lambda: hash(ro))
show(lambda: setitem(ro, 0, 1))

# Exports block resizing until every view has been released.
buf = bytearray(b"xyz")
v1 = memoryview(buf)
v2 = memoryview(buf)
show(lambda: buf.append(1))
v1.release()
show(lambda: buf.extend(b"q"))
v2.release()
buf.append(ord("w"))
print(buf)
with memoryview(buf) as v3:
    show(lambda: buf.clear())
    sub = v3[1:]
show(lambda: buf.clear())
print(sub.tobytes())
sub.release()
buf.clear()
print(buf)
