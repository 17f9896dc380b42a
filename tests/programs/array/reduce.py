# Reduction per protocol, the reconstructor's machine codes, float reprs,
# copies and iteration.
import copy, collections.abc, warnings
from array import array, _array_reconstructor as rec
import array as array_module

warnings.simplefilter("ignore", DeprecationWarning)

def err(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ":", e)
    else:
        print("ok", r)

print(issubclass(array, collections.abc.MutableSequence), array_module.arrayiterator.__name__)
print(array("i", [1, 2]).__reduce_ex__(0))
print(array("d", [0.5]).__reduce_ex__(2))
codes = {}
for c in array_module.typecodes:
    r = array(c).__reduce_ex__(3)
    assert r[0] is rec and r[1][0] is array and r[1][1] == c and r[1][3] == b"" and r[2] is None
    codes[c] = r[1][2]
print(codes)
print(array("h", [1, -1]).__reduce_ex__(5)[1])
class Sub(array):
    pass
s = Sub("b", [1]); s.x = 2
r = s.__reduce_ex__(4)
print(r[1][0] is Sub, r[2])
print(s.__reduce_ex__(1)[0] is Sub, s.__reduce_ex__(1)[1:])
for proto in range(6):
    for c in array_module.typecodes:
        a = array(c, "ab" if c in "uw" else [1, 0])
        f, args, state = a.__reduce_ex__(proto)
        b = f(*args)
        assert b == a and b.typecode == c, (proto, c)
print("round trips ok")

print(rec(array, "i", 6, b"\x01\x00\x00\x00"), rec(array, "i", 8, b"\x01\x00\x00\x00"),
      rec(array, "i", 9, b"\x01\x00\x00\x00"))
print(rec(array, "b", 1, b"\xff"), rec(array, "B", 0, b"\xff"), rec(array, "b", 0, b"\x7f"))
print(rec(array, "H", 2, b"\xff\xff"), rec(array, "h", 4, b"\xff\xff"), rec(array, "h", 5, b"\x01\x00"))
print(rec(array, "Q", 10, b"\xff" * 8), rec(array, "q", 12, b"\xff" * 8), rec(array, "L", 7, b"\x00\x00\x00\x05"))
print(rec(array, "d", 17, b"\x3f\xf0" + b"\x00" * 6), rec(array, "f", 15, b"\x3f\xc0\x00\x00"), rec(array, "d", 14, b"\x00\x00\x80\x3f"))
print(rec(array, "u", 18, b"a\x00"), rec(array, "w", 19, b"\xd8\x3d\xde\x00"), rec(array, "w", 21, b"\x00\x00\x00a"))
print(type(rec(Sub, "i", 8, b"")).__name__)
err(lambda: rec(array, "B", 1, b"\xff"))
err(lambda: rec(array, "B", 4, b"\xff\xff"))
err(lambda: rec(array, "i", 14, b"\x00\x00\x80\x3f"))
err(lambda: rec(array, "u", 18, b"\x00\xd8"))
err(lambda: rec(array, "u", 18, b"\x00\xdc"))
err(lambda: rec(array, "u", 18, b"\x00\xd8a\x00"))
err(lambda: rec(array, "w", 21, b"\x00\x11\x00\x00"))
err(lambda: rec(array, "w", 20, b"\x00\x00\x11\x00")[0])
for code in (22, -1, 256):
    err(lambda: rec(array, "i", code, b""))
err(lambda: rec(array, "x", 0, b""))
err(lambda: rec(array, "ab", 0, b""))
err(lambda: rec(int, "i", 6, b""))
err(lambda: rec(array, "h", 2, b"\x01"))
err(lambda: rec(1, "i", 6, b""))
err(lambda: rec(array, 1, 6, b""))
err(lambda: rec(array, "i", "6", b""))
err(lambda: rec(array, "i", 6, bytearray()))

print(array("f", [0.1, 1.0, -0.0, float("nan"), float("-inf"), 1e300]))
print(array("d", [0.1, 1e16, 1e-05, 2.5]))
print(repr(array("w", "it's")), str(array("b", [-1])))

s = Sub("i", [3, 4])
for c in (copy.copy(s), copy.deepcopy(s), s.__copy__()):
    print(type(c).__name__, c)
a = array("i", [1, 2, 3])
it = iter(a)
print(next(it), list(it), list(it))
it = iter(a); next(it)
f, args, pos = it.__reduce__()
print(f is iter, args[0] is a, pos)
it2 = iter(a); it2.__setstate__(2); print(list(it2))
print(array[int])

# The iterator's state: an exhausted one rebuilds over the empty tuple and
# ignores __setstate__; an active one takes an int, clamps it to the length
# and counts a value outside 32 bits as 0. Iterators carry a __dict__.
it = iter(array("b", [1, 2, 3]))
for state in (-5, 10**20, 10, True):
    it.__setstate__(state)
    print(state if state is not True else "True", "->", it.__reduce__()[2])
try:
    it.__setstate__("x")
except TypeError as e:
    print(e)
list(it)
print(it.__reduce__(), it.__setstate__("x"), iter(array("b")).__dict__)
# __reduce__ is the list form; every method is documented by its signature.
print(array("i", [1, 2]).__reduce__(), array.append.__doc__, array.pop.__text_signature__)
print([m for m, v in array.__dict__.items() if callable(v) and not m.startswith("__")][:6])
try:
    array("b").__reduce_ex__(3.0)
except TypeError as e:
    print(e)
