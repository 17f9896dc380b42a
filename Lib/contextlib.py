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
# AsyncExitStack makes those). Unwinding pops entries from the end; an
# _Unwinding record follows the exception in flight while it does. Because
# every callback runs inside the one __exit__ call, the interpreter chains an
# exception raised by a callback to whatever __exit__ itself was handling;
# _relink moves that link to the exception the callback was given, so the
# chain reads as it would for nested with statements.
#
# redirect_stdout/redirect_stderr (through _Redirect) and chdir are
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
    """Whether err, raised by a generator that `thrown` was thrown into, is
    that same exception coming back (a StopIteration or StopAsyncIteration
    comes back as the RuntimeError the generator turned it into)."""
    if err is thrown:
        return True
    return (isinstance(err, RuntimeError) and err.__cause__ is thrown
            and isinstance(thrown, (StopIteration, StopAsyncIteration)))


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
        if typ is None:
            try:
                next(gen)
            except StopIteration:
                return False
            gen.close()
            raise RuntimeError("generator didn't stop")
        if value is None:
            value = typ()
        try:
            gen.throw(value)
        except BaseException as err:
            if _is_thrown_back(err, value):
                # Let the with statement re-raise it with its own traceback.
                value.__traceback__ = traceback
                return False
            if isinstance(err, StopIteration):
                return True          # the generator handled it and finished
            raise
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
        if typ is None:
            try:
                await anext(gen)
            except StopAsyncIteration:
                return False
            await gen.aclose()
            raise RuntimeError("generator didn't stop")
        if value is None:
            value = typ()
        try:
            await gen.athrow(value)
        except BaseException as err:
            if _is_thrown_back(err, value):
                value.__traceback__ = traceback
                return False
            if isinstance(err, StopAsyncIteration):
                return True
            raise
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


class _Redirect(AbstractContextManager):
    """Puts a stream of sys in place for the with block; the subclass names
    the attribute of sys in _slot."""

    def __init__(self, new_target):
        self._target = new_target
        self._displaced = []

    def __enter__(self):
        self._displaced.append(self._swap(self._target))
        return self._target

    def __exit__(self, *exc_info):
        self._swap(self._displaced.pop())

    def _swap(self, stream):
        # Installs stream and returns the one it replaced.
        previous = getattr(sys, self._slot)
        setattr(sys, self._slot, stream)
        return previous


class redirect_stdout(_Redirect):
    """Sends sys.stdout to new_target for the with block (reentrant)."""

    _slot = "stdout"


class redirect_stderr(_Redirect):
    """Sends sys.stderr to new_target for the with block (reentrant)."""

    _slot = "stderr"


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


def _relink(err, below, outer):
    """err was raised by an exit callback that was given `below`; the
    interpreter chained it to `outer`, the exception __exit__ itself was
    called for. Point the chain at `below` instead."""
    if err is below:
        return
    link = err
    while True:
        following = link.__context__
        if following is below:
            return
        if following is outer:           # also the end of the chain when outer is None
            link.__context__ = below
            return
        if following is None:
            return
        link = following


class _Unwinding:
    """The state of one run of an exit stack's callbacks."""

    __slots__ = ("details", "outer", "base", "received", "swallowed", "replaced")

    def __init__(self, details):
        self.details = details              # what the next exit function gets
        self.outer = sys.exception()
        self.received = details[0] is not None
        # What an exception raised with nothing in flight chains to: the
        # exception handled around the with statement when the stack got
        # none, and nothing once the one it got has been suppressed.
        self.base = None if self.received else self.outer
        self.swallowed = False              # some exit function returned true
        self.replaced = False               # a callback raised: raise that at the end

    def suppress(self):
        self.details = (None, None, None)
        self.swallowed = True
        self.replaced = False

    def fail(self, err):
        below = self.details[1]
        _relink(err, self.base if below is None else below, self.outer)
        self.details = (type(err), err, err.__traceback__)
        self.replaced = True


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

    def __exit__(self, *exc_details):
        run = _Unwinding(exc_details)
        exits = self._exits
        while exits:
            func, args, kwds, _ = exits.pop()
            try:
                if args is None:
                    if func(*run.details):
                        run.suppress()
                else:
                    func(*args, **kwds)
            except BaseException as err:
                run.fail(err)
        if run.replaced:
            err = run.details[1]
            context = err.__context__
            try:
                raise err
            finally:
                # raising here chained err to the exception being handled
                err.__context__ = context
        return run.received and run.swallowed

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

    async def __aexit__(self, *exc_details):
        run = _Unwinding(exc_details)
        exits = self._exits
        while exits:
            func, args, kwds, awaited = exits.pop()
            try:
                result = func(*run.details) if args is None else func(*args, **kwds)
                if awaited:
                    result = await result
                if args is None and result:
                    run.suppress()
            except BaseException as err:
                run.fail(err)
        if run.replaced:
            err = run.details[1]
            context = err.__context__
            try:
                raise err
            finally:
                err.__context__ = context
        return run.received and run.swallowed
