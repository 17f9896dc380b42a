# contextlib: generator managers, ExitStack ordering and suppression, the small managers.
from contextlib import (contextmanager, asynccontextmanager, closing, suppress, redirect_stdout,
                        redirect_stderr, nullcontext, ExitStack, AsyncExitStack, AbstractContextManager,
                        ContextDecorator, chdir, aclosing)
import io
import os
import sys

log = []


@contextmanager
def tag(name):
    log.append("<" + name)
    try:
        yield name.upper()
    except KeyError as e:
        log.append("caught " + repr(e))
    finally:
        log.append(name + ">")


with tag("a") as v:
    log.append(v)
with tag("b"):
    raise KeyError("k")
try:
    with tag("c"):
        raise ValueError("v")
except ValueError as e:
    log.append("outside " + str(e))
print(log)


@tag("deco")
def work(x):
    log.append("work %d" % x)
    return x * 2


log.clear()
print(work(1), work(2), log, work.__name__)


@contextmanager
def no_yield():
    if False:
        yield


@contextmanager
def two_yields():
    yield 1
    yield 2


@contextmanager
def swallow_stop():
    try:
        yield
    except StopIteration:
        raise RuntimeError("converted")


for cm in (no_yield, two_yields):
    try:
        with cm():
            pass
    except RuntimeError as e:
        print("RuntimeError", e)
try:
    with swallow_stop():
        raise StopIteration("s")
except RuntimeError as e:
    print("RuntimeError", e)
except StopIteration as e:
    print("StopIteration", e)

with suppress(KeyError, IndexError):
    {}["x"]
print("after suppress")
try:
    with suppress(KeyError):
        raise ValueError("kept")
except ValueError as e:
    print("ValueError", e)
try:
    with suppress(KeyError):
        raise ExceptionGroup("g", [KeyError(1), ValueError(2)])
except ExceptionGroup as e:
    print(repr(e))
with suppress(KeyError):
    raise ExceptionGroup("g", [KeyError(1)])


class Thing:
    def close(self):
        print("closed")


with closing(Thing()) as t:
    print(type(t).__name__)

buf, err = io.StringIO(), io.StringIO()
with redirect_stdout(buf) as target, redirect_stderr(err):
    print("to buffer")
    print("to err", file=sys.stderr)
print(target is buf, repr(buf.getvalue()), repr(err.getvalue()))
with nullcontext(5) as n, nullcontext() as m:
    print(n, m)

order = []
with ExitStack() as stack:
    stack.callback(order.append, "callback 1")
    order.append(stack.enter_context(tag("x")))
    stack.push(lambda *exc: order.append("push %s" % (exc[0],)))
    stack.callback(lambda: order.append("callback 2"))
print(order, log[-2:])

with ExitStack() as stack:
    stack.push(lambda t, e, tb: True)
    raise KeyError("suppressed by a pushed exit")
print("suppressed")


def raiser(exc):
    def cb(*details):
        raise exc
    return cb


try:
    with ExitStack() as stack:
        stack.push(raiser(ValueError("inner")))
        stack.push(raiser(TypeError("outer")))
        raise KeyError("body")
except ValueError as e:
    ctx = e.__context__
    print("ValueError", e, "<-", repr(ctx), "<-", repr(ctx.__context__))

with ExitStack() as stack:
    stack.callback(print, "moved callback")
    later = stack.pop_all()
print("stack left")
later.close()
try:
    ExitStack().enter_context(42)
except TypeError as e:
    print("TypeError", e)


class Managed(AbstractContextManager):
    def __exit__(self, *args):
        return None


class Duck:
    def __enter__(self):
        return self

    def __exit__(self, *a):
        pass


with Managed() as me:
    print(type(me).__name__, issubclass(Duck, AbstractContextManager), isinstance(1, AbstractContextManager))
try:
    AbstractContextManager()
except TypeError:
    print("abstract")


class Tracker(ContextDecorator):
    def __enter__(self):
        print("enter")
        return self

    def __exit__(self, *exc):
        print("exit", exc[0])
        return False


@Tracker()
def tracked():
    print("inside")


tracked()
here = os.getcwd()
with chdir("/"):
    print(os.getcwd())
print(os.getcwd() == here)


def run(coro):
    try:
        coro.send(None)
    except StopIteration as stop:
        return stop.value
    raise RuntimeError("coroutine suspended")


@asynccontextmanager
async def atag(name):
    print("aenter", name)
    try:
        yield name
    finally:
        print("aexit", name)


class AThing:
    async def aclose(self):
        print("aclosed")


async def main():
    async with atag("one") as got:
        print("got", got)
    try:
        async with atag("two"):
            raise KeyError("ak")
    except KeyError as e:
        print("KeyError", e)
    async with AsyncExitStack() as stack:
        await stack.enter_async_context(atag("three"))
        stack.callback(print, "sync callback")

        async def acb(x):
            print("async callback", x)

        stack.push_async_callback(acb, 4)
    async with aclosing(AThing()):
        pass
    return "done"


print(run(main()))
