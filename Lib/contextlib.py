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
# AsyncExitStack makes those). Unwinding pops entries from the end under an
# _Unwinder, which holds a single value: the exception travelling outward.
# The documented rule is that the registrations behave like nested with
# statements; since every callback runs inside the one __exit__ call, the
# interpreter chains a callback's error to the exception __exit__ itself is
# handling, and _graft moves the end of that chain to the exception that
# nested with statements would have had in flight at that point.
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


class _Unwinder:
    """Runs a stack's registrations newest first, as if each were a with
    statement wrapped around the ones registered after it.

    The only state is `pending`, the exception travelling outward (None once
    an exit function has suppressed it). When the run ends, comparing
    `pending` with the exception the stack was given says everything: the
    same one (or none at all) means "not suppressed", None means
    "suppressed", anything else was raised by a callback and is raised
    again from __exit__."""

    __slots__ = ("given", "pending", "handled")

    def __init__(self, given):
        self.given = given
        self.pending = given
        # The exception the interpreter chains a callback's error to: the
        # one __exit__ is running for, or the one handled around the with
        # statement when the stack got none.
        self.handled = sys.exception()

    def arguments(self):
        err = self.pending
        return (None, None, None) if err is None else (type(err), err, err.__traceback__)

    def failed(self, err):
        # In a real nest of with statements the callback's error would chain
        # to the exception travelling outward at that point. The interpreter
        # chained it to `handled` instead; graft the end of its chain onto
        # the right exception. With nothing travelling after a suppression,
        # the chain ends: the exception handled outside the with statement
        # cannot be seen from here when the stack was given one.
        if err is not self.pending:
            if self.pending is not None:
                wanted = self.pending
            elif self.given is None:
                wanted = self.handled
            else:
                wanted = None
            if wanted is not self.handled:
                _graft(err, self.handled, wanted)
        self.pending = err

    def outcome(self):
        """__exit__'s result, or raise the callback error that replaced the
        given exception."""
        last = self.pending
        if last is None:
            return self.given is not None
        if last is self.given:
            return False
        _raise_unchained(last)


def _graft(err, seen, wanted):
    """Walk err's __context__ links; the first link that reaches `seen`
    (or the end of the chain) is pointed at `wanted` instead. A chain that
    already passes through `wanted` is left alone."""
    node = err
    while True:
        nxt = node.__context__
        if nxt is wanted:
            return
        if nxt is seen or nxt is None:
            node.__context__ = wanted
            return
        node = nxt


def _raise_unchained(err):
    # A raise statement links err to the exception being handled, which here
    # would overwrite the chain _graft built; put that chain back as the
    # exception leaves.
    chain = err.__context__
    try:
        raise err
    finally:
        err.__context__ = chain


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
        run = _Unwinder(value)
        exits = self._exits
        while exits:
            func, args, kwds, _ = exits.pop()
            try:
                if args is not None:
                    func(*args, **kwds)
                elif func(*run.arguments()):
                    run.pending = None
            except BaseException as err:
                run.failed(err)
        return run.outcome()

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
        run = _Unwinder(value)
        exits = self._exits
        while exits:
            func, args, kwds, awaited = exits.pop()
            try:
                if args is not None:
                    result = func(*args, **kwds)
                else:
                    result = func(*run.arguments())
                if awaited:
                    result = await result
                if args is None and result:
                    run.pending = None
            except BaseException as err:
                run.failed(err)
        return run.outcome()
