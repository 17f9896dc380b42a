# int() of an object takes __int__, else __index__. A result of a strict
# subclass of int (bool included) is accepted with a DeprecationWarning and
# its value used; any other non-int result is a TypeError.
import warnings

class Sub(int):
    pass

def with_int(value):
    class C:
        def __int__(self):
            return value
    return C()

def with_index(value):
    class C:
        def __index__(self):
            return value
    return C()

class Both:
    def __int__(self):
        return 1
    def __index__(self):
        return Sub(2)

cases = [
    ("__int__ int", with_int(3)),
    ("__int__ subclass", with_int(Sub(4))),
    ("__int__ bool", with_int(True)),
    ("__int__ float", with_int(5.0)),
    ("__index__ int", with_index(6)),
    ("__index__ subclass", with_index(Sub(7))),
    ("__index__ bool", with_index(False)),
    ("__index__ str", with_index("8")),
    ("both", Both()),
    ("subclass instance", Sub(9)),
]
for name, obj in cases:
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            v = int(obj)
            result = f"{v!r} {type(v).__name__}"
        except TypeError as e:
            result = f"TypeError: {e}"
    print(f"{name}: {result}")
    for w in caught:
        print(f"  {w.category.__name__}: {w.message}")

with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    v = Sub(with_int(Sub(10)))
    print(f"Sub(...): {v!r} {type(v).__name__}", [str(w.message).split(".")[0] for w in caught])

with warnings.catch_warnings():
    warnings.simplefilter("error")
    for obj in with_int(Sub(11)), with_index(True):
        try:
            int(obj)
        except DeprecationWarning as e:
            print("raised:", str(e).split(".")[0])
