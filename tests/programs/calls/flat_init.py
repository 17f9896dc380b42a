# Class calls whose __init__ is a plain Python function: the instance is the
# call's result once __init__ returns None; another return value, an
# exception, frame links, recursion and a tracer installed inside __init__
# behave as for any call. Each class is called often enough for the call
# site to specialise.
import sys
import traceback

class Node:
    def __init__(self, depth):
        self.kids = [Node(depth - 1), Node(depth - 1)] if depth else []

def size(n):
    return 1 + sum(size(k) for k in n.kids)

print(size(Node(8)))

class Bad:
    def __init__(self, value):
        return value

for value in (None, 0, "x"):
    for _ in range(30):
        try:
            made = Bad(value)
        except TypeError as e:
            err = str(e)
        else:
            err = type(made).__name__
    print(err)

class Picky:
    def __init__(self, v):
        if v < 0:
            raise ValueError(v)
        self.v = v

def build(vals):
    out = []
    for v in vals:
        try:
            out.append(Picky(v).v)
        except ValueError as e:
            out.append("bad %s" % e)
    return out

print(build(list(range(25)) + [-1, 3]))

# The traceback of an exception from __init__ names the caller, then
# __init__.
def make_bad():
    return Picky(-5)

for _ in range(20):
    try:
        make_bad()
    except ValueError as e:
        tb = e.__traceback__
names = []
while tb:
    names.append(tb.tb_frame.f_code.co_name)
    tb = tb.tb_next
print(names[-2:])

class Where:
    def __init__(self):
        f = sys._getframe()
        self.chain = (f.f_code.co_name, f.f_back.f_code.co_name)

def where():
    return [Where().chain for _ in range(20)][-1]

print(where())

# A handled exception inside __init__ does not leak into the caller's.
class Guarded:
    def __init__(self, x):
        try:
            1 / x
        except ZeroDivisionError:
            self.ok = False
        else:
            self.ok = True

def guarded():
    try:
        raise KeyError("outer")
    except KeyError:
        flags = [Guarded(i % 2).ok for i in range(20)]
        return flags[:2], repr(sys.exc_info()[1])

print(guarded())

class Outer:
    def __init__(self, n):
        scale = 10
        def times(k):
            return k * scale
        self.value = times(n)

print([Outer(i).value for i in range(20)][-3:])

# Recursion through __init__ meets the recursion limit.
class Chain:
    def __init__(self, n):
        self.next = Chain(n + 1)

limit = sys.getrecursionlimit()
sys.setrecursionlimit(400)
try:
    Chain(0)
except RecursionError:
    print("RecursionError")
sys.setrecursionlimit(limit)

# A tracer installed inside __init__: the instance still comes back, and a
# bad return value is still an error.
def tracer(frame, event, arg):
    return None

class Watched:
    def __init__(self, start, value):
        if start:
            sys.settrace(tracer)
        self.start = start
        self.value = value
        if value is not None:
            return value

def watch():
    made = [Watched(False, None) for _ in range(20)]
    made.append(Watched(True, None))
    sys.settrace(None)
    return len(made), type(made[-1]).__name__

print(watch())

def watch_bad():
    [Watched(False, None) for _ in range(20)]
    try:
        Watched(True, 7)
    except TypeError as e:
        sys.settrace(None)
        return str(e)

print(watch_bad())
