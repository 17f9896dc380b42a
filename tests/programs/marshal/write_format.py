# The bytes marshal.dumps writes: one case per rule of the writer, with the
# version where it matters.
import marshal


class I(int):
    pass


class S(str):
    pass


def show(label, value, *version):
    try:
        print(label, marshal.dumps(value, *version))
    except ValueError as e:
        print(label, "ValueError:", e)


print("version", marshal.version)
show("None", None)
show("True", True)
show("False", False)
show("Ellipsis", ...)
show("StopIteration", StopIteration)
show("1", 1)
show("1 v2", 1, 2)
show("-1", -1)
show("2**31", 2**31)
show("-2**31", -2**31)
show("-2**31-1", -2**31 - 1)
show("2**45", 2**45)
show("1.5", 1.5)
show("1.5 v1", 1.5, 1)
show("0.1 v1", 0.1, 1)
show("-0.0 v1", -0.0, 1)
show("inf v1", float("inf"), 1)
show("complex", complex(1, 2))
show("complex v1", complex(1, -2), 1)
show("bytes", b"ab")
show("bytearray", bytearray(b"ab"))
show("memoryview", memoryview(b"xy"))
show("str", "".join(["ab", "c"]))
show("interned str", "abc")
show("str v2", "".join(["ab", "c"]), 2)
show("str v3", "".join(["ab", "c"]), 3)
show("non-ascii", "".join(["\u00e9", "t"]))
show("long ascii", "".join(["x"] * 256), 4)
show("str subclass", S("ab"))
show("empty tuple", ())
show("(1, 1)", (1, 1))
show("(True, True)", (True, True))
show("(1, 1) v2", (1, 1), 2)
show("list", [1, [None]])
show("dict", {1: 2})
show("set", {5})
show("frozenset", frozenset())
show("slice", slice(1, None, 2))
show("slice v4", slice(1, 2), 4)
show("int subclass", I(3))
show("int subclass inside", [I(3)])
show("object", object())
print("255 items", marshal.dumps(tuple(range(255)))[:2])
print("256 items", marshal.dumps(tuple(range(256)))[:5])
print("256 items v3", marshal.dumps(tuple(range(255)), 3)[:5])
selfref = []
selfref.append(selfref)
show("self-referencing list", selfref)
