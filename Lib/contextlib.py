"""Helpers for the with statement and the async with statement."""

import abc
import os
import sys
from _collections import deque
from functools import wraps

__all__ = ["asynccontextmanager", "contextmanager", "closing", "nullcontext",
           "AbstractContextManager", "AbstractAsyncContextManager",
           "AsyncExitStack", "ContextDecorator", "ExitStack",
           "redirect_stdout", "redirect_stderr", "suppress", "aclosing",
           "chdir", "AsyncContextDecorator"]

_GenericAlias = type(list[int])


def _defines_all(cls, names):
    # True when every name is defined somewhere on the class's MRO and not
    # blanked out with None; NotImplemented lets the normal check decide.
    mro = cls.__mro__
    for name in names:
        for klass in mro:
            if name in klass.__dict__:
                if klass.__dict__[name] is None:
                    return NotImplemented
                break
        else:
            return NotImplemented
    return True


class AbstractContextManager(abc.ABC):
    """The base of classes whose instances work in a with statement."""

    __slots__ = ()
    __class_getitem__ = classmethod(_GenericAlias)

    def __enter__(self):
        return self

    @abc.abstractmethod
    def __exit__(self, exc_type, exc_value, traceback):
        return None

    @classmethod
    def __subclasshook__(cls, C):
        if cls is AbstractContextManager:
            return _defines_all(C, ("__enter__", "__exit__"))
        return NotImplemented


class AbstractAsyncContextManager(abc.ABC):
    """The base of classes whose instances work in an async with statement."""

    __slots__ = ()
    __class_getitem__ = classmethod(_GenericAlias)

    async def __aenter__(self):
        return self

    @abc.abstractmethod
    async def __aexit__(self, exc_type, exc_value, traceback):
        return None

    @classmethod
    def __subclasshook__(cls, C):
        if cls is AbstractAsyncContextManager:
            return _defines_all(C, ("__aenter__", "__aexit__"))
        return NotImplemented


class ContextDecorator:
    """Lets a context manager also decorate functions: each call of the
    decorated function runs inside the manager."""

    def _fresh_manager(self):
        # Managers that can only be entered once hand out a new one here.
        return self

    def __call__(self, func):
        @wraps(func)
        def run_inside(*args, **kwds):
            with self._fresh_manager():
                return func(*args, **kwds)
        return run_inside


class AsyncContextDecorator:
    """The async counterpart of ContextDecorator, for coroutine functions."""

    def _fresh_manager(self):
        return self

    def __call__(self, func):
        @wraps(func)
        async def run_inside(*args, **kwds):
            async with self._fresh_manager():
                return await func(*args, **kwds)
        return run_inside


class _GenManagerState:
    # What both generator-driven managers keep: the generator and the call
    # that made it, so a decorator use can start a fresh one.

    def __init__(self, func, args, kwds):
        self.gen = func(*args, **kwds)
        self.func, self.args, self.kwds = func, args, kwds
        doc = getattr(func, "__doc__", None)
        if doc is None:
            doc = type(self).__doc__
        self.__doc__ = doc

    def _fresh_manager(self):
        return type(self)(self.func, self.args, self.kwds)


def _stop_was_ours(err, sent):
    # A StopIteration thrown into a generator comes back as a RuntimeError
    # caused by it; that is the original exception still propagating.
    return (isinstance(sent, (StopIteration, StopAsyncIteration))
            and err.__cause__ is sent)


class _GeneratorManager(_GenManagerState, AbstractContextManager,
                        ContextDecorator):
    """A context manager driven by a generator that yields once."""

    def __enter__(self):
        # Keep the call details only while a decorator could need them.
        del self.args, self.kwds, self.func
        try:
            return next(self.gen)
        except StopIteration:
            raise RuntimeError("generator didn't yield") from None

    def __exit__(self, typ, value, tb):
        gen = self.gen
        if typ is None:
            try:
                next(gen)
            except StopIteration:
                return False
            try:
                raise RuntimeError("generator didn't stop")
            finally:
                gen.close()
        if value is None:
            value = typ()
        try:
            gen.throw(value)
        except StopIteration as done:
            # The generator finished: the exception is handled, unless it
            # was the StopIteration we sent in.
            return done is not value
        except RuntimeError as err:
            if err is value or _stop_was_ours(err, value):
                value.__traceback__ = tb
                return False
            raise
        except BaseException as err:
            if err is not value:
                raise
            err.__traceback__ = tb
            return False
        try:
            raise RuntimeError("generator didn't stop after throw()")
        finally:
            gen.close()


