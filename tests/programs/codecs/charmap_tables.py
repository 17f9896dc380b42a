# The charmap functions over the two kinds of mapping the code pages use
# (a decoding table str, an encoding dict), with characters of every UTF-8
# length, and the cases that leave the common path.
import _codecs

# Byte 0 -> "a", 1 -> "é", 2 -> "€", 3 -> U+1F600, 4 undefined, 5 -> "b";
# the table ends there.
table = "a\u00e9\u20ac\U0001F600\ufffeb"
for data, errors in [(b"\x00\x01\x02\x03\x05", "strict"), (b"", "strict"),
                     (b"\x05\x04\x00", "replace"), (b"\x00\x06\x01", "ignore"),
                     (bytearray(b"\x02\x02"), "strict"), (memoryview(b"\x01"), "strict")]:
    print(ascii(_codecs.charmap_decode(data, errors, table)))
for data in (b"\x00\x04", b"\x00\x00\x07"):
    try:
        _codecs.charmap_decode(data, "strict", table)
    except UnicodeDecodeError as e:
        print("decode:", e.start, e.end, e.reason)

import codecs
codecs.register_error("to_b", lambda e: ("b" * (e.end - e.start), e.end))
m = _codecs.charmap_build(table)
cases = [("a\u00e9\u20ac\U0001F600b", "strict"), ("", "strict"),
         ("ab\u00e8\u00e7\u20ac", "to_b"), ("x\u00e8", "ignore"),
         ("a\udcff", "surrogateescape")]
for text, errors in cases:
    print(ascii(_codecs.charmap_encode(text, errors, m)))
# A replacement the map does not hold either raises the first error.
for text, errors in [("ab\u0100\u0101a", "strict"), ("\u4e00a", "replace")]:
    try:
        _codecs.charmap_encode(text, errors, m)
    except UnicodeEncodeError as e:
        print("encode:", e.start, e.end, e.reason)

# Values of a hand-made encoding map: ints, bytes of any length, a bool.
print(_codecs.charmap_encode("abc\u0416", "strict", {97: 1, 98: b"\x02", 99: b"xy", 0x416: True}))
for bad in ({97: 256}, {97: "s"}):
    try:
        _codecs.charmap_encode("a", "strict", bad)
    except TypeError as e:
        print("TypeError:", e)
# A str subclass as the text is encoded like its str.
class S(str):
    pass
print(_codecs.charmap_encode(S("ab"), "strict", m))
