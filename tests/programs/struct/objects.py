# Struct objects, pack_into / unpack_from offsets, iter_unpack, and the module.
import struct
from struct import Struct, pack, pack_into, unpack_from, iter_unpack, error

s = Struct("i")
print(s.size, s.format, repr(Struct("<i")), Struct(b"<h").format, type(Struct(b"<h").format).__name__)
s.__init__("q")
print(s.size, s.format)
try:
    s.__init__("z")
except error as e:
    print(e, s.size, s.format)
u = Struct.__new__(Struct, 1, x=2)
print(u.size)
for op in [lambda: u.pack(), lambda: u.format, lambda: repr(u), lambda: u.unpack(b"")]:
    try:
        op()
    except RuntimeError as e:
        print("RuntimeError", e)
try:
    Struct(format="i")
except TypeError:
    print("no keywords")
try:
    Struct.pack(3)
except TypeError:
    print("not a Struct")

t = Struct("<hb")
print(t.pack(1, 2), t.unpack(b"\x01\x00\x02"), t.unpack_from(b"xx\x03\x00\x04", 2), t.unpack_from(buffer=b"\x05\x00\x06"))
ba = bytearray(b"\xff" * 8)
pack_into("bi", ba, 0, 1, 2)
print(ba)
pack_into("<h", ba, -2, 0x0102)
print(ba)
t.pack_into(ba, 1, 7, 8)
print(ba)
mv = memoryview(bytearray(4))
pack_into(">H", mv, 1, 0xabcd)
print(mv.obj)
ba2 = bytearray(4)
try:
    pack_into("<bb", ba2, 0, 1, 300)
except error as e:
    print(e, ba2)
for args in [(ba, 7), (ba, -9), (ba, -1)]:
    try:
        pack_into("<h", *args, 1)
    except error as e:
        print(e)
try:
    pack_into("<h", b"abcd", 0, 1)
except TypeError as e:
    print(e)
try:
    pack_into("<h", ba, 0, 1, 2)
except error as e:
    print(e)

print(unpack_from("i", b"abcdefgh", offset=-4) == unpack_from("i", b"efgh"), unpack_from("<h", b"\x01\x00"))
for o in [-2, -9, 6]:
    try:
        unpack_from("i", b"abcdefgh", offset=o)
    except error as e:
        print(e)
try:
    unpack_from("i", b"abcd", "0")
except TypeError:
    print("offset must be an integer")

for f, b in [("", b""), ("h", b"abc")]:
    try:
        iter_unpack(f, b)
    except error as e:
        print(e)
it = iter_unpack("<h", b"\x01\x00\x02\x00")
print(type(it).__name__, iter(it) is it, it.__length_hint__(), next(it), it.__length_hint__(), next(it), it.__length_hint__(), list(it), list(it))
print(list(Struct("<bb").iter_unpack(bytearray(b"\x01\x02\x03\x04"))))
try:
    type(it)()
except TypeError as e:
    print(e)
src = bytearray(b"\x00\x00")
it2 = iter_unpack("h", src)
try:
    src.append(1)
except BufferError:
    print("source held while iterating")

# A conversion hook that re-initialises the Struct being packed.
class Hook:
    def __index__(self):
        r.__init__("<q")
        return 5
r = Struct("<i")
print(r.pack(Hook()), r.size)

class Sub(Struct):
    pass
x = Sub("<H")
x.tag = "t"
print(x.pack(258), x.tag, isinstance(x, Struct), Struct.__module__, Struct.__qualname__)
try:
    Struct("i").tag = 1
except AttributeError:
    print("no instance dict")
print(struct._clearcache())
try:
    struct._clearcache(1)
except TypeError:
    print("_clearcache takes no arguments")
print(sorted(struct.__all__))
print(struct.__doc__.startswith("Functions to convert between Python values and C structs."))
# A Struct's methods are documented by their signatures alone.
print([(m.__doc__, m.__text_signature__) for m in (struct.Struct.pack, struct.Struct.unpack_from)])
try:
    pack()
except TypeError:
    print("format required")
try:
    pack(3)
except TypeError as e:
    print(e)
