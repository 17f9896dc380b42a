# Construction of every type code: item sizes, value limits and the
# constructor's refusals.
import warnings
from array import array
import array as array_module

def err(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ":", e)
    else:
        print("ok", r)

warnings.simplefilter("ignore", DeprecationWarning)
print(array_module.typecodes, array_module.ArrayType is array_module.array)
print([(c, array(c).itemsize) for c in array_module.typecodes])

# (code, lowest, highest) of the integer codes on the 32-bit target
limits = [("b", -128, 127), ("B", 0, 255), ("h", -32768, 32767), ("H", 0, 65535),
          ("i", -2**31, 2**31 - 1), ("I", 0, 2**32 - 1), ("l", -2**31, 2**31 - 1),
          ("L", 0, 2**32 - 1), ("q", -2**63, 2**63 - 1), ("Q", 0, 2**64 - 1)]
for code, lo, hi in limits:
    print(code, array(code, [lo, hi]).tolist())
    err(lambda: array(code, [hi + 1]))
    err(lambda: array(code, [lo - 1]))

class Idx:
    def __index__(self):
        return 5
print(array("b", [Idx()]))
err(lambda: array("b", [1.0]))
print(array("f", [1e300]), array("d", [True, 2]))
err(lambda: array("f", ["1"]))
err(lambda: array("u", ["ab"]))
err(lambda: array("u", [1]))
err(lambda: array("w", [""]))
err(lambda: array("w", ["abc"]))
err(lambda: array("w", [7]))

# initializers
print(array("i"), array("h", b"\x01\x00\x02\x00"), array("B", bytearray(b"ab")))
print(array("d", array("i", [1, 2])), array("i", (x * x for x in range(4))))
print(array("u", array("w", "ab")), array("w", "h\u00e9\U0001f600"))
err(lambda: array("i", None))
err(lambda: array(1))
err(lambda: array("ii"))
err(lambda: array(""))
err(lambda: array("x"))
err(lambda: array("i", [1], x=1))
err(lambda: array("b", "ab"))
err(lambda: array("b", array("u", "a")))
err(lambda: array("i", b"\x00" * 5))
err(lambda: array("i", array("d", [1.5])))
err(lambda: hash(array("b")))

class Sub(array):
    def __init__(self, code, init=(), tag=None):
        self.tag = tag
s = Sub("i", [1, 2], tag="t")
print(s, s.tag, type(s[:]).__name__, type(s[::-1]).__name__)

with warnings.catch_warnings(record=True) as w:
    warnings.simplefilter("always")
    array("u", "ab")
    array("w", "ab")
print(len(w), w[0].category.__name__, w[0].message)
with warnings.catch_warnings():
    warnings.simplefilter("error")
    err(lambda: array("u"))
