# The table-driven codecs: the charmap functions with their error handlers.
import _codecs
import codecs

table = "".join(chr(i) for i in range(128)) + "\u20ac" + "\ufffe" * 127
print(_codecs.charmap_decode(b"ab\x80", "strict", table))
try:
    _codecs.charmap_decode(b"a\x81", "strict", table)
except UnicodeDecodeError as e:
    print("decode:", e.encoding, e.start, e.end, e.reason)
print(_codecs.charmap_decode(b"a\x81b", "replace", table))
print(_codecs.charmap_decode(b"a\x81b", "ignore", table))
print(_codecs.charmap_decode(b"\x00\x01", "strict", {0: "xy", 1: 65}))
m = _codecs.charmap_build(table)
print(_codecs.charmap_encode("a\u20ac", "strict", m))
print(_codecs.charmap_encode("a\u00e9\u00e8b", "replace", m))
print(_codecs.charmap_encode("a\u00e9b", "xmlcharrefreplace", m))
print(_codecs.charmap_encode("a\u00e9b", "backslashreplace", m))
try:
    _codecs.charmap_encode("x\u00e9\u00e8y", "strict", m)
except UnicodeEncodeError as e:
    print("encode:", e.encoding, e.start, e.end, e.reason)
print(_codecs.charmap_decode(b"\x01", "strict", {1: 300}))
for bad in ({1: 0x110000}, {1: 1.5}):
    try:
        _codecs.charmap_decode(b"\x01", "strict", bad)
    except TypeError as e:
        print("TypeError:", e)
try:
    _codecs.charmap_encode("a", "strict", {97: 256})
except TypeError as e:
    print("TypeError:", e)
print(_codecs.charmap_decode(b"\xe9", "strict", None), _codecs.charmap_encode("\xe9", "strict", None))
try:
    _codecs.charmap_decode(b"a", errors="strict")
except TypeError as e:
    print("TypeError:", e)
print(_codecs.readbuffer_encode(bytearray(b"hi")), _codecs.readbuffer_encode("h\u00e9"))
