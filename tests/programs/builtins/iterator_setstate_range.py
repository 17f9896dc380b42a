# __setstate__ of the position iterators takes the state as an unsigned
# 32-bit position: a negative state or one of 2**32 and above starts over
# from the beginning; a state in range is clamped to the current length
# (the sequence and reversed iterators store it unclamped).
import array

sources = [
    ("tuple", lambda: iter((10, 20, 30))),
    ("list", lambda: iter([10, 20, 30])),
    ("str", lambda: iter("xyz")),
    ("bytes", lambda: iter(b"\x0a\x14\x1e")),
    ("bytearray", lambda: iter(bytearray(b"\x0a\x14\x1e"))),
    ("array", lambda: iter(array.array("b", [10, 20, 30]))),
]
for name, make in sources:
    row = []
    for state in (-1, 1, 5, 2**32 - 1, 2**32, 2**40, -2**70, True):
        it = make()
        it.__setstate__(state)
        row.append(len(list(it)))
    print(name, row)

for state in (2**32, 2**40, -5):
    it = reversed([1, 2, 3])
    it.__setstate__(state)
    print("reversed", state, list(it))
