# Awaiting a native future: the iterator's steps, its messages and the
# throw forms; an object of a Python class with done/result and the
# blocking attribute works in place of a future.
import sys
import types
import warnings
import _asyncio
from _asyncio import Future


class Loop:
    def call_soon(self, *args, **kw):
        pass
    def get_debug(self):
        return False


def attempt(f, *args):
    try:
        r = f(*args)
    except StopIteration as e:
        return "StopIteration %r" % (e.args,)
    except BaseException as e:
        return "%s %s" % (type(e).__name__, e)
    return "yields " + ("the future" if r is fut else repr(r))


loop = Loop()
fut = Future(loop=loop)
it = fut.__await__()
print(type(it).__name__, iter(it) is it, type(iter(fut)).__name__)
print(attempt(next, it), fut._asyncio_future_blocking)
print(attempt(next, it))
fut._asyncio_future_blocking = False
print(attempt(it.send, "ignored"))
fut._asyncio_future_blocking = False
fut.set_result(7)
print(attempt(next, it), "|", attempt(next, it), "|", attempt(it.send, None))

bad = Future(loop=loop)
bad.set_exception(ValueError("inside"))
bi = iter(bad)
print(attempt(next, bi), "|", attempt(next, bi))

# The await expression gets the result.
async def waiter(f):
    return (await f) * 2
done = Future(loop=loop)
done.set_result(21)
try:
    waiter(done).send(None)
except StopIteration as e:
    print("await gave", e.value)


# The iterator asks the future through its methods: overrides count.
class Always(Future):
    def done(self):
        return True
    def result(self):
        return "overridden"
print(attempt(next, iter(Always(loop=loop))))

# throw forms: the iterator is finished by each of them.
def throw(*args):
    t = iter(Future(loop=loop))
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        r = attempt(t.throw, *args)
    return r, [str(x.message) for x in w], attempt(next, t)
print(throw(KeyError))
print(throw(KeyError("k")))
print(throw(KeyError, KeyError("same")))
print(throw(KeyError, "made"))
print(throw(KeyError, None, None)[1])
print(throw(KeyError, None, 5)[0])
print(throw(KeyError("k"), "v")[0])
print(throw(int)[0])
print(throw(3)[0])
class NotExc(Exception):
    def __new__(cls, *a):
        return 5
print(throw(NotExc)[0])
c = iter(Future(loop=loop))
print(c.close(), attempt(next, c))