class _AsyncGeneratorManager(_GenManagerState, AbstractAsyncContextManager,
                             AsyncContextDecorator):
    """An async context manager driven by an async generator."""

    async def __aenter__(self):
        del self.args, self.kwds, self.func
        try:
            return await anext(self.gen)
        except StopAsyncIteration:
            raise RuntimeError("generator didn't yield") from None

    async def __aexit__(self, typ, value, tb):
        gen = self.gen
        if typ is None:
            try:
                await anext(gen)
            except StopAsyncIteration:
                return False
            try:
                raise RuntimeError("generator didn't stop")
            finally:
                await gen.aclose()
        if value is None:
            value = typ()
        try:
            await gen.athrow(value)
        except StopAsyncIteration as done:
            return done is not value
        except RuntimeError as err:
            if err is value or _stop_was_ours(err, value):
                value.__traceback__ = tb
                return False
            raise
        except BaseException as err:
            if err is not value:
                raise
            err.__traceback__ = tb
            return False
        try:
            raise RuntimeError("generator didn't stop after athrow()")
        finally:
            await gen.aclose()


def contextmanager(func):
    """Decorator turning a generator function that yields once into a
    context manager factory."""
    @wraps(func)
    def make_manager(*args, **kwds):
        return _GeneratorManager(func, args, kwds)
    return make_manager


def asynccontextmanager(func):
    """Decorator turning an async generator function that yields once into
    an async context manager factory."""
    @wraps(func)
    def make_manager(*args, **kwds):
        return _AsyncGeneratorManager(func, args, kwds)
    return make_manager


class closing(AbstractContextManager):
    """Calls thing.close() when the block ends."""

    def __init__(self, thing):
        self.thing = thing

    def __enter__(self):
        return self.thing

    def __exit__(self, *exc_info):
        self.thing.close()


class aclosing(AbstractAsyncContextManager):
    """Awaits thing.aclose() when the async block ends."""

    def __init__(self, thing):
        self.thing = thing

    async def __aenter__(self):
        return self.thing

    async def __aexit__(self, *exc_info):
        await self.thing.aclose()


class _StreamSwap(AbstractContextManager):
    # Replaces one sys stream for the block; re-entrant, so the replaced
    # streams are kept on a stack.
    _which = None

    def __init__(self, new_target):
        self._target = new_target
        self._saved = []

    def __enter__(self):
        self._saved.append(getattr(sys, self._which))
        setattr(sys, self._which, self._target)
        return self._target

    def __exit__(self, *exc_info):
        setattr(sys, self._which, self._saved.pop())


class redirect_stdout(_StreamSwap):
    """Sends sys.stdout to another file object for the block."""
    _which = "stdout"


class redirect_stderr(_StreamSwap):
    """Sends sys.stderr to another file object for the block."""
    _which = "stderr"


class suppress(AbstractContextManager):
    """Silently ends the block on any of the given exceptions.

    An exception group is split: the matching part is dropped and the rest,
    if any, is raised."""

    def __init__(self, *exceptions):
        self._kinds = exceptions

    def __enter__(self):
        pass

    def __exit__(self, typ, value, tb):
        if typ is None:
            return False
        if issubclass(typ, self._kinds):
            return True
        if issubclass(typ, BaseExceptionGroup):
            _, rest = value.split(self._kinds)
            if rest is None:
                return True
            raise rest
        return False


class nullcontext(AbstractContextManager, AbstractAsyncContextManager):
    """A manager that does nothing and gives enter_result to the block."""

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


class chdir(AbstractContextManager):
    """Changes the working directory for the block (process-wide, so not
    safe to use from several threads at once)."""

    def __init__(self, path):
        self.path = path
        self._previous = []

    def __enter__(self):
        self._previous.append(os.getcwd())
        os.chdir(self.path)

    def __exit__(self, *exc_info):
        os.chdir(self._previous.pop())


def _protocol_error(cm, asynchronous):
    cls = type(cm)
    kind = "the asynchronous context manager" if asynchronous else "the context manager"
    return TypeError(f"'{cls.__module__}.{cls.__qualname__}' object does "
                     f"not support {kind} protocol")


def _chain_under(new, older, stop):
    # Make `older` part of new's context chain, inserted where the chain
    # reaches the exception that was active outside the stack (`stop`).
    if new is older:
        return
    link = new
    while True:
        nxt = link.__context__
        if nxt is None or nxt is older or nxt is stop:
            break
        link = nxt
    if nxt is not older:
        link.__context__ = older


