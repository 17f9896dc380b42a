# memoryview objects: creation, properties, release, repr, hash, equality,
# iteration and the context-manager protocol.

def show(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ":", e)
    else:
        print(repr(r))

m = memoryview(b"abc")
print(m.obj, m.nbytes, m.readonly, m.itemsize, m.format, m.ndim)
print(m.shape, m.strides, m.suboffsets)
print(m.c_contiguous, m.f_contiguous, m.contiguous, len(m))
print(type(m).__name__, type(iter(m)).__name__)

e = memoryview(b"")
print(len(e), e.shape, e.c_contiguous, e.f_contiguous, e.tobytes())

# A view of a view shares the export: releasing the outer leaves the inner.
inner = memoryview(b"ab")
outer = memoryview(inner)
print(outer.obj, outer == inner)
outer.release()
print(inner.tobytes(), bytes(inner))

# Released views refuse every state-testing operation.
r = memoryview(b"xyz")
r.release()
r.release()
for name in ["obj", "nbytes", "readonly", "itemsize", "format", "ndim", "shape",
             "strides", "suboffsets", "c_contiguous", "f_contiguous", "contiguous"]:
    show(lambda: getattr(r, name))
show(lambda: len(r))
show(lambda: r[0])
show(lambda: r.tobytes())
show(lambda: r.tolist())
show(lambda: memoryview(r))
show(lambda: hash(r))
print(repr(r)[:22] == "<released memory at 0x", repr(m)[:13] == "<memory at 0x")
print(r == r, r == b"xyz", r != b"xyz")
it = iter(r)
show(lambda: next(it))

# Context manager.
with memoryview(b"hello") as cm:
    print(cm[1], cm.tobytes())
show(lambda: cm.tobytes())
show(lambda: cm.__enter__())
print(cm.__exit__(None, None, None))

# Hashing follows bytes.
print(hash(memoryview(b"abc")) == hash(b"abc"), hash(memoryview(b"")) == hash(b""))
print(hash(memoryview(b"abcdef")[::2]) == hash(b"ace"))
show(lambda: hash(memoryview(b"abcd").cast("H")))

# Equality with other exporters, ordering refused.
print(memoryview(b"ab") == b"ab", memoryview(b"ab") == "ab", memoryview(b"ab") != b"ac")
print(b"ab" == memoryview(b"ab"), memoryview(b"ab") == memoryview(b"ab"))
print(memoryview(b"ab") == 5, memoryview(b"abc") == b"ab")
print(memoryview(b"\x01\x00\x02\x00").cast("H") == memoryview(bytes([1, 2])))
show(lambda: memoryview(b"a") < memoryview(b"b"))
show(lambda: memoryview(b"a") >= b"b")
show(lambda: b"a" < memoryview(b"b"))

# Iteration.
print(list(memoryview(b"\x01\x02\xff")), [x for x in memoryview(b"")])
print(list(memoryview(b"\x00\x01\x00\x02").cast("H")))
show(lambda: iter(memoryview(b"a").cast("B", [])).__next__())
it = iter(memoryview(b"ab"))
next(it)
red = it.__reduce__()
print(red[0] is iter, red[1][0].tobytes(), red[2])
print(list(it), it.__reduce__())
mid = memoryview(b"abc")
it = iter(mid)
print(next(it))
mid.release()
show(lambda: next(it))

# Construction errors and pickling.
show(lambda: memoryview(5))
show(lambda: memoryview("abc"))
show(lambda: memoryview())
show(lambda: memoryview(object=b"k").tobytes())
show(lambda: memoryview(b"a").__reduce__())
show(lambda: memoryview(b"a").__reduce_ex__(2))
show(lambda: memoryview._from_flags(b"x", 1))
show(lambda: memoryview._from_flags(b"x", 0x100))
show(lambda: memoryview._from_flags(b"x", 0).tobytes())
show(lambda: memoryview(b"ab").toreadonly().readonly)
show(lambda: setattr(m, "format", "B"))
print(memoryview[int])
