# The 2**31-1 limits of repetition and fromfile, the same on every build:
# counts beyond a signed 32-bit index are refused even for an empty array,
# and the boundary between a refused count and a refused size.
from array import array


class Reader:
    def __init__(self, data):
        self.data = data

    def read(self, n):
        print("read", n)
        return self.data


def imul(a, n):
    a *= n
    return a


cases = [
    ("'i' [1] * (2**31-1)", lambda: array("i", [1]) * (2**31 - 1)),
    ("'b' [1] * (2**31-1)", lambda: array("b", [1]) * (2**31 - 1)),
    ("'b' [1] * 2**31", lambda: array("b", [1]) * 2**31),
    ("'i' [] * 2**31", lambda: array("i") * 2**31),
    ("'i' [] * (2**31-1)", lambda: array("i") * (2**31 - 1)),
    ("'b' [1,2] * 2**30", lambda: array("b", [1, 2]) * 2**30),
    ("'b' [1] *= 2**31", lambda: imul(array("b", [1]), 2**31)),
    ("'h' [1,2] *= 2**30", lambda: imul(array("h", [1, 2]), 2**30)),
    ("'i' [] *= 2**31-1", lambda: imul(array("i"), 2**31 - 1)),
    ("'b' fromfile 2**31-1", lambda: array("b").fromfile(Reader(b""), 2**31 - 1)),
    ("'b' fromfile 2**31", lambda: array("b").fromfile(Reader(b""), 2**31)),
    ("'i' fromfile 2**29-1", lambda: array("i").fromfile(Reader(b""), 2**29 - 1)),
    ("'i' fromfile 2**29", lambda: array("i").fromfile(Reader(b""), 2**29)),
    ("'d' fromfile 2**28", lambda: array("d").fromfile(Reader(b""), 2**28)),
]
for name, call in cases:
    try:
        print(name, "->", call())
    except OverflowError as e:
        print(name, "-> OverflowError", e if "repeated" in str(e) else "")
    except Exception as e:
        print(name, "->", type(e).__name__, e)

# A read() longer than asked appends every whole item it gave, then reports.
a = array("h", [9])
try:
    a.fromfile(Reader(b"\x01\x00\x02\x00\x03\x00"), 2)
except EOFError as e:
    print("EOFError", e, a)
