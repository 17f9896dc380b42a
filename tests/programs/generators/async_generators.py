# Async generators, async for, the asend/athrow awaitables and anext(),
# driven by a small event loop written here.

class Suspend:
    def __init__(self, tag):
        self.tag = tag
    def __await__(self):
        return (yield self.tag)

def run(coro):
    """Drives a coroutine to its end; returns its result and the tags of
    its suspensions."""
    seen = []
    while True:
        try:
            seen.append(coro.send(None))
        except StopIteration as e:
            return e.value, seen

async def ticks(n):
    for i in range(n):
        await Suspend(i)
        yield i * 10
    print("  ticks done")

async def collect():
    out = []
    async for v in ticks(3):
        out.append(v)
    else:
        out.append("else")
    return out
print(run(collect()))

async def comprehension():
    return [v + 1 async for v in ticks(2) if v]
print(run(comprehension()))

# __anext__ steps one item; an exhausted generator raises StopAsyncIteration
# and stays exhausted.
async def steps():
    g = ticks(1)
    print("  aiter is self:", g.__aiter__() is g, type(g.__anext__()).__name__)
    a = g.__anext__()
    print("  first:", await a)
    try:
        await a
    except RuntimeError as e:
        print("  RuntimeError:", e)
    try:
        await g.__anext__()
    except StopAsyncIteration:
        print("  exhausted")
    try:
        await g.__anext__()
    except StopAsyncIteration:
        print("  still exhausted")
    print("  aclose after end:", await g.aclose())
run(steps())

# asend delivers values into the body; athrow raises inside it.
async def echo():
    received = None
    while True:
        try:
            received = yield received
        except ValueError as e:
            received = "caught " + str(e)
async def talk():
    g = echo()
    print("  start:", await g.asend(None))
    print("  asend:", await g.asend("hi"))
    print("  athrow:", await g.athrow(ValueError("bad")))
    print("  aclose:", await g.aclose())
    print("  after close:", await g.athrow(KeyError), await g.aclose())
run(talk())

async def started_with_value():
    g = echo()
    try:
        await g.asend(5)
    except TypeError as e:
        print("  TypeError:", e)
run(started_with_value())

# Two __anext__ steps at once.
async def slow_gen():
    await Suspend("inside")
    yield 1
async def overlap():
    g = slow_gen()
    first = g.__anext__()
    first.send(None)          # now suspended inside the body's await
    print("  ag_running:", g.ag_running)
    second = g.__anext__()
    try:
        second.send(None)
    except RuntimeError as e:
        print("  RuntimeError:", e)
    try:
        second.send(None)
    except RuntimeError as e:
        print("  RuntimeError:", e)
    try:
        first.send(None)
    except StopIteration as e:
        print("  first item:", e.value, "ag_running:", g.ag_running)
run(overlap())

# aclose runs finally blocks (an await there may suspend); a yield there is
# refused.
async def with_cleanup():
    try:
        yield 1
    finally:
        await Suspend("cleanup")
        print("  cleaned up")
async def yields_in_finally():
    try:
        yield 1
    finally:
        yield 2
async def closing():
    g = with_cleanup()
    await g.__anext__()
    print("  aclose:", await g.aclose())
    h = yields_in_finally()
    await h.__anext__()
    try:
        await h.aclose()
    except RuntimeError as e:
        print("  RuntimeError:", e)
print(run(closing()))

# StopAsyncIteration and StopIteration raised in the body.
async def raises(exc):
    yield 1
    raise exc
async def bad_stops():
    for exc in (StopAsyncIteration, StopIteration):
        g = raises(exc)
        await g.__anext__()
        try:
            await g.__anext__()
        except RuntimeError as e:
            print("  RuntimeError:", e)
run(bad_stops())

# anext() with and without a default.
async def use_anext():
    g = ticks(1)
    print("  anext:", await anext(g))
    print("  default:", await anext(g, "fallback"))
    print("  default again:", await anext(g, 0))
    aw = anext(ticks(0), "d")
    print("  awaitable:", type(aw).__name__, aw.__await__() is aw)
    aw.close()
    try:
        aw.send(None)
    except RuntimeError as e:
        print("  RuntimeError:", e)
    print("  close never raises:", anext(ticks(0), 1).close())
run(use_anext())

# async for over objects that do not support it.
class NoAiter:
    pass
class BadAiter:
    def __aiter__(self):
        return 5
class NoAnext:
    def __aiter__(self):
        return self
    def __anext__(self):
        return 3
async def loop_over(obj):
    async for x in obj:
        pass
for obj in (NoAiter(), BadAiter(), NoAnext()):
    try:
        run(loop_over(obj))
    except TypeError as e:
        print("TypeError:", e, "| cause:", type(e.__cause__).__name__)

# A class-based async iterator.
class Countdown:
    def __init__(self, n):
        self.n = n
    def __aiter__(self):
        return self
    async def __anext__(self):
        if self.n == 0:
            raise StopAsyncIteration
        self.n -= 1
        await Suspend(self.n)
        return self.n
async def count():
    return [x async for x in Countdown(3)]
print(run(count()))

# Attributes.
async def attrs():
    yield 1
g = attrs()
print(g.__name__, g.__qualname__, g.ag_code.co_name, g.ag_running, g.ag_suspended, g.ag_await,
      g.ag_frame is not None, repr(g).split(" at ")[0])

# The anext awaitable drives the iterator behind what __anext__ returned.
class ListAnext:
    def __aiter__(self):
        return self
    def __anext__(self):
        return ListAwaitable()
class ListAwaitable:
    shared = iter(["p", "q"])
    def __await__(self):
        return ListAwaitable.shared
class Recorder:
    def __await__(self):
        return self
    def __next__(self):
        return "r"
    def send(self, v):
        return "r"
    def throw(self, *args):
        print("  forwarded throw", args)
        raise StopAsyncIteration
class RecordingAiter:
    def __anext__(self):
        return Recorder()
a = anext(ListAnext(), "dflt")
print(next(a), a.__next__())
try:
    next(a)
except StopIteration as e:
    print("list iterator ended:", e.value)
b = anext(RecordingAiter(), "dflt")
try:
    b.throw(ValueError)
except StopIteration as e:
    print("throw ended with the default:", e.value)

# A suspended async generator that is dropped is closed at once: its
# finally block runs.
async def held():
    try:
        yield 1
    finally:
        print("  held generator closed")
async def drop_it():
    g = held()
    await g.__anext__()
    del g
    print("  after drop")
run(drop_it())
