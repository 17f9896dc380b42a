# yield from / await chains: a value sent to the outermost generator goes
# to the innermost one, its yields come straight out, its return value
# becomes the value of each yield from, and exceptions leave through every
# frame of the chain.
import sys

def inner():
    got = []
    while True:
        v = yield len(got)
        if v is None:
            return got
        got.append(v)

def middle():
    result = yield from inner()
    return ("middle", result)

def outer():
    result = yield from middle()
    print("outer got", result)
    yield "after"

g = outer()
print(next(g), g.send("a"), g.send("b"))
print(g.gi_yieldfrom.__name__, g.gi_yieldfrom.gi_yieldfrom.__name__)
print(g.send(None))

# A long chain: every level adds its depth to what it was sent.
def chain(depth):
    if depth == 0:
        total = 0
        while True:
            v = yield total
            if v is None:
                return total
            total += v
    r = yield from chain(depth - 1)
    return r + depth

c = chain(300)
print(next(c), c.send(1), c.send(2))
try:
    c.send(None)
except StopIteration as e:
    print("chain returned", e.value)

# Every generator of the chain stays running while the innermost one runs.
def watcher():
    yield None
    yield [gen.gi_running for gen in watched]

def relay():
    yield from watcher()

def top():
    yield from relay()

t = top()
next(t)
watched = [t, t.gi_yieldfrom, t.gi_yieldfrom.gi_yieldfrom]
print(next(t), [gen.gi_running for gen in watched])

# The innermost generator lets StopIteration escape.
def bad():
    yield 1
    raise StopIteration("leaked")

def via():
    yield from bad()

def head():
    yield from via()

h = head()
next(h)
try:
    next(h)
except RuntimeError as e:
    print(e, "|", repr(e.__cause__), e.__context__ is e.__cause__)

# An exception raised by the innermost generator: the middle frame catches
# it, the traceback of the one that escapes names each frame, outermost
# first.
def thrower():
    x = yield 1
    raise ValueError("from inner " + str(x))

def catcher():
    try:
        yield from thrower()
    except ValueError as e:
        yield "caught: " + str(e)
    yield from thrower()

def driver():
    yield from catcher()

d = driver()
print(next(d), d.send("one"), next(d))
try:
    d.send("two")
except ValueError as e:
    tb = e.__traceback__
    names = []
    while tb is not None:
        names.append(tb.tb_frame.f_code.co_name)
        tb = tb.tb_next
    print(e, names[1:])

# Coroutines awaiting coroutines, driven by send().
class Ask:
    def __await__(self):
        answer = yield "question"
        return answer

async def leaf_coro():
    a = await Ask()
    b = await Ask()
    return a + b

async def mid_coro():
    return await leaf_coro() * 2

async def top_coro():
    return await mid_coro() + 1

co = top_coro()
print(co.send(None), co.send(10))
try:
    co.send(5)
except StopIteration as e:
    print("coroutine returned", e.value)

# Chains 20,000 deep, built as they run: every yield from and await of a
# fresh generator or coroutine is resumed flat, so only the recursion limit
# bounds them.
sys.setrecursionlimit(100_000)

def nest(n):
    if n == 0:
        yield "bottom"
        return 0
    r = yield from nest(n - 1)
    return r + 1

gen = nest(20_000)
print(next(gen))
try:
    next(gen)
except StopIteration as e:
    print("nest returned", e.value)

async def deep_await(n):
    if n == 0:
        return await Ask()
    return await deep_await(n - 1) + 1

co = deep_await(20_000)
print(co.send(None))
try:
    co.send(7)
except StopIteration as e:
    print("deep_await returned", e.value)
