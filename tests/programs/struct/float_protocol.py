# Packing a float code converts the value by the float() protocol: a strict
# float subclass returned by __float__ is taken after a DeprecationWarning,
# and a float subclass's own __float__ is called.
import struct
import warnings


class Sub(float):
    pass


class GivesSub:
    def __float__(self):
        return Sub(2.5)


class GivesInt:
    def __float__(self):
        return 3


class OwnFloat(float):
    def __float__(self):
        return 9.0


warnings.simplefilter("always")
for code in "<d", "<f", "<e":
    with warnings.catch_warnings(record=True) as caught:
        print(code, struct.unpack(code, struct.pack(code, GivesSub()))[0])
    for w in caught:
        print(" ", w.category.__name__, w.message)

warnings.simplefilter("error")
try:
    struct.pack("<d", GivesSub())
except DeprecationWarning as e:
    print("error:", type(e).__name__)

try:
    struct.pack("<d", GivesInt())
except TypeError as e:
    print(e)

print(struct.unpack("<d", struct.pack("<d", OwnFloat(1.0)))[0])

view = memoryview(bytearray(8)).cast("d")
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    view[0] = GivesSub()
print(view[0], [w.category.__name__ for w in caught])
