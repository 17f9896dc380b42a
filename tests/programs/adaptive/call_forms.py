# Calls rewrite into forms for the callable they saw; a form whose guard
# fails runs the generic call, with the same results, errors and order.
CALL = 52
CALL_BOUND_METHOD_EXACT_ARGS, CALL_ISINSTANCE, CALL_LEN, CALL_LIST_APPEND = 144, 150, 154, 155
CALL_PY_EXACT_ARGS, CALL_TYPE_1 = 161, 165

def forms(fn):
    raw, ad = fn.__code__.co_code, fn.__code__._co_code_adaptive
    return [ad[i] for i in range(0, len(raw), 2) if raw[i] == CALL]

def warm(fn, *args):
    for _ in range(3):
        fn(*args)

# ---- Python functions ----
def add(a, b=10):
    return a + b

def call_add(x):
    return add(x, 1)

warm(call_add, 0)
print(forms(call_add) == [CALL_PY_EXACT_ARGS])
# The defaults and the code change the function's version: the form's guard
# fails and the generic call binds the new shape.
add.__defaults__ = (100,)
print(call_add(1))
def add(a, b, c=1000):
    return a + b + c
print(call_add(1))
add = lambda *args: ("varargs", args)
print(call_add(2))
add = len
try:
    call_add(3)
except TypeError:
    print("TypeError from len")

class Box:
    def __init__(self, v):
        self.v = v
    def get(self, k):
        return self.v * k

def call_get(b):
    m = b.get
    return m(2)

warm(call_get, Box(1))
print(forms(call_get) == [CALL_BOUND_METHOD_EXACT_ARGS], call_get(Box(21)))
# Another bound method with another parameter count.
class Other:
    def get(self, k, extra=5):
        return k + extra
print(call_get(Other()))

# Deep recursion through the exact-argument form ends in RecursionError.
import sys
def down(n):
    return 0 if n == 0 else 1 + down(n - 1)
print(down(500))
old = sys.getrecursionlimit()
sys.setrecursionlimit(2000)
try:
    down(5000)
except RecursionError as e:
    print("RecursionError")
sys.setrecursionlimit(old)

# ---- len, type, isinstance ----
def lengths(x):
    return len(x)

warm(lengths, "abc")
print(forms(lengths) == [CALL_LEN], lengths([1, 2]), lengths({1: 2}))
for bad in (5, None):
    try:
        lengths(bad)
    except TypeError as e:
        print("TypeError:", e)
class Huge:
    def __len__(self):
        return -1
class Raising:
    def __len__(self):
        raise KeyError("from __len__")
for obj in (Huge(), Raising()):
    try:
        lengths(obj)
    except Exception as e:
        print(type(e).__name__, e)
# len rebound in the module after the rewrite: the new function runs.
len = lambda x: "shadowed " + repr(x)
print(lengths(7))
del len
print(lengths("xy"))

def kind(x):
    return type(x)

warm(kind, 1)
print(forms(kind) == [CALL_TYPE_1], kind("s"), kind(kind))
type = lambda x: "not type"
print(kind(1))
del type

def check(x, spec):
    return isinstance(x, spec)

warm(check, 1, int)
print(forms(check) == [CALL_ISINSTANCE], check(True, int), check("s", (int, bytes)), check(1, int | str))
try:
    check(1, 2)
except TypeError as e:
    print("TypeError:", e)
class Meta(type):
    def __instancecheck__(cls, obj):
        print("instancecheck", obj)
        return True
class Any(metaclass=Meta):
    pass
print(check(3, Any))

# ---- list.append ----
def fill(lst, n):
    for i in range(n):
        lst.append(i)
    return lst

warm(fill, [], 1)
print(forms(fill)[1] == CALL_LIST_APPEND, fill([], 3))
class Sub(list):
    pass
class Logged(list):
    def append(self, x):
        print("Logged.append", x)
        super().append(x * 10)
print(fill(Sub(), 2), type(fill(Sub(), 1)).__name__)
print(fill(Logged(), 2))
class Fake:
    def __init__(self):
        self.got = []
    def append(self, x):
        self.got.append(x)
print(fill(Fake(), 2).got)
# The result used: the call is not followed by POP_TOP and returns None.
def use(lst):
    r = lst.append(1)
    return r, lst
warm(use, [])
print(use([0]))