def _raise_keeping_context(exc):
    # Raising inside __exit__ would point the context at the exception the
    # with statement is handling; keep the chain built here instead.
    ctx = exc.__context__
    try:
        raise exc
    except BaseException:
        exc.__context__ = ctx
        raise


class _StackCore:
    # The callback list both exit stacks share. Each entry is a pair
    # (runs_synchronously, exit_callable) called with the exception details.

    def __init__(self):
        self._pending = deque()

    def pop_all(self):
        """Move every callback to a new stack of the same type and return it."""
        other = type(self)()
        other._pending = self._pending
        self._pending = deque()
        return other

    def push(self, exit):
        """Add an __exit__-style callable (or a manager's __exit__)."""
        try:
            method = type(exit).__exit__
        except AttributeError:
            self._pending.append((True, exit))
        else:
            self._add_method(exit, method, True)
        return exit

    def enter_context(self, cm):
        """Enter a context manager and push its __exit__; returns what
        __enter__ returned."""
        cls = type(cm)
        try:
            enter = cls.__enter__
            leave = cls.__exit__
        except AttributeError:
            raise _protocol_error(cm, False) from None
        result = enter(cm)
        self._add_method(cm, leave, True)
        return result

    def callback(self, callback, /, *args, **kwds):
        """Push a plain callable, called with the given arguments; it
        cannot suppress exceptions. Returns the callable."""
        def call_it(exc_type, exc, tb):
            callback(*args, **kwds)
        call_it.__wrapped__ = callback
        self._pending.append((True, call_it))
        return callback

    def _add_method(self, cm, method, synchronous):
        def bound(*exc_details):
            return method(cm, *exc_details)
        bound.__self__ = cm
        self._pending.append((synchronous, bound))

    def _start_unwind(self, exc_details):
        received = exc_details[0] is not None
        outside = sys.exception()
        return received, outside


class ExitStack(_StackCore, AbstractContextManager):
    """Runs a changing set of exit callbacks, last pushed first, when the
    block ends or close() is called."""

    def __enter__(self):
        return self

    def __exit__(self, *exc_details):
        received, outside = self._start_unwind(exc_details)
        suppressed = False
        pending = None
        details = exc_details
        while self._pending:
            _, cb = self._pending.pop()
            try:
                if cb(*details):
                    suppressed = True
                    pending = None
                    details = (None, None, None)
            except BaseException as err:
                _chain_under(err, details[1], outside)
                pending = err
                details = (type(err), err, err.__traceback__)
        if pending is not None:
            _raise_keeping_context(pending)
        return received and suppressed

    def close(self):
        """Run every callback now."""
        self.__exit__(None, None, None)


class AsyncExitStack(_StackCore, AbstractAsyncContextManager):
    """An exit stack for async with: takes async managers and coroutine
    callbacks as well as ordinary ones."""

    async def enter_async_context(self, cm):
        """Enter an async context manager and push its __aexit__."""
        cls = type(cm)
        try:
            enter = cls.__aenter__
            leave = cls.__aexit__
        except AttributeError:
            raise _protocol_error(cm, True) from None
        result = await enter(cm)
        self._add_method(cm, leave, False)
        return result

    def push_async_exit(self, exit):
        """Add an __aexit__-style coroutine function (or a manager's
        __aexit__)."""
        try:
            method = type(exit).__aexit__
        except AttributeError:
            self._pending.append((False, exit))
        else:
            self._add_method(exit, method, False)
        return exit

    def push_async_callback(self, callback, /, *args, **kwds):
        """Push a coroutine function, awaited with the given arguments."""
        async def call_it(exc_type, exc, tb):
            await callback(*args, **kwds)
        call_it.__wrapped__ = callback
        self._pending.append((False, call_it))
        return callback

    async def aclose(self):
        """Run every callback now."""
        await self.__aexit__(None, None, None)

    async def __aenter__(self):
        return self

    async def __aexit__(self, *exc_details):
        received, outside = self._start_unwind(exc_details)
        suppressed = False
        pending = None
        details = exc_details
        while self._pending:
            synchronous, cb = self._pending.pop()
            try:
                if synchronous:
                    verdict = cb(*details)
                else:
                    verdict = await cb(*details)
                if verdict:
                    suppressed = True
                    pending = None
                    details = (None, None, None)
            except BaseException as err:
                _chain_under(err, details[1], outside)
                pending = err
                details = (type(err), err, err.__traceback__)
        if pending is not None:
            _raise_keeping_context(pending)
        return received and suppressed
