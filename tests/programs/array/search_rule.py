# index, count and remove convert the value for the array's type code and
# compare natively, one rule for the three; `in` compares the items with ==.
# extend checks the export guard before it looks at its argument, and
# appends nothing when an export appears while it converts the items.
from array import array

def outcome(f):
    try:
        return repr(f())
    except Exception as e:
        return type(e).__name__

class AlwaysEqual:
    def __eq__(self, other):
        return True
    __hash__ = None
    def __repr__(self):
        return "AlwaysEqual()"

class Five:
    def __index__(self):
        return 5
    def __repr__(self):
        return "Five()"

nan = float("nan")
rows = [
    ("b", [1, 2, 1], 1),
    ("b", [1, 2, 1], 1.0),
    ("b", [1, 2, 1], AlwaysEqual()),
    ("b", [1, 2, 1], 300),
    ("b", [1, 2, 1], "1"),
    ("i", [0, 1], True),
    ("I", [3, 5], Five()),
    ("d", [2.0, 1.0], 1),
    ("d", [nan, 1.0], nan),
    ("d", [-0.0], 0.0),
    ("f", [0.1], 0.1),
    ("w", "abc", "b"),
    ("w", "abc", "bc"),
]
for code, items, v in rows:
    a = array(code, items)
    def remove():
        a.remove(v)
        return a
    print(f"{code} {v!r}: index {outcome(lambda: a.index(v))}, count {outcome(lambda: a.count(v))}, "
          f"in {v in a}, remove {outcome(remove)}")

a = array("h", [1, 2, 1])
print(a.index(1, 1), outcome(lambda: a.index(1, 1, 2)), outcome(lambda: a.index(1.0, 1)))

# The export guard comes first, whatever the argument.
drawn = []
def source():
    drawn.append(1)
    yield 4
a = array("i", [1])
m = memoryview(a)
for arg in [2, 3], array("h"), array("i", [2]), a, 5, source():
    print(type(arg).__name__, outcome(lambda: a.extend(arg)), a, len(drawn))
m.release()
a.extend([2, 3])
print(a)

# An export taken while the items are converted (here by an __index__,
# as another thread could) refuses the whole append.
views = []
class Exports:
    def __index__(self):
        views.append(memoryview(a))
        return 9
a = array("i", [1])
print(outcome(lambda: a.extend([7, Exports(), 8])), a)
views[0].release()
a.extend([7, 8])
print(a)
# Items before a conversion error stay appended.
b = array("b")
print(outcome(lambda: b.extend([1, 2, 300, 4])), b)

# The class documentation.
doc = array.__doc__
lines = doc.split("\n")
print(len(doc), lines[:3])
print(all(f"'{c}'" in doc for c in "bBuhHiIlLqQfd"))
print("append() -- append a new item to the end of the array" in lines,
      "typecode -- the typecode character used to create the array" in lines,
      "itemsize -- the length in bytes of one array item" in lines)
