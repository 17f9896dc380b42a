# Repeating a sequence by something that is not an integer names the
# operand's class; objects with __index__ still count as integers.
class Idx:
    def __index__(self):
        return 2

class NoIdx:
    pass

cases = [
    ("[1] * [1]", lambda: [1] * [1]),
    ("[1] * 'a'", lambda: [1] * "a"),
    ("'ab' * 1.5", lambda: "ab" * 1.5),
    ("(1,) * None", lambda: (1,) * None),
    ("None * [1]", lambda: None * [1]),
    ("b'x' * [2]", lambda: b"x" * [2]),
    ("bytearray() * 2.0", lambda: bytearray(b"x") * 2.0),
    ("NoIdx() * 'a'", lambda: NoIdx() * "a"),
    ("[0] * Idx()", lambda: [0] * Idx()),
    ("Idx() * 'ab'", lambda: Idx() * "ab"),
]
for label, fn in cases:
    try:
        print(label, "->", repr(fn()))
    except TypeError as e:
        print(label, "-> TypeError:", e)

x = [1]
try:
    x *= [2]
except TypeError as e:
    print("x *= [2] -> TypeError:", e)
x *= Idx()
print(x)
