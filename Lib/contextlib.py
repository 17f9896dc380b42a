"""Helpers for writing and combining context managers (the `with` and
`async with` statements)."""

# How it is built.
#
# Managers from generators: contextmanager(f) returns a function whose calls
# build a _FromGenerator around the generator f(*args, **kwds); entering
# runs the generator to its yield, leaving runs it to its end or throws the
# body's exception in at the yield. The manager keeps (f, args, kwds) in
# `_source` so that, used as a decorator, it can start a new generator for
# every call of the decorated function. _FromAsyncGenerator is the same
# over an async generator. _is_thrown_back recognises the exception thrown
# in coming back out (itself, or the RuntimeError a generator makes of an
# escaping StopIteration), which means "not handled": the with statement
# then re-raises the original.
#
# Exit stacks: ExitStack and AsyncExitStack share _StackOfExits, whose
# `_exits` list holds one 4-tuple per registration:
#     (function, args, kwds, awaited)
# args is None for an exit function, which is called with the exception
# details and may suppress the exception by returning true; otherwise the
# entry is a plain callback, called as function(*args, **kwds), whose result
# is ignored. awaited marks entries whose result is an awaitable (only an
# AsyncExitStack makes those). __exit__ pops entries from the end through
# _run_exits (or _run_async_exits), which treats a failing callback by
# running the rest of the stack from inside the except clause that caught
# it; the interpreter then chains later failures the way nested with
# statements would (see the comment above _details).
#
# redirect_stdout/redirect_stderr (built by _stream_switch) and chdir are
# reentrant: each entry pushes what it displaced onto a list of the
# instance, and each exit restores the last one.

import abc
import os
import sys
from functools import wraps
from types import GenericAlias, MethodType
from _collections_abc import _ShapeHook

__all__ = [
    "AbstractContextManager", "AbstractAsyncContextManager",
    "ContextDecorator", "AsyncContextDecorator",
    "contextmanager", "asynccontextmanager",
    "closing", "aclosing", "nullcontext", "suppress",
    "redirect_stdout", "redirect_stderr", "chdir",
    "ExitStack", "AsyncExitStack",
]


# ---- abstract bases ------------------------------------------------------------

class AbstractContextManager(abc.ABC):
    """Base for context managers: __enter__ returns self, __exit__ must be
    defined. Any class with both methods counts as a subclass."""

    __slots__ = ()
    __class_getitem__ = classmethod(GenericAlias)
    __subclasshook__ = _ShapeHook("__enter__", "__exit__")

    def __enter__(self):
        return self

    @abc.abstractmethod
    def __exit__(self, exc_type, exc_value, traceback):
        return None


class AbstractAsyncContextManager(abc.ABC):
    """Base for asynchronous context managers: __aenter__ returns self,
    __aexit__ must be defined. Any class with both methods counts as a
    subclass."""

    __slots__ = ()
    __class_getitem__ = classmethod(GenericAlias)
    __subclasshook__ = _ShapeHook("__aenter__", "__aexit__")

    async def __aenter__(self):
        return self

    @abc.abstractmethod
    async def __aexit__(self, exc_type, exc_value, traceback):
        return None


# ---- managers that decorate ----------------------------------------------------

class ContextDecorator:
    """Mixin for a context manager that can also decorate a function: every
    call of the function then runs inside `with manager:`."""

    def __call__(self, func):
        @wraps(func)
        def within(*args, **kwds):
            with self:
                return func(*args, **kwds)
        return within


class AsyncContextDecorator:
    """Mixin for an asynchronous context manager that can also decorate a
    coroutine function: every call then runs inside `async with manager:`."""

    def __call__(self, func):
        @wraps(func)
        async def within(*args, **kwds):
            async with self:
                return await func(*args, **kwds)
        return within


def _is_thrown_back(err, thrown):
    """Whether err, coming out of a generator that `thrown` was thrown into,
    means the generator let `thrown` through: it is `thrown` itself, or the
    RuntimeError a generator always makes of an escaping StopIteration or
    StopAsyncIteration (with that exception as its cause)."""
    if err is thrown:
        return True
    return (isinstance(thrown, (StopIteration, StopAsyncIteration))
            and isinstance(err, RuntimeError) and err.__cause__ is thrown)


