# Format compilation: sizes on the 32-bit target, byte orders, and the
# compile errors with their texts.
import struct
from struct import calcsize

native = ["i", "bi", "ih", "hi", "bq", "qb", "?e", "3s", "0s", "x", "5x2i", "",
          "l", "L", "n", "N", "P", "u", "w", "O", "g", "b0i", "b0q", "536870911i"]
print([calcsize(f) for f in native])
standard = ["<bq", "=l", "<l", ">L", "!q", "<e", "<O", ">g", "<", ">", "!", "=", "@"]
print([calcsize(f) for f in standard])
# Whitespace between items and skipped notations.
print([calcsize(f) for f in ["i\n i", "\ti\r", "(2)i", ":name:i", "T{ii}i", "{i}", "i<i", ">i@h"]])

for f in ["i1", "i2", "2 i", "i\vi", "i\fi", "<n", ">N", "!P", "=u", "<w", "F", "D", "Z",
          "(i", ":x", "T{i", "i\0", "4294967296s", "2147483648x", "1073741824i", b"\xff",
          b"\xc3\xa9"]:
    try:
        calcsize(f)
        print(repr(f), "compiled")
    except struct.error as e:
        print(repr(f), "->", e)

try:
    calcsize("iié")
except UnicodeEncodeError as e:
    print(type(e).__name__, e.encoding, e.object == "iié", e.start, e.end, e.reason)
for f in [bytearray(b"i"), memoryview(b"i"), 3, None]:
    try:
        calcsize(f)
    except TypeError as e:
        print(e)
print(calcsize(b"<h"), struct.error.__module__, struct.error.__name__, issubclass(struct.error, Exception))
