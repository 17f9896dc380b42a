# Classes that export buffers from Python code through __buffer__, and the
# slot wrappers __buffer__ and __release_buffer__ of native exporters.

def show(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ":", e)
    else:
        print(repr(r))

log = []

class Exporter:
    def __init__(self, data):
        self.data = data
    def __buffer__(self, flags):
        log.append(("buffer", flags))
        return memoryview(self.data)
    def __release_buffer__(self, view):
        log.append(("release", view.tobytes()))
        view.release()

e = Exporter(b"hello")
m = memoryview(e)
print(m.tobytes(), m[1], m.readonly, m.format, m.shape, m.obj is e, bytes(e))
print(log)
log.clear()
m.release()
print(log)
log.clear()

with memoryview(e) as m2:
    print(m2[::-1].tobytes(), m2 == b"hello", hash(m2) == hash(b"hello"))
print(log)
log.clear()

# A view of a view of the exporter ends the export once.
a = memoryview(e)
b = memoryview(a)
a.release()
print(log, b.tobytes())
b.release()
print(log)
log.clear()

class BadResult:
    def __buffer__(self, flags):
        return b"not a view"
show(lambda: memoryview(BadResult()))
show(lambda: bytes(BadResult()))

class Raising:
    def __buffer__(self, flags):
        raise KeyError("no buffer")
show(lambda: memoryview(Raising()))

class ReleasedResult:
    def __buffer__(self, flags):
        v = memoryview(b"x")
        v.release()
        return v
show(lambda: memoryview(ReleasedResult()))

class Plain:
    pass
show(lambda: memoryview(Plain()))

# The slot wrappers of a native exporter.
v = b"abc".__buffer__(0)
print(type(v).__name__, v.tobytes(), v.obj)
show(lambda: b"abc".__buffer__(1))
show(lambda: b"abc".__buffer__(0x200))
show(lambda: b"abc".__buffer__(2**40))
show(lambda: b"abc".__buffer__("x"))
mv = memoryview(b"ab")
w = mv.__buffer__(0)
show(lambda: mv.release())
print(w.tobytes(), w.obj is mv)
print(mv.__release_buffer__(w))
show(lambda: mv.__release_buffer__(w))
show(lambda: mv.tobytes())
show(lambda: mv.release())
show(lambda: memoryview(b"q").__release_buffer__(memoryview(b"q")))
show(lambda: memoryview(b"q").__release_buffer__(b"q"))

# Exports of a memoryview block its release until they end.
base = memoryview(b"data")
exp1 = base.__buffer__(0)
exp2 = base.__buffer__(0)
show(lambda: base.release())
exp1.release()
show(lambda: base.release())
exp2.release()
print(base.release(), repr(base)[:9] == "<released")

# Export flags of a memoryview.
s = memoryview(b"abcdef")[::2]
show(lambda: memoryview._from_flags(s, 0).tobytes())
show(lambda: s.__buffer__(0))
show(lambda: s.__buffer__(0x18).strides)
show(lambda: s.__buffer__(0x38))
show(lambda: s.__buffer__(0x58))
show(lambda: s.__buffer__(0x98))
show(lambda: s.__buffer__(1))
show(lambda: memoryview(b"ab").__buffer__(0x4))
show(lambda: memoryview(b"ab").__buffer__(0).format)
show(lambda: memoryview(b"abcd").cast("H").__buffer__(0).format)
show(lambda: memoryview(b"abcd").cast("H").__buffer__(0x8).shape)
show(lambda: memoryview(b"abcd").cast("H").__buffer__(0xc).format)

# A native exporter's subclass with a Python-level __release_buffer__ gets a
# restricted view through a window when the last export ends.
seen = []
class BA(bytearray):
    def __release_buffer__(self, view):
        seen.append((view.obj, view.tobytes(), view.readonly))
        try:
            memoryview(view)
        except ValueError as e:
            seen.append(str(e))
        try:
            view[0:1]
        except ValueError as e:
            seen.append(str(e))
        try:
            view.toreadonly()
        except ValueError as e:
            seen.append(str(e))

ba = BA(b"xy")
v = memoryview(ba)
v2 = v[1:]
v.release()
print(seen)
v2.release()
print(seen)
ba.append(122)
print(ba)

class Raises(bytearray):
    def __release_buffer__(self, view):
        raise RuntimeError("release failed")
r = Raises(b"k")
memoryview(r).release()
r.append(1)
print(r)
