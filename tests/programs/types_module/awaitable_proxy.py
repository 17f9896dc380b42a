# types.coroutine wraps a plain generator returned by a function in a proxy
# whose cr_* attributes read the generator's state; cr_await is what the
# generator is delegating to.
import types

def inner():
    x = yield 1
    return x

def outer():
    r = yield from inner()
    return r

aw = types.coroutine(lambda: inner())()
print(type(aw).__name__ != "generator")
print(aw.cr_await)
print(next(aw))
print(aw.cr_running, aw.cr_frame is not None)

aw2 = types.coroutine(lambda: outer())()
print(next(aw2))
print(type(aw2.cr_await).__name__)
try:
    aw2.send(7)
except StopIteration as e:
    print("done", e.value)
