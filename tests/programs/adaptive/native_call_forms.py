# Calls of builtin functions, method descriptors and classes rewrite into a
# form for the kind of callable and its calling convention. When the site
# later meets another callable, another receiver class or another argument
# count, the generic call runs: same results, same errors.
import math

CALL = 52
BUILTIN_CLASS, BUILTIN_FAST, BUILTIN_FAST_KW, BUILTIN_O = 146, 147, 148, 149
MD_FAST, MD_NOARGS, MD_O, NON_PY, STR_1, TUPLE_1 = 156, 158, 159, 160, 163, 164

def forms(fn):
    raw, ad = fn.__code__.co_code, fn.__code__._co_code_adaptive
    return [ad[i] for i in range(0, len(raw), 2) if raw[i] == CALL]

def warm(fn, *args):
    for _ in range(3):
        fn(*args)

def show(fn, *args):
    try:
        print(repr(fn(*args)))
    except Exception as e:
        print(type(e).__name__ + ":", e)

# ---- builtin functions ----
def one(x, f=abs):
    return f(x)

warm(one, -2)
print(forms(one) == [BUILTIN_O])
# Another builtin of the same convention, one of another convention, a
# Python function and a callable instance: each gives its own answer.
show(one, -3.5, math.sqrt)
show(one, [3, 1], sorted)
show(one, 4, lambda v: v * 10)
show(one, "x", str.upper)
show(one, "x", abs)
show(one, -1, math.sqrt)

def two(a, b):
    return math.gcd(a, b)

warm(two, 12, 18)
print(forms(two) == [BUILTIN_FAST], two(21, 14))
show(two, 1.5, 2)
show(two, "a", 2)
saved = math.gcd
math.gcd = lambda a, b: ("patched", a, b)
show(two, 1, 2)
math.gcd = saved
show(two, 8, 12)

def biggest(a, b):
    return max(a, b)

warm(biggest, 1, 2)
print(forms(biggest) == [BUILTIN_FAST_KW], biggest("b", "a"))
show(biggest, 1, "a")
class Cmp:
    def __init__(self, v):
        self.v = v
    def __lt__(self, other):
        print("lt", self.v, other.v)
        return self.v < other.v
    def __repr__(self):
        return "Cmp(%d)" % self.v
show(biggest, Cmp(1), Cmp(2))

# ---- method descriptors: the receiver must be of exactly the owning class ----
def upper(s):
    return s.upper()

warm(upper, "ab")
print(forms(upper) == [MD_NOARGS], upper("x"))
class MyStr(str):
    def upper(self):
        return "MyStr.upper"
class Plain(str):
    pass
show(upper, MyStr("q"))
show(upper, Plain("q"))
show(upper, b"bytes")
show(upper, 5)

def starts(s, p):
    return s.startswith(p)

warm(starts, "abc", "a")
print(forms(starts) == [MD_O], starts("abc", "b"))
show(starts, "abc", ("x", "a"))
show(starts, "abc", 1)
show(starts, b"abc", b"a")

def lookup(d, k):
    return d.get(k)

warm(lookup, {1: 2}, 1)
print(forms(lookup) == [MD_FAST], lookup({1: 2}, 3))
class D(dict):
    def get(self, k):
        return "D.get " + repr(k)
show(lookup, D(), 1)
show(lookup, [1], 0)
class BadHash:
    def __hash__(self):
        raise ValueError("no hash")
show(lookup, {}, BadHash())

# The descriptor called directly, with its receiver as the first argument.
def direct(f, s):
    return f(s)

warm(direct, str.lower, "AB")
print(forms(direct) == [MD_NOARGS], direct(str.lower, "Q"))
show(direct, str.lower, MyStr("Q"))

# ---- classes ----
def make_int(x):
    return int(x)

warm(make_int, "12")
print(forms(make_int) == [BUILTIN_CLASS], make_int(3.9))
show(make_int, "x")
class Counter:
    def __call__(self, x):
        return "called " + repr(x)
def call_it(f, x):
    return f(x)

warm(call_it, Counter(), 1)
print(forms(call_it) == [NON_PY], call_it(Counter(), 2))
show(call_it, int, "5")
show(call_it, lambda v: -v, 5)
show(call_it, 5, 5)

# str(x) and tuple(x) with one argument
def text(x):
    return str(x)

warm(text, 1)
print(forms(text) == [STR_1], repr(text("s")), text([1, "a"]))
class Weird:
    def __str__(self):
        return 42
class Raises:
    def __str__(self):
        raise KeyError("str")
show(text, Weird())
show(text, Raises())
str_saved = str
str = lambda x: "shadow " + repr(x)
show(text, 1)
str = str_saved
del str_saved
s = "same"
print(text(s) is s)

def items(x):
    return tuple(x)

warm(items, [1])
print(forms(items) == [TUPLE_1], items("ab"), items({}), items(range(3)))
t = (1, 2)
print(items(t) is t)
class Sub(tuple):
    pass
print(type(items(Sub((1,)))).__name__)
def gen():
    yield 1
    raise RuntimeError("mid-iteration")
show(items, gen())
show(items, 5)