class _FromGenerator(ContextDecorator, AbstractContextManager):
    """The context manager that a @contextmanager function returns."""

    def __init__(self, func, args, kwds):
        self._gen = func(*args, **kwds)
        self._source = (func, args, kwds)

    def __call__(self, func):
        # A generator runs once, so each call of the decorated function gets
        # a manager of its own.
        source = self._source

        @wraps(func)
        def within(*args, **kwds):
            with _FromGenerator(*source):
                return func(*args, **kwds)
        return within

    def __enter__(self):
        try:
            return next(self._gen)
        except StopIteration:
            raise RuntimeError("generator didn't yield") from None

    def __exit__(self, typ, value, traceback):
        gen = self._gen
        if value is None:
            # The block ended normally: the generator must now finish.
            try:
                next(gen)
            except StopIteration:
                return False
            gen.close()
            raise RuntimeError("generator didn't stop")
        # The block raised: deliver the exception at the yield. Passing
        # through the generator adds its frames to the exception's
        # traceback; a let-through exception gets its own traceback back,
        # so that what the with statement re-raises shows the block only.
        before = value.__traceback__
        try:
            gen.throw(value)
        except StopIteration:
            return True              # handled: the generator ran to its end
        except BaseException as err:
            if not _is_thrown_back(err, value):
                raise
            value.__traceback__ = before
            return False
        gen.close()
        raise RuntimeError("generator didn't stop after throw()")


class _FromAsyncGenerator(AsyncContextDecorator, AbstractAsyncContextManager):
    """The asynchronous context manager that an @asynccontextmanager
    function returns."""

    def __init__(self, func, args, kwds):
        self._gen = func(*args, **kwds)
        self._source = (func, args, kwds)

    def __call__(self, func):
        source = self._source

        @wraps(func)
        async def within(*args, **kwds):
            async with _FromAsyncGenerator(*source):
                return await func(*args, **kwds)
        return within

    async def __aenter__(self):
        try:
            return await anext(self._gen)
        except StopAsyncIteration:
            raise RuntimeError("generator didn't yield") from None

    async def __aexit__(self, typ, value, traceback):
        gen = self._gen
        if value is None:
            try:
                await anext(gen)
            except StopAsyncIteration:
                return False
            await gen.aclose()
            raise RuntimeError("generator didn't stop")
        before = value.__traceback__
        try:
            await gen.athrow(value)
        except StopAsyncIteration:
            return True
        except BaseException as err:
            if not _is_thrown_back(err, value):
                raise
            value.__traceback__ = before
            return False
        await gen.aclose()
        raise RuntimeError("generator didn't stop after athrow()")


def contextmanager(func):
    """Decorator turning a generator function that yields once into a
    factory of context managers: the code before the yield runs on entry,
    the yielded value is bound by `as`, and the code after it runs on exit
    (an exception from the with block is raised at the yield)."""
    @wraps(func)
    def make_manager(*args, **kwds):
        return _FromGenerator(func, args, kwds)
    return make_manager


def asynccontextmanager(func):
    """The async counterpart of contextmanager, for async generator
    functions used with `async with`."""
    @wraps(func)
    def make_manager(*args, **kwds):
        return _FromAsyncGenerator(func, args, kwds)
    return make_manager


# ---- small managers ------------------------------------------------------------

class closing(AbstractContextManager):
    """Gives `thing` to the with block and calls thing.close() at the end."""

    def __init__(self, thing):
        self.thing = thing

    def __enter__(self):
        return self.thing

    def __exit__(self, *exc_info):
        self.thing.close()


class aclosing(AbstractAsyncContextManager):
    """Gives `thing` to the async with block and awaits thing.aclose() at
    the end."""

    def __init__(self, thing):
        self.thing = thing

    async def __aenter__(self):
        return self.thing

    async def __aexit__(self, *exc_info):
        await self.thing.aclose()


