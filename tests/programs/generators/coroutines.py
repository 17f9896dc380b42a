# Coroutines driven by a small event loop written here, the coroutine
# wrapper, and the errors of await and async with.

class Suspend:
    """Yields its tag to the loop once; the loop's answer is the result."""
    def __init__(self, tag):
        self.tag = tag
    def __await__(self):
        answer = yield self.tag
        return answer

def run(coro):
    """Drives a coroutine to its end; each suspension is answered with the
    tag upper-cased. Returns the coroutine's result and the tags seen."""
    seen = []
    value = None
    while True:
        try:
            tag = coro.send(value)
        except StopIteration as e:
            return e.value, seen
        seen.append(tag)
        value = tag.upper()

async def fetch(name):
    a = await Suspend(name + "-1")
    b = await Suspend(name + "-2")
    return a + b

async def main():
    x = await fetch("p")
    y = await fetch("q")
    return [x, y]

print(run(main()))

# The state of a coroutine suspended in an await.
async def waiting():
    await Suspend("w")
c = waiting()
print(c.cr_suspended, c.cr_running, c.cr_await, c.cr_frame is not None)
c.send(None)
print(c.cr_suspended, type(c.cr_await).__name__, c.cr_code.co_name, c.__name__, c.__qualname__)
try:
    c.send(None)
except StopIteration as e:
    print("finished", e.value, c.cr_frame, c.cr_suspended)

# A finished coroutine cannot be awaited, sent to or thrown into again.
async def one():
    return 1
c = one()
print(run(c))
for label, action in [("send", lambda: c.send(None)), ("throw", lambda: c.throw(ValueError)),
                      ("close", lambda: c.close())]:
    try:
        print(label, "->", action())
    except RuntimeError as e:
        print(label, "-> RuntimeError:", e)
async def awaits_twice():
    return await c
try:
    run(awaits_twice())
except RuntimeError as e:
    print("await again -> RuntimeError:", e)

# The wrapper returned by __await__.
c = one()
w = c.__await__()
w2 = c.__await__()
print(type(w).__name__, w is w2, iter(w) is w)
try:
    next(w)
except StopIteration as e:
    print("wrapper finished with", e.value)
for it in (w, w2):
    try:
        next(it)
    except RuntimeError as e:
        print("RuntimeError:", e)
c = one()
w = c.__await__()
print("close unstarted:", w.close())
try:
    w.send(None)
except RuntimeError as e:
    print("after close -> RuntimeError:", e)

# Awaiting objects that are not awaitable.
class BadAwait:
    def __init__(self, result):
        self.result = result
    def __await__(self):
        return self.result
async def await_it(obj):
    return await obj
async def inner_coro():
    return 0
for obj in (5, BadAwait([1]), BadAwait(inner_coro())):
    try:
        run(await_it(obj))
    except TypeError as e:
        print("TypeError:", e)
class ListAwait:
    def __await__(self):
        return iter(["x", "y"])
c = await_it(ListAwait())
print(c.send(None), c.send(None))
try:
    c.send(None)
except StopIteration as e:
    print("list iterator done", e.value)

# One coroutine awaited from two places.
async def slow():
    await Suspend("slow")
shared = slow()
async def first():
    await shared
async def second():
    await shared
f = first()
f.send(None)
try:
    second().send(None)
except RuntimeError as e:
    print("RuntimeError:", e)
f.close()

# Exceptions thrown into a coroutine reach the awaiting code.
async def guarded():
    try:
        await Suspend("g")
    except KeyError as e:
        return "recovered " + str(e)
c = guarded()
c.send(None)
try:
    c.throw(KeyError("k"))
except StopIteration as e:
    print(e.value)

# StopIteration raised in a coroutine body.
async def leaky():
    raise StopIteration
try:
    run(leaky())
except RuntimeError as e:
    print("RuntimeError:", e)

# async with
log = []
class Resource:
    async def __aenter__(self):
        log.append("enter")
        await Suspend("enter")
        return "resource"
    async def __aexit__(self, typ, val, tb):
        log.append(("exit", typ.__name__ if typ else None))
        await Suspend("exit")
        return typ is KeyError
async def use(fail):
    async with Resource() as r:
        log.append(r)
        if fail:
            raise fail
    return "ok"
print(run(use(None)), log)
log.clear()
print(run(use(KeyError)), log)
log.clear()
try:
    run(use(ValueError))
except ValueError:
    print("ValueError passed through", log)

class NotAsyncEnter:
    def __aenter__(self):
        return 1
    async def __aexit__(self, *a):
        pass
class NotAsyncExit:
    async def __aenter__(self):
        return self
    def __aexit__(self, *a):
        return 2
async def use_cm(cm):
    async with cm:
        pass
for cm in (NotAsyncEnter(), NotAsyncExit()):
    try:
        run(use_cm(cm))
    except TypeError as e:
        print("TypeError:", e)
print(repr(one()).split(" at ")[0])

# A generator whose code is marked as an iterable coroutine (flag 0x100)
# can be awaited directly, and may itself yield from a coroutine.
def legacy():
    v = yield "legacy"
    return v
legacy.__code__ = legacy.__code__.replace(co_flags=legacy.__code__.co_flags | 0x100)
async def await_legacy():
    return await legacy()
c = await_legacy()
print(c.send(None))
try:
    c.send(5)
except StopIteration as e:
    print("legacy result", e.value)
def uses_coro():
    return (yield from one())
uses_coro.__code__ = uses_coro.__code__.replace(co_flags=uses_coro.__code__.co_flags | 0x100)
try:
    next(uses_coro())
except StopIteration as e:
    print("yield from a coroutine:", e.value)
