# bytearray with live memoryview exports: resizing refused, same-length
# changes allowed; memoryviews as bytes-like arguments.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

m = bytearray(b"abc")
v = memoryview(m)
for name, f in [("append", lambda: m.append(1)), ("extend", lambda: m.extend(b"x")),
                ("insert", lambda: m.insert(0, 1)), ("pop", lambda: m.pop(99)),
                ("remove", lambda: m.remove(122)), ("clear", lambda: m.clear()),
                ("resize", lambda: m.resize(5)), ("iadd", lambda: m.__iadd__(b"x")),
                ("imul", lambda: m.__imul__(3)), ("del item", lambda: m.__delitem__(0)),
                ("del empty slice", lambda: m.__delitem__(slice(1, 1))),
                ("grow slice", lambda: m.__setitem__(slice(0, 2), b"xyz")),
                ("init", lambda: m.__init__(b"q"))]:
    try:
        f()
        print(name, "allowed")
    except BufferError as e:
        print(name, "BufferError:", e)
show(lambda: m.append(256))
show(lambda: m.append(1.0))
show(lambda: m.resize(-1))
m *= 1
m.reverse()
m[0] = 65
m[1:3] = b"yz"
m[::2] = b"PQ"
print(m, bytes(v))
show(lambda: m.extend(v))
v.release()
m.extend(b"!")
print(m)

empty = bytearray()
ev = memoryview(empty)
empty *= 3
empty.extend(empty)
print(empty)
ev.release()

b = b"abc"
print(b == memoryview(b"abc"), bytearray(b"abc") == memoryview(b"abc"), bytearray(b"a") < memoryview(b"b"))
show(lambda: b < memoryview(b"b"))
print(b.find(memoryview(b"c")), b"-".join([memoryview(b"x"), b"y"]), bytes.fromhex(memoryview(b"7a")))
print(bytearray(memoryview(b"abcdef")[::2]), bytes(memoryview(b"abcdef")[::2]), b"%s" % memoryview(b"mv"))
g = bytearray(b"abcd")
g[0:2] = memoryview(b"wxyz")[::2]
print(g)
show(lambda: g.extend(memoryview(b"abcd")[::2]))
