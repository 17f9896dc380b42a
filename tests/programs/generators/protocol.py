# send, throw and close on plain generators, with the exact error texts.

def counter():
    total = 0
    while True:
        x = yield total
        if x is None:
            break
        total += x
    return total

g = counter()
try:
    g.send(1)
except TypeError as e:
    print("TypeError:", e)
print(g.send(None), g.send(5), g.send(7))
try:
    g.send(None)
except StopIteration as e:
    print("returned", e.value, e.args)
# A finished generator stops at once, whatever is sent.
try:
    g.send(3)
except StopIteration as e:
    print("finished again", e.args)
print(next(counter()))

# next() with a default on an exhausted generator.
def empty():
    return 4
    yield
print(next(empty(), "default"))
try:
    next(empty())
except StopIteration as e:
    print("next carries", e.value)
it = empty()
try:
    it.__next__()
except StopIteration as e:
    print("__next__ carries", e.value)

# "generator already executing" from inside the body.
def selfish():
    yield next(me)
me = selfish()
try:
    next(me)
except ValueError as e:
    print("ValueError:", e)

# StopIteration leaving the body.
def leaky():
    yield 1
    raise StopIteration(9)
g = leaky()
next(g)
try:
    next(g)
except RuntimeError as e:
    print("RuntimeError:", e, "| cause:", repr(e.__cause__), "| context is cause:", e.__context__ is e.__cause__)

# throw: argument rules.
def plain():
    yield 1
cases = [
    ("instance and value", (ValueError("x"), 1)),
    ("bad traceback", (ValueError, None, 5)),
    ("not an exception", (42,)),
    ("not an exception class", (int,)),
]
for label, args in cases:
    g = plain()
    next(g)
    try:
        g.throw(*args)
    except TypeError as e:
        print(label, "->", e)

# throw builds the exception from the value.
def show():
    while True:
        try:
            yield
        except Exception as e:
            print("  inside:", type(e).__name__, e.args)
g = show()
next(g)
g.throw(ValueError, (1, 2))
g.throw(KeyError, ValueError("v"))
g.throw(ValueError, "single")
g.throw(ValueError, None)
g.throw(ValueError("inst"))

# throw into an unstarted generator raises at once; into a finished one the
# exception comes straight back.
g = plain()
try:
    g.throw(KeyError("early"))
except KeyError as e:
    print("unstarted throw:", repr(e))
print("then:", next(g, "stopped"))
try:
    g.throw(ValueError)
except ValueError as e:
    print("finished throw:", repr(e))

# A caught throw yields the next value.
def recover():
    try:
        yield 1
    except ValueError:
        yield 7
g = recover()
next(g)
print("throw returned", g.throw(ValueError))

# close
def guarded():
    try:
        yield 1
        yield 2
    finally:
        print("  finally")
g = guarded()
print("close unstarted:", g.close())      # no finally: nothing ran
print("next after close:", next(g, "stopped"))
g = guarded()
next(g)
print("close suspended:", g.close())
print("close again:", g.close())

def returns_on_exit():
    try:
        yield 1
    except GeneratorExit:
        return 5
g = returns_on_exit()
next(g)
print("close value:", g.close())

def stubborn():
    try:
        yield 1
    except GeneratorExit:
        yield 2
g = stubborn()
next(g)
try:
    g.close()
except RuntimeError as e:
    print("RuntimeError:", e)
print("still suspended:", g.gi_suspended)

def raises_on_exit():
    try:
        yield 1
    finally:
        raise KeyError("from finally")
g = raises_on_exit()
next(g)
try:
    g.close()
except KeyError as e:
    print("close raised", repr(e))

# Dropping a suspended generator runs its finally block.
def dropped():
    try:
        yield "a"
    finally:
        print("  dropped generator cleaned up")
g = dropped()
next(g)
del g
print("after del")
