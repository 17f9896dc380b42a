# yield from: values, return values, send/throw/close passed to the
# sub-iterator, and delegates that are not generators.

def inner():
    got = yield "i1"
    print("  inner got", got)
    yield "i2"
    return "inner-result"

def outer():
    r = yield from inner()
    print("  yield from gave", r)
    yield "o1"

g = outer()
print(next(g))
print(g.send("hello"))
print(g.gi_yieldfrom.__name__, g.gi_yieldfrom.gi_running)
print(next(g))
print(g.gi_yieldfrom)
print(list(outer()))

# Delegating to a plain iterator and to an object with send().
def over_list():
    r = yield from [1, 2]
    print("  list gives", r)
    yield from "ab"
print(list(over_list()))

class Echo:
    def __init__(self):
        self.n = 0
    def __iter__(self):
        return self
    def __next__(self):
        self.n += 1
        if self.n > 3:
            raise StopIteration("echo-done")
        return ("next", self.n)
    def send(self, v):
        self.n += 1
        return ("send", v)

def use_echo():
    r = yield from Echo()
    yield ("result", r)
g = use_echo()
print(next(g), g.send("x"), next(g), next(g))

# throw into a delegating generator goes to the inner one first.
def catching_inner():
    try:
        yield 1
    except ValueError as e:
        print("  inner caught", e)
        yield 2
    return 3

def wrapper():
    r = yield from catching_inner()
    print("  delegation value", r)
    yield 4
g = wrapper()
next(g)
print("throw gives", g.throw(ValueError("v")))
print("then", next(g))

# An inner generator that returns while handling the throw: its return
# value becomes the value of yield from.
def returning_inner():
    try:
        yield 1
    except KeyError:
        return 7
def wrap2():
    r = yield from returning_inner()
    yield ("got", r)
g = wrap2()
next(g)
print(g.throw(KeyError))

# An exception the inner generator does not catch passes through the outer.
def wrap3():
    try:
        yield from inner()
    except IndexError as e:
        yield ("outer caught", str(e))
g = wrap3()
next(g)
print(g.throw(IndexError("deep")))

# close() closes the inner generator first, then the outer one.
def noisy_inner():
    try:
        yield 1
    finally:
        print("  inner closed")
def noisy_outer():
    try:
        yield from noisy_inner()
    finally:
        print("  outer closed")
g = noisy_outer()
next(g)
g.close()
print("inner done:", g.gi_frame is None)

# close() of a delegate whose close() raises: the error reaches the outer
# generator in place of GeneratorExit.
class BadClose:
    def __iter__(self):
        return self
    def __next__(self):
        return "bc"
    def close(self):
        raise OSError("close failed")
def over_bad():
    try:
        yield from BadClose()
    except OSError as e:
        print("  outer saw", e)
        raise
g = over_bad()
next(g)
try:
    g.close()
except OSError as e:
    print("close raised", e)

# close() of a chain of delegating generators: the innermost closes first,
# and each level gets GeneratorExit, or in its place the error its
# delegate's close gave.
def level(name, inner):
    try:
        yield from inner
    finally:
        print("  closed", name)
def raising_bottom():
    try:
        yield 1
    finally:
        raise KeyError("bottom")
def catching_mid(inner):
    try:
        yield from inner
    except KeyError as e:
        print("  mid saw", repr(e))
def stubborn():
    try:
        yield 1
    finally:
        yield 2
for name, bottom in [("raising", raising_bottom()), ("stubborn", stubborn()), ("bad close", BadClose())]:
    print(name)
    mid = catching_mid(bottom) if name == "raising" else level("mid", bottom)
    g = level("top", mid)
    next(g)
    try:
        print("  close gives", g.close())
    except (RuntimeError, OSError) as e:
        print("  close raised", type(e).__name__, e)
    print("  frames left:", g.gi_frame is None, mid.gi_frame is None)
    if name == "stubborn":
        print("  bottom suspended:", bottom.gi_suspended)
        try:
            next(bottom)
        except GeneratorExit:
            print("  bottom ended")

# yield from a coroutine is refused in a plain generator.
async def coro():
    pass
def bad():
    yield from coro_obj
coro_obj = coro()
try:
    next(bad())
except TypeError as e:
    print("TypeError:", e)
coro_obj.close()

# Generator expressions: lazy, with the first iterable evaluated at once.
def source():
    print("  source evaluated")
    return range(3)
ge = (x * 10 for x in source())
print("made")
print(list(ge), list(ge))
try:
    (x for x in 5)
except TypeError as e:
    print("TypeError:", e)
y = 100
print([list(y + i for i in range(2)) for y in (1, 2)], y)
print(type(x for x in ()).__name__)
