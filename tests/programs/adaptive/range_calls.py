# range(stop) and range(start, stop) after the call site specialised: exact
# ints of any size build the range directly; everything else (bools, int
# subclasses, objects with __index__, wrong types, a third argument, a
# rebound name) takes the class call's own way, errors included.
def warm(fn, *args):
    for _ in range(8):
        fn(*args)

class I(int):
    pass

class Idx:
    def __index__(self):
        return 3

def one(a):
    return range(a)

def two(a, b):
    return range(a, b)

def show(fn, *args):
    try:
        r = fn(*args)
        print(type(r).__name__, r, list(r[:4]))
    except Exception as e:
        print(type(e).__name__, e)

warm(one, 5)
warm(two, 1, 5)
for a in (0, 3, -2, 2**31, 2**100, True, I(4), Idx(), 2.5, "3", None):
    show(one, a)
for a, b in ((1, 4), (4, 1), (-3, 0), (2**40, 2**40 + 3), (True, 3), (0, I(2)), (Idx(), 5), (1, 2.0)):
    show(two, a, b)

r = one(3)
print(r == range(3), r.start, r.stop, r.step, type(r.start).__name__, type(one(I(2)).stop).__name__)

# The name rebound after the site specialised.
def range_of(a):
    return range(a)
warm(range_of, 2)
saved = range
range = lambda a: ("mine", a)
print(range_of(2))
range = saved
print(range_of(2))