class nullcontext(AbstractContextManager, AbstractAsyncContextManager):
    """A manager that does nothing; entering it gives enter_result. Works
    with both `with` and `async with`."""

    def __init__(self, enter_result=None):
        self.enter_result = enter_result

    def __enter__(self):
        return self.enter_result

    def __exit__(self, *exc_info):
        pass

    async def __aenter__(self):
        return self.enter_result

    async def __aexit__(self, *exc_info):
        pass


class suppress(AbstractContextManager):
    """Silences the listed exception classes raised in the with block; from
    an exception group only the matching members are removed."""

    def __init__(self, *exceptions):
        self._silenced = exceptions

    def __enter__(self):
        pass

    def __exit__(self, typ, value, traceback):
        if typ is None:
            return False
        if issubclass(typ, self._silenced):
            return True
        if issubclass(typ, BaseExceptionGroup):
            matched, rest = value.split(self._silenced)
            if matched is None:
                return False
            if rest is None:
                return True
            raise rest
        return False


def _stream_switch(attribute, doc):
    """Build the class of a manager that puts its target in place of
    sys.<attribute> for the with block. Reentrant: every entry saves the
    stream it replaced on the instance's own stack."""

    class switch(AbstractContextManager):
        def __init__(self, new_target):
            self._target = new_target
            self._saved = []

        def __enter__(self):
            self._saved.append(getattr(sys, attribute))
            setattr(sys, attribute, self._target)
            return self._target

        def __exit__(self, *exc_info):
            setattr(sys, attribute, self._saved.pop())

    switch.__name__ = switch.__qualname__ = "redirect_" + attribute
    switch.__doc__ = doc
    return switch


redirect_stdout = _stream_switch(
    "stdout", "Sends sys.stdout to new_target for the with block (reentrant).")
redirect_stderr = _stream_switch(
    "stderr", "Sends sys.stderr to new_target for the with block (reentrant).")


class chdir(AbstractContextManager):
    """Makes path the working directory for the with block and returns to
    the previous one afterwards (reentrant; changes the whole process)."""

    def __init__(self, path):
        self.path = path
        self._returns = []

    def __enter__(self):
        self._returns.append(os.getcwd())
        os.chdir(self.path)

    def __exit__(self, *exc_info):
        os.chdir(self._returns.pop())


# ---- exit stacks ---------------------------------------------------------------

def _methods_of(cm, enter, leave, protocol):
    """The class's enter and exit methods of a context manager, or the
    TypeError for an object without them."""
    cls = type(cm)
    try:
        return getattr(cls, enter), getattr(cls, leave)
    except AttributeError:
        raise TypeError(f"'{cls.__module__}.{cls.__qualname__}' object does "
                        f"not support the {protocol} protocol") from None


# Unwinding a stack.  Registrations run newest first, each acting as a with
# statement wrapped around those registered after it.  The chaining of a
# callback's error is left to the interpreter: when a callback fails, the
# rest of the stack is run by a nested call made from inside the except
# clause that caught the failure, so anything raised further out is chained
# to that failure exactly as a real nest of with statements would chain it.
# Nesting only deepens on failures, and an exception that a later exit
# swallows makes every level return at once, leaving their except clauses;
# what remains of the stack then runs with nothing in flight.


def _details(exc):
    """The (type, value, traceback) arguments of an exit function."""
    if exc is None:
        return None, None, None
    return type(exc), exc, exc.__traceback__


def _run_exits(exits, inflight):
    """Pop and run exits while `inflight` (an exception or None) travels
    outward. True: an exit swallowed it, and the rest of the stack is left
    for the caller. False: the stack is empty and it is still travelling.
    An exception that took its place propagates out of here."""
    while exits:
        func, args, kwds, _ = exits.pop()
        try:
            if args is not None:
                func(*args, **kwds)
            elif func(*_details(inflight)) and inflight is not None:
                return True
        except BaseException as failure:
            if failure is not inflight:
                if _run_exits(exits, failure):
                    return True
                raise
    return False


