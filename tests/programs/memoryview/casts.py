# memoryview.cast, tolist of each format, tobytes, hex, count and index.

def show(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ":", e)
    else:
        print(repr(r))

raw = bytes([1, 0, 0, 0, 255, 255, 255, 255, 0, 0, 128, 63, 0, 0, 0, 64])
m = memoryview(raw)
for fmt in ["B", "b", "c", "?", "H", "h", "I", "i", "L", "l", "Q", "q", "N", "n", "P",
            "f", "d", "e", "@B", "@i"]:
    c = m.cast(fmt)
    print(fmt, c.format, c.itemsize, c.nbytes, c.shape, c.readonly, c.tolist())

print(memoryview(b"abcd").cast("I").tolist())
print(memoryview(bytes([0, 0x3c, 0, 0x7c, 0, 0xfc, 1, 0])).cast("e").tolist())

# Cast errors.
show(lambda: memoryview(b"abcd").cast("I", [2]))
show(lambda: memoryview(b"abcd").cast("<i"))
show(lambda: memoryview(b"abcd").cast("ii"))
show(lambda: memoryview(b"abcd").cast("x"))
show(lambda: memoryview(b"abcd").cast("I").cast("h"))
show(lambda: memoryview(b"abc").cast("H"))
show(lambda: memoryview(b"abcdef")[::2].cast("B"))
show(lambda: memoryview(b"ab").cast(1))
show(lambda: memoryview(b"ab").cast("B", 2))
show(lambda: memoryview(b"ab").cast("B", [1.0, 2]))
show(lambda: memoryview(b"ab").cast("B", [0, 2]))
show(lambda: memoryview(b"ab").cast("B", [-1, 2]))
show(lambda: memoryview(b"ab").cast("B", [2**32, 1]))
show(lambda: memoryview(b"ab").cast("B", [65536, 65536]))
show(lambda: memoryview(b"ab").cast("B", [1] * 65))
show(lambda: memoryview(b"").cast("B", [0]))
show(lambda: memoryview(bytes(6)).cast("B", [2, 3]).cast("B", [3, 2]))
show(lambda: memoryview(b"ab").cast("B", []))

# Reshaping and back.
g = memoryview(bytes(range(6))).cast("B", [2, 3])
print(g.shape, g.tobytes(), g.tobytes("C"), g.tobytes("A"), g.tobytes("F"), g.tobytes(None))
print(g.cast("B").tolist(), g.cast("c", [6]).tolist()[:2])
show(lambda: g.tobytes("X"))
show(lambda: g.tobytes(order="f"))
w = memoryview(bytes(range(8))).cast("H", (2, 2))
print(w.shape, w.strides, w.tolist(), w.tobytes("F"))
one = memoryview(b"\x05").cast("B", [])
print(one.tolist(), one.shape, one.tobytes(), one.cast("B").tolist())

# tobytes of strided views.
print(memoryview(b"abcdef")[::2].tobytes(), memoryview(b"abcdef")[::-2].tobytes())

# hex.
h = memoryview(b"\x01\x23\x45\x67\x89\xab")
print(h.hex(), h.hex(":"), h.hex(":", 2), h.hex("-", -4), h.hex(b" ", 4), h[::2].hex())
print(memoryview(b"").hex(), h.cast("H").hex("."))
show(lambda: h.hex("::"))
show(lambda: h.hex(5))
show(lambda: h.hex("\xe9"))

# count and index.
c = memoryview(b"abcabc")
print(c.count(ord("a")), c.count(ord("z")), c.count("a"))
print(c.index(ord("c")), c.index(ord("c"), 3), c.index(ord("a"), -3), c.index(ord("b"), 0, 2))
show(lambda: c.index(ord("c"), 0, 2))
show(lambda: c.index(ord("z")))
show(lambda: g.count(0))
show(lambda: g.index(0))
print(memoryview(b"\x01\x00\x01\x00").cast("H").count(1), memoryview(b"ab").cast("c").index(b"b"))
