# contextlib: ExitStack / AsyncExitStack unwinding: suppression, replacement and the
# __context__ chain they leave, registration return values, pop_all, protocol errors.
import sys
from contextlib import ExitStack, AsyncExitStack, suppress, redirect_stdout, nullcontext, chdir
import io
import os


def chain(e):
    names = []
    while e is not None:
        names.append(repr(e))
        e = e.__context__
    return " <- ".join(names)


def raiser(exc):
    def exit_fn(*details):
        raise exc
    return exit_fn


def reraise(typ, value, tb):
    raise value


def swallow(*details):
    return True


# Each case: the exit functions in registration order, and what the body raises.
cases = [
    ("suppress then raise", [raiser(ValueError("late")), swallow], KeyError("body")),
    ("raise then suppress", [swallow, raiser(ValueError("early"))], KeyError("body")),
    ("re-raise the given one", [reraise, raiser(TypeError("t"))], KeyError("body")),
    ("re-raise the original", [reraise], KeyError("body")),
    ("raise without a body error", [raiser(ValueError("b")), raiser(TypeError("a"))], None),
]
for name, exits, exc in cases:
    try:
        with ExitStack() as stack:
            for fn in exits:
                stack.push(fn)
            if exc is not None:
                raise exc
        print(name, "-> nothing escapes")
    except Exception as e:
        print(name, "->", chain(e), "| original:", e is exc)

# Inside an except block, a failing callback of a stack that got no exception
# chains to the exception being handled there, as a failing __exit__ would.
try:
    raise OSError("handled")
except OSError:
    try:
        with ExitStack() as stack:
            stack.callback(raiser(ValueError("v")))
            stack.callback(raiser(TypeError("t")))
    except ValueError as e:
        print(chain(e))

# Exit functions see the exception that is in flight at their turn.
seen = []
with ExitStack() as stack:
    stack.push(lambda *d: seen.append(d[0] and d[0].__name__))
    stack.push(swallow)
    stack.push(lambda *d: seen.append(d[0].__name__))
    stack.push(raiser(ValueError()))
    raise KeyError()
print(seen)

# Return values: push and callback give back their argument; the callback's own
# result does not suppress.
with ExitStack() as stack:
    print(stack.push(swallow) is swallow, stack.callback(swallow, 1, k=2) is swallow)
try:
    with ExitStack() as stack:
        stack.callback(lambda: True)
        raise KeyError("still raised")
except KeyError as e:
    print("KeyError", e)

# push accepts a context manager and registers its __exit__ (looked up on the class).
class CM:
    def __enter__(self):
        raise AssertionError("not entered by push")

    def __exit__(self, *d):
        print("CM exit with", d[0].__name__)
        return True


cm = CM()
cm.__exit__ = None      # instance attributes are not used
with ExitStack() as stack:
    print(stack.push(cm) is cm)
    raise OSError


# pop_all moves the callbacks into a new stack of the same class.
class MyStack(ExitStack):
    pass


with MyStack() as stack:
    stack.callback(print, "ran once, from the moved stack")
    moved = stack.pop_all()
print(type(moved).__name__)
moved.close()
moved.close()

# Objects without the protocol are refused before anything is entered.
class OnlyEnter:
    def __enter__(self):
        print("entered!")


for call in (lambda: ExitStack().enter_context(OnlyEnter()),
             lambda: ExitStack().enter_context(nullcontext)):
    try:
        call()
    except TypeError as e:
        print("TypeError", e, e.__suppress_context__)
print(isinstance(AsyncExitStack(), ExitStack), hasattr(AsyncExitStack, "__enter__"))


def run(coro):
    try:
        coro.send(None)
    except StopIteration as s:
        return s.value
    raise RuntimeError("suspended")


class ACM:
    def __init__(self, name, result=False):
        self.name, self.result = name, result

    async def __aenter__(self):
        print("aenter", self.name)
        return self.name

    async def __aexit__(self, typ, value, tb):
        print("aexit", self.name, typ and typ.__name__)
        return self.result


async def main():
    async with AsyncExitStack() as stack:
        print(await stack.enter_async_context(ACM("a")))
        stack.push_async_exit(ACM("swallower", True))
        stack.enter_context(nullcontext())

        async def fail(*details):
            raise ValueError("from async exit")

        stack.push_async_exit(fail)
        raise KeyError("body")
    print("suppressed by the async exit")
    try:
        async with AsyncExitStack() as stack:
            async def boom(*details):
                raise TypeError("second")
            stack.push_async_exit(boom)
            stack.push(raiser(ValueError("first")))
            raise KeyError("body")
    except TypeError as e:
        print(chain(e))
    try:
        await AsyncExitStack().enter_async_context(nullcontext)
    except TypeError as e:
        print("TypeError", e)
    stack = AsyncExitStack()
    order = []

    async def note(x):
        order.append(x)

    stack.push_async_callback(note, "async")
    stack.callback(order.append, "sync")
    await stack.aclose()
    print(order)
    async with nullcontext(7) as n:
        print("async nullcontext", n)


run(main())

# suppress and exception groups: a group with no match escapes unchanged, a group
# with some matches loses them, and a bare subclass of a listed class is suppressed.
group = ExceptionGroup("eg", [TypeError(1)])
try:
    with suppress(KeyError):
        raise group
except ExceptionGroup as e:
    print(e is group)
try:
    with suppress(KeyError, OSError):
        raise ExceptionGroup("eg", [KeyError(1), FileNotFoundError(2), TypeError(3),
                                    ExceptionGroup("inner", [OSError(4)])])
except ExceptionGroup as e:
    print(repr(e))
with suppress(LookupError):
    raise IndexError
with suppress():
    pass
print(suppress(KeyError).__enter__())

# redirect_stdout and chdir are reentrant: one instance nested in itself.
outer, inner = io.StringIO(), io.StringIO()
to_outer = redirect_stdout(outer)
with to_outer:
    print("a")
    with redirect_stdout(inner):
        with to_outer:
            print("b")
        print("c")
    print("d")
print(repr(outer.getvalue()), repr(inner.getvalue()), sys.stdout is sys.__stdout__)
start = os.getcwd()
to_root = chdir("/")
with to_root as got:
    with chdir(start):
        with to_root:
            print(os.getcwd(), got)
        print(os.getcwd() == start)
    print(os.getcwd())
print(os.getcwd() == start)