async def _run_async_exits(exits, inflight):
    """_run_exits for an AsyncExitStack: entries marked `awaited` have
    their result awaited before it is looked at."""
    while exits:
        func, args, kwds, awaited = exits.pop()
        try:
            if args is not None:
                result = func(*args, **kwds)
            else:
                result = func(*_details(inflight))
            if awaited:
                result = await result
            if args is None and result and inflight is not None:
                return True
        except BaseException as failure:
            if failure is not inflight:
                if await _run_async_exits(exits, failure):
                    return True
                raise
    return False


def _forget_swallowed(failure, swallowed):
    """Called for a failure raised after __exit__'s own exception was
    swallowed. That exception is still the one being handled around the
    __exit__ call, so the interpreter chained the failure to it; nested with
    statements would not, since it never got out of the inner one. Drop
    that link from the failure's chain."""
    node, visited = failure, set()
    while node is not None and id(node) not in visited:
        visited.add(id(node))
        if node.__context__ is swallowed:
            node.__context__ = None
            return
        node = node.__context__


class _StackOfExits:
    """What ExitStack and AsyncExitStack share: registering callbacks."""

    def __init__(self):
        self._exits = []

    def pop_all(self):
        """Move every registered callback to a new stack of the same class
        and return it; this stack is left empty."""
        moved = type(self)()
        moved._exits = self._exits
        self._exits = []
        return moved

    def push(self, exit):
        """Register a context manager's __exit__ method, or any callable
        taking the same (type, value, traceback) arguments. Returns exit."""
        method = getattr(type(exit), "__exit__", None)
        target = exit if method is None else MethodType(method, exit)
        self._exits.append((target, None, None, False))
        return exit

    def enter_context(self, cm):
        """Enter the context manager cm, register its __exit__, and return
        what its __enter__ returned."""
        enter, leave = _methods_of(cm, "__enter__", "__exit__", "context manager")
        result = enter(cm)
        self._exits.append((MethodType(leave, cm), None, None, False))
        return result

    def callback(self, callback, /, *args, **kwds):
        """Register callback(*args, **kwds) to run on unwinding (it cannot
        suppress exceptions). Returns callback."""
        self._exits.append((callback, args, kwds, False))
        return callback


class ExitStack(_StackOfExits, AbstractContextManager):
    """A with statement's worth of context managers and cleanup callbacks,
    collected at run time and unwound in reverse order at the end."""

    def __exit__(self, typ, value, traceback):
        inflight = value
        try:
            while _run_exits(self._exits, inflight):
                inflight = None
        except BaseException as failure:
            if inflight is None and value is not None:
                _forget_swallowed(failure, value)
            raise
        return inflight is None and value is not None

    def close(self):
        """Unwind the stack now."""
        self.__exit__(None, None, None)


class AsyncExitStack(_StackOfExits, AbstractAsyncContextManager):
    """ExitStack for `async with`: takes asynchronous context managers and
    coroutine callbacks as well as ordinary ones."""

    async def enter_async_context(self, cm):
        """Enter the asynchronous context manager cm, register its
        __aexit__, and return what its __aenter__ gave."""
        enter, leave = _methods_of(cm, "__aenter__", "__aexit__",
                                   "asynchronous context manager")
        result = await enter(cm)
        self._exits.append((MethodType(leave, cm), None, None, True))
        return result

    def push_async_exit(self, exit):
        """Register an asynchronous context manager's __aexit__, or a
        coroutine function taking the same arguments. Returns exit."""
        method = getattr(type(exit), "__aexit__", None)
        target = exit if method is None else MethodType(method, exit)
        self._exits.append((target, None, None, True))
        return exit

    def push_async_callback(self, callback, /, *args, **kwds):
        """Register the coroutine function call callback(*args, **kwds) to
        be awaited on unwinding. Returns callback."""
        self._exits.append((callback, args, kwds, True))
        return callback

    async def aclose(self):
        """Unwind the stack now."""
        await self.__aexit__(None, None, None)

    async def __aexit__(self, typ, value, traceback):
        inflight = value
        try:
            while await _run_async_exits(self._exits, inflight):
                inflight = None
        except BaseException as failure:
            if inflight is None and value is not None:
                _forget_swallowed(failure, value)
            raise
        return inflight is None and value is not None
