# contextlib: how generator-based managers settle the exception of the with block,
# and their async twins (also used as decorators).
from contextlib import contextmanager, asynccontextmanager, ContextDecorator


def outcome(cm, exc=None):
    """What leaving `with cm:` does: 'clean', 'suppressed', or the exception that escapes."""
    try:
        with cm:
            if exc is not None:
                raise exc
        return "clean" if exc is None else "suppressed"
    except BaseException as e:
        return "%s(%s) is-original=%s" % (type(e).__name__, e, e is exc)


@contextmanager
def passthrough():
    yield


@contextmanager
def swallow_all():
    try:
        yield
    except Exception:
        pass


@contextmanager
def yields_again_on_error():
    try:
        yield
    except Exception:
        pass
    yield


@contextmanager
def translate():
    try:
        yield
    except KeyError as e:
        raise LookupError("translated") from e


stop = StopIteration("stop")
for name, cm, exc in [
    ("passthrough KeyError", passthrough(), KeyError("k")),
    ("passthrough StopIteration", passthrough(), stop),
    ("passthrough StopAsyncIteration", passthrough(), StopAsyncIteration("sa")),
    ("passthrough GeneratorExit", passthrough(), GeneratorExit("g")),
    ("swallow", swallow_all(), ValueError("v")),
    ("yields again", yields_again_on_error(), ValueError("v")),
    ("translate", translate(), KeyError("k")),
]:
    print(name, "->", outcome(cm, exc))

# The traceback of a re-raised original is not extended by the generator's frames.
try:
    with passthrough():
        raise KeyError("tb")
except KeyError as e:
    tb, depth = e.__traceback__, 0
    while tb:
        depth, tb = depth + 1, tb.tb_next
    print("traceback entries", depth)

# A generator that yields twice is closed after the error is raised.
log = []


@contextmanager
def twice(log):
    try:
        yield
        yield
    finally:
        log.append("closed")


print(outcome(twice(log)), log)
# An instance can be entered only once; the decorator form restarts the generator.
cm = passthrough()
with cm:
    pass
print("reentered:", outcome(cm))
print(isinstance(passthrough(), ContextDecorator))


@contextmanager
def counted(calls):
    calls.append("start")
    yield
    calls.append("stop")


calls = []
deco = counted(calls)


@deco
def f(x):
    return x + 1


print(f(1), f(2), calls, f.__name__)


def run(coro):
    try:
        coro.send(None)
    except StopIteration as s:
        return s.value
    raise RuntimeError("suspended")


@asynccontextmanager
async def apass():
    yield "value"


@asynccontextmanager
async def aswallow():
    try:
        yield
    except Exception:
        pass


@asynccontextmanager
async def atwice():
    yield
    yield


@asynccontextmanager
async def anoyield():
    if False:
        yield


async def aoutcome(cm, exc=None):
    try:
        async with cm as v:
            if exc is not None:
                raise exc
        return "clean %r" % (v,) if exc is None else "suppressed"
    except BaseException as e:
        return "%s(%s) is-original=%s" % (type(e).__name__, e, e is exc)


async def main():
    astop = StopAsyncIteration("astop")
    for name, cm, exc in [
        ("apass", apass(), None),
        ("apass KeyError", apass(), KeyError("k")),
        ("apass StopAsyncIteration", apass(), astop),
        ("apass StopIteration", apass(), stop),
        ("aswallow", aswallow(), ValueError("v")),
        ("atwice", atwice(), None),
        ("anoyield", anoyield(), None),
    ]:
        print(name, "->", await aoutcome(cm, exc))

    acalls = []

    @asynccontextmanager
    async def alog():
        acalls.append("in")
        yield
        acalls.append("out")

    @alog()
    async def g(x):
        acalls.append(x)
        return x * 10

    print(await g(1), await g(2), acalls)


run(main())
