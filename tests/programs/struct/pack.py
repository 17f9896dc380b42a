# Packing and unpacking: byte orders, integer ranges, floats, strings, pads,
# and the element errors with their classes and texts.
import struct
from struct import pack, unpack, pack_into, unpack_from, iter_unpack

print(pack("<ihb", 1, 2, 3), pack(">ihb", 1, 2, 3), pack("!H", 0x1234), pack("=H", 0x1234))
print(pack("bi", 1, 2), pack("@qb", -1, 5), pack("<q", -2), pack(">Q", 2**64 - 1))
print(pack("<?3?", 0, [], [1], "x"), unpack("<3?", b"\x00\x02\xff"))
print(pack("c", b"z"), unpack("2c", b"ab"), pack("2x"), unpack("xbx", b"\x01\xfe\x02"))
print(pack("3s", b"abcdef"), pack("5s", b"ab"), pack("0s", b"abc"), unpack("0s", b""))
print(pack("3p", b"abcdef"), pack("0p", 12345), unpack("3p", b"\x09ab"), unpack("0p", b""))
print(pack("s", bytearray(b"q")), pack("2s", memoryview(b"rs")))
print(unpack("<iIhHbB", b"\xff\xff\xff\xff" * 2 + b"\xff\xff" * 2 + b"\xff\xff"))
print(unpack(">q", b"\x80" + b"\x00" * 7), unpack("<Q", b"\xff" * 8))

class Idx:
    def __index__(self):
        return 7
print(pack("<i", True), pack("<h", Idx()), pack("<d", Idx()), pack("<f", 1), pack(">d", 1.5))

# Half floats: the largest finite, the smallest subnormal, rounding ties to even,
# infinities and NaN; floats to binary32.
print(pack("<e", 65504.0), pack("<e", 2.0 ** -24), pack("<e", -0.0), pack("<e", float("inf")))
print(pack("<e", 1.0 + 2.0 ** -11), pack("<e", 1.0 + 3 * 2.0 ** -11), pack(">e", 1.0))
print(unpack("<e", b"\x00\x7c"), unpack("<e", b"\x00\xfc"), unpack("<e", b"\x01\x00"), unpack("<e", b"\xff\x7b"))
x = unpack("<e", pack("<e", float("nan")))[0]
print(x != x, unpack("<f", pack("<f", 0.1))[0] == 0.10000000149011612, pack("<f", float("-inf")))
print(pack("<e", 65519.0))

cases = [("b", 128), ("b", -129), ("B", -1), ("B", 256), ("h", 32768), ("H", 65536),
         ("i", 2**31), ("I", -1), ("l", -2**31 - 1), ("L", 2**32), ("q", 2**63), ("Q", -1),
         ("n", 2**31), ("N", 2**32), ("P", -1), ("P", 2**32), ("i", 1.5), ("i", "3"),
         ("c", b"ab"), ("c", b""), ("c", "a"), ("d", "x"), ("f", None), ("e", 65520.0),
         ("f", 1e39), ("<e", -1e6), ("s", "text"), ("i", Idx), ("i",), ("2i", 1, 2, 3), ("x", 1)]
for c in cases:
    try:
        pack(*c)
        print(c, "packed")
    except (struct.error, TypeError, OverflowError) as e:
        print(c[0], type(e).__name__, e)

class Bad:
    def __index__(self):
        raise ValueError("no index")
try:
    pack("i", Bad())
except ValueError as e:
    print("ValueError", e)

try:
    unpack("i", b"abc")
except struct.error as e:
    print(e)
try:
    unpack("i", "abcd")
except TypeError as e:
    print(e)
print(unpack("<h", bytearray(b"\x01\x02")), unpack("<h", memoryview(b"\x00\x01\x02")[1:]))
