# __qualname__ of native functions and methods, and the `mapping` property
# of each dict view class, which accepts only views of its own class.
import math

class Outer:
    class Inner(dict):
        pass
    class Num(int):
        pass

def make():
    class Local(dict):
        pass
    return Local

Renamed = make()
Renamed.__qualname__ = "Some.Other.Path"

for label, f in [
    ("len", len),
    ("module function", math.sqrt),
    ("bound to a list", [].append),
    ("dict.fromkeys", dict.fromkeys),
    ("nested class method", Outer.Inner.fromkeys),
    ("nested int subclass", Outer.Num.from_bytes),
    ("class in a function", make().fromkeys),
    ("renamed class", Renamed.fromkeys),
    ("bound to a nested instance", Outer.Inner().copy),
]:
    print(f"{label}: {f.__qualname__}")
print(repr(Outer.Inner.fromkeys).startswith("<built-in method fromkeys of type object at 0x"))

d = {"x": 1}
views = {"keys": d.keys(), "values": d.values(), "items": d.items()}
for owner, view in views.items():
    getter = type(view).mapping
    row = []
    for other in list(views.values()) + [d, 5]:
        try:
            row.append(dict(getter.__get__(other)))
        except TypeError as e:
            row.append(str(e))
    print(f"{owner}: {row}")
