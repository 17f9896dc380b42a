# memoryview subscription: integers, slices, tuples and Ellipsis on views of
# one, two and zero dimensions, and the errors of each key form.

def show(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ":", e)
    else:
        print(repr(r))

m = memoryview(b"abcdef")
print(m[0], m[-1], m[5])
show(lambda: m[6])
show(lambda: m[-7])
show(lambda: m[2**40])
show(lambda: m["a"])
show(lambda: m[1.0])
show(lambda: m[0, 1])
show(lambda: m[0:1, 0:1])
show(lambda: m[(0, "a")])
show(lambda: m[...])

# Slices are views: shape, strides and offset follow the cut.
for key in [slice(None, None, 2), slice(None, None, -1), slice(1, 4), slice(4, 1, -2),
            slice(10, 20), slice(-2, None), slice(None, None, 3)]:
    s = m[key]
    print(key, s.tobytes(), s.shape, s.strides, s.nbytes, s.c_contiguous, list(s))
show(lambda: m[::0])
print(m[::2][::-1].tobytes(), m[1:][1:][1:].tobytes(), m[::-1][1])

# Two dimensions.
g = memoryview(bytes(range(6))).cast("B", [2, 3])
print(g.shape, g.strides, g.ndim, len(g), g.tolist())
print(g[1, 2], g[0, 0], g[-1, -1], g[0, -3])
show(lambda: g[2, 0])
show(lambda: g[0, 3])
show(lambda: g[0])
show(lambda: g[(0,)])
show(lambda: g[0, 0, 0])
print(g[1:].tolist(), g[::-1].tolist(), g[::-1].strides, g[::-1].c_contiguous)
show(lambda: list(g))
print(g[:0].shape, g[:0].tolist(), g[:0].c_contiguous)

# Zero dimensions.
z = memoryview(b"\x07").cast("B", [])
print(z.shape, z.strides, z.suboffsets, z.ndim, z.tolist(), z[()], z[...] is z)
show(lambda: len(z))
show(lambda: z[0])
show(lambda: z[0:1])

# Assignment and deletion on a read-only view.
def setitem(v, k, x):
    v[k] = x
def delitem(v, k):
    del v[k]
show(lambda: setitem(m, 0, 1))
show(lambda: setitem(m, slice(0, 2), b"xy"))
show(lambda: delitem(m, 0))

# Items of other formats.
h = memoryview(b"\x01\x00\xff\xff\x00\x80").cast("h")
print(h[0], h[1], h[2], h.tolist(), h.itemsize, h.nbytes, h.shape, h.strides)
print(h[::2].tolist(), h[::2].strides, h[::-1].tolist())
