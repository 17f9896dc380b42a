# Specialised operators, subscripts, comparisons, containment and truth tests
# meet operands of other shapes after they specialised: each answer is the
# generic one, errors included.
def warm(fn, *args):
    for _ in range(5):
        fn(*args)

def iadd(a, b):
    a += b
    return a

warm(iadd, 1, 2)
x = [1]
alias = x
print(iadd(x, [2]), alias, iadd(2**62, 2**62), iadd(1.5, 1), iadd("s", "t"))

class Acc:
    def __init__(self):
        self.log = []
    def __iadd__(self, other):
        self.log.append(other)
        return self

acc = Acc()
print(iadd(acc, 7) is acc, acc.log)

def sub(a, b):
    return a - b

warm(sub, 1.0, 0.5)
print(sub(10, 3), sub({1, 2}, {2}), sub(-2**63, 1))

def item(c, i):
    return c[i]

warm(item, [10, 20, 30], 1)
print(item([10, 20, 30], -1), item([1, 2, 3], slice(1, None)), item("abc", 1))
try:
    item([10, 20, 30], 3)
except IndexError as e:
    print("IndexError:", e)
try:
    item([1], 2**40)
except IndexError as e:
    print("IndexError:", e)
try:
    item([1], "0")
except TypeError as e:
    print("TypeError:", e)

warm(item, "héllo", 0)
print(item("héllo", 1), item("héllo", 4), item("abc", -1))
try:
    item("abc", 3)
except IndexError as e:
    print("IndexError:", e)

warm(item, (1, 2), 0)
print(item((1, 2), 1), item((1, 2), -2))
try:
    item((1, 2), 2)
except IndexError as e:
    print("IndexError:", e)

warm(item, {"a": 1}, "a")
try:
    item({"a": 1}, "b")
except KeyError as e:
    print("KeyError:", e.args)

class BadHash:
    def __hash__(self):
        raise ValueError("no hash")

try:
    item({"a": 1}, BadHash())
except ValueError as e:
    print("ValueError:", e)

class Missing(dict):
    def __missing__(self, key):
        return key * 2

print(item(Missing(), 21), item([5, 6], 0))

def put(c, i, v):
    c[i] = v

lst = [0, 0, 0]
warm(put, lst, 1, 5)
put(lst, 2, 9)
put(lst, -1, 8)
print(lst)
try:
    put(lst, 3, 1)
except IndexError as e:
    print("IndexError:", e)
d = {}
warm(put, d, "k", 1)
put(lst, 0, 4)
put(d, (1, 2), 3)
print(lst, d)

class Logged(dict):
    def __setitem__(self, key, value):
        print("setitem", key, value)

put(Logged(), "q", 1)
try:
    put(d, [], 1)
except TypeError as e:
    print("TypeError:", e)

def lt(a, b):
    return a < b

def eq(a, b):
    if a == b:
        return "same"
    return "different"

warm(lt, 1, 2)
warm(eq, 1, 2)
nan = float("nan")
print(lt(2**40, 2**41), lt(-2**70, 0), lt(1.5, 1), lt("b", "a"), eq(2**64, 2**64), eq(1, 1.0))
warm(eq, 0.5, 0.25)
print(eq(nan, nan), nan != nan, eq(0.0, -0.0), lt(nan, 1.0))
warm(eq, "a", "b")

class Loose(str):
    def __eq__(self, other):
        return True
    __hash__ = str.__hash__

print(eq("x", "x"), eq("x", "y"), eq(Loose("x"), "y"), eq("é", "é"))
try:
    lt("a", 1)
except TypeError as e:
    print("TypeError:", e)

def has(c, k):
    if k in c:
        return "in"
    return "out"

def lacks(c, k):
    return k not in c

warm(has, {1: 2}, 1)
warm(lacks, {1, 2}, 1)
print(has({1: 2}, 1), has({1: 2}, 3), has([1], 1), has("abc", "b"), lacks({1, 2}, 3), lacks(frozenset([3]), 3))
try:
    has({}, [])
except TypeError as e:
    print("TypeError:", e)
try:
    lacks({1}, {})
except TypeError as e:
    print("TypeError:", e)

def truth(v):
    if v:
        return "yes"
    return "no"

class Plain:
    pass

for sample in (True, 0, [], "", None, Plain()):
    warm(truth, sample)
    print(repr(sample) if not isinstance(sample, Plain) else "Plain()", truth(sample), truth(7), truth([0]))

p = Plain()
warm(truth, p)
Plain.__len__ = lambda self: 0
print("after __len__:", truth(p))
Plain.__bool__ = lambda self: True
print("after __bool__:", truth(p))

class Boom:
    def __bool__(self):
        raise RuntimeError("no truth")

try:
    truth(Boom())
except RuntimeError as e:
    print("RuntimeError:", e)
