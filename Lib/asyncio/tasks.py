"""Tasks and the functions that run and combine awaitables."""

__all__ = (
    'Task', 'create_task',
    'FIRST_COMPLETED', 'FIRST_EXCEPTION', 'ALL_COMPLETED',
    'wait', 'wait_for', 'as_completed', 'sleep',
    'gather', 'shield', 'ensure_future', 'run_coroutine_threadsafe',
    'current_task', 'all_tasks',
    'create_eager_task_factory', 'eager_task_factory',
    '_register_task', '_unregister_task', '_enter_task', '_leave_task',
)

import collections
import concurrent.futures
import functools
import math

import _asyncio
import contextvars
from . import base_tasks, coroutines, events, exceptions, futures

FIRST_COMPLETED = concurrent.futures.FIRST_COMPLETED
FIRST_EXCEPTION = concurrent.futures.FIRST_EXCEPTION
ALL_COMPLETED = concurrent.futures.ALL_COMPLETED

# The native task, and the registries of which tasks exist and which one
# each loop is running.
Task = _asyncio.Task
from _asyncio import (_register_task, _unregister_task, _register_eager_task,
                      _unregister_eager_task, _enter_task, _leave_task,
                      _swap_current_task, current_task, all_tasks,
                      _scheduled_tasks, _eager_tasks, _current_tasks)


def create_task(coro, **kwargs):
    """Schedule coro on the running loop; return the Task."""
    loop = events.get_running_loop()
    return loop.create_task(coro, **kwargs)


def create_eager_task_factory(custom_task_constructor):
    """Return a task factory whose tasks start running inside create_task()
    until their first suspension."""
    def factory(loop, coro, *, eager_start=True, **kwargs):
        return custom_task_constructor(coro, loop=loop, eager_start=eager_start, **kwargs)
    return factory


eager_task_factory = create_eager_task_factory(Task)


async def _await_it(awaitable):
    return await awaitable


def ensure_future(coro_or_future, *, loop=None):
    """Return a future for the argument: futures as they are, coroutines
    and other awaitables wrapped in a Task."""
    obj = coro_or_future
    if futures.isfuture(obj):
        if loop is not None and loop is not futures._loop_of(obj):
            raise ValueError('The future belongs to a different loop than '
                             'the one specified as the loop argument')
        return obj
    if not coroutines.iscoroutine(obj):
        if coroutines._isawaitable(obj):
            obj = _await_it(obj)
        else:
            raise TypeError('An asyncio.Future, a coroutine or an awaitable is required')
    if loop is None:
        loop = events.get_event_loop()
    try:
        return loop.create_task(obj)
    except RuntimeError:
        obj.close()
        raise


class _BareYield:
    """Awaiting it suspends the task once with a bare yield, which the task
    takes as "step me again soon".  Its __await__ is a tuple's iterator
    maker, so the suspension runs no Python frame of its own."""
    __slots__ = ()
    __await__ = (None,).__iter__


_bare_yield = _BareYield()


def _resolve(fut, value):
    if not fut.done():
        fut.set_result(value)


async def sleep(delay, result=None):
    """Suspend the current task for delay seconds; return result."""
    if delay <= 0:
        await _bare_yield
        return result
    if math.isnan(delay):
        raise ValueError('Invalid delay: NaN (not a number)')
    loop = events.get_running_loop()
    fut = loop.create_future()
    timer = loop.call_later(delay, _resolve, fut, result)
    try:
        return await fut
    finally:
        timer.cancel()


def _cancelled_error_of(fut):
    try:
        fut.result()
    except exceptions.CancelledError as exc:
        return exc
    return exceptions.CancelledError()


class _GatherFuture(futures.Future):
    """The future of gather(): cancelling it cancels the children."""

    def __init__(self, children, *, loop):
        super().__init__(loop=loop)
        self._children = children
        self._gather_cancelled = False

    def cancel(self, msg=None):
        if self.done():
            return False
        any_cancelled = False
        for child in self._children:
            if child.cancel(msg=msg):
                any_cancelled = True
        if any_cancelled:
            self._gather_cancelled = True
        return any_cancelled


def gather(*coros_or_futures, return_exceptions=False):
    """Run the awaitables concurrently; the result is the list of their
    results in argument order.  Without return_exceptions the first error
    is passed on; with it, errors take their place in the list."""
    if not coros_or_futures:
        loop = events.get_event_loop()
        outer = loop.create_future()
        outer.set_result([])
        return outer

    by_arg = {}
    children = []
    loop = None
    for arg in coros_or_futures:
        fut = by_arg.get(arg) if not futures.isfuture(arg) else None
        if fut is None:
            fut = ensure_future(arg, loop=loop)
            if loop is None:
                loop = futures._loop_of(fut)
            if fut is not arg:
                fut._log_destroy_pending = False
            if not futures.isfuture(arg):
                by_arg[arg] = fut
        children.append(fut)

    distinct = len({id(c) for c in children})
    finished = 0
    outer = None

    def child_done(fut):
        nonlocal finished, outer
        finished += 1
        if outer is None or outer.done():
            if not fut.cancelled():
                fut.exception()
            return
        if not return_exceptions:
            if fut.cancelled():
                outer.set_exception(_cancelled_error_of(fut))
                return
            exc = fut.exception()
            if exc is not None:
                outer.set_exception(exc)
                return
        if finished == distinct:
            results = []
            for c in children:
                if c.cancelled():
                    results.append(_cancelled_error_of(c))
                else:
                    exc = c.exception()
                    results.append(exc if exc is not None else c.result())
            if outer._gather_cancelled:
                # gather() itself was cancelled: its awaiter sees CancelledError.
                cancelled = [c for c in children if c.cancelled()]
                outer.set_exception(_cancelled_error_of(cancelled[0]) if cancelled
                                    else exceptions.CancelledError())
            else:
                outer.set_result(results)
            outer = None

    outer = _GatherFuture(children, loop=loop)
    seen = set()
    for c in children:
        if id(c) not in seen:
            seen.add(id(c))
            c.add_done_callback(child_done)
    return outer


_shielded = set()


def shield(arg):
    """Protect an awaitable from cancellation: cancelling the returned
    future leaves the inner task running."""
    inner = ensure_future(arg)
    if inner.done():
        return inner
    loop = futures._loop_of(inner)
    outer = loop.create_future()
    # Keep the inner task alive until it ends, whatever happens to outer.
    _shielded.add(inner)
    inner.add_done_callback(_shielded.discard)

    def inner_done(_):
        if outer.cancelled():
            if not inner.cancelled():
                inner.exception()
            return
        if inner.cancelled():
            outer.cancel()
        else:
            exc = inner.exception()
            if exc is not None:
                outer.set_exception(exc)
            else:
                outer.set_result(inner.result())

    def outer_done(_):
        if not inner.done():
            inner.remove_done_callback(inner_done)

    inner.add_done_callback(inner_done)
    outer.add_done_callback(outer_done)
    return outer


async def wait(fs, *, timeout=None, return_when=ALL_COMPLETED):
    """Wait for the futures and tasks of fs; return (done, pending) sets."""
    if futures.isfuture(fs) or coroutines.iscoroutine(fs):
        raise TypeError(f'expect a list of futures, not {type(fs).__name__}')
    fs = set(fs)
    if not fs:
        raise ValueError('Set of Tasks/Futures is empty.')
    if return_when not in (FIRST_COMPLETED, FIRST_EXCEPTION, ALL_COMPLETED):
        raise ValueError(f'Invalid return_when value: {return_when}')
    if any(coroutines.iscoroutine(f) for f in fs):
        raise TypeError('Passing coroutines is forbidden, use tasks explicitly.')
    loop = events.get_running_loop()
    fs = {ensure_future(f, loop=loop) for f in fs}
    return await _wait_set(fs, timeout, return_when, loop)


async def _wait_set(fs, timeout, return_when, loop):
    waiter = loop.create_future()
    timer = None
    if timeout is not None:
        timer = loop.call_later(timeout, _resolve, waiter, None)
    left = len(fs)

    def one_done(f):
        nonlocal left
        left -= 1
        if (left <= 0 or return_when == FIRST_COMPLETED
                or (return_when == FIRST_EXCEPTION and not f.cancelled()
                    and f.exception() is not None)):
            if timer is not None:
                timer.cancel()
            _resolve(waiter, None)

    for f in fs:
        f.add_done_callback(one_done)
    try:
        await waiter
    finally:
        if timer is not None:
            timer.cancel()
        for f in fs:
            f.remove_done_callback(one_done)
    done, pending = set(), set()
    for f in fs:
        (done if f.done() else pending).add(f)
    return done, pending


async def _cancel_and_wait(fut):
    loop = futures._loop_of(fut)
    waiter = loop.create_future()
    cb = functools.partial(_resolve_any, waiter)
    fut.add_done_callback(cb)
    try:
        fut.cancel()
        await waiter
    finally:
        fut.remove_done_callback(cb)


def _resolve_any(waiter, _):
    _resolve(waiter, None)


async def wait_for(fut, timeout):
    """Wait for one awaitable with a timeout; on timeout it is cancelled
    and TimeoutError is raised."""
    if timeout is not None and timeout <= 0:
        fut = ensure_future(fut)
        if fut.done():
            return fut.result()
        await _cancel_and_wait(fut)
        try:
            return fut.result()
        except exceptions.CancelledError as exc:
            raise TimeoutError from exc
    from . import timeouts
    async with timeouts.timeout(timeout):
        return await fut


class _CompletionOrder:
    """What as_completed() returns: a plain iterator of awaitables giving
    the results in finishing order, and an asynchronous iterator of the
    finished tasks and futures themselves."""

    def __init__(self, aws, timeout):
        loop = events._get_running_loop()
        if loop is None:
            loop = events.get_event_loop()
        self._loop = loop
        self._pending = {ensure_future(a, loop=loop) for a in set(aws)}
        self._finished = collections.deque()
        self._total = len(self._pending)
        self._handed_out = 0
        self._waiters = []
        self._expired = False
        self._timer = None
        for f in self._pending:
            f.add_done_callback(self._one_done)
        if timeout is not None and self._pending:
            self._timer = loop.call_later(timeout, self._on_timeout)

    def _one_done(self, f):
        if f not in self._pending:
            return
        self._pending.discard(f)
        self._finished.append(f)
        if not self._pending and self._timer is not None:
            self._timer.cancel()
        self._wake_waiters()

    def _wake_waiters(self):
        for w in self._waiters:
            _resolve(w, None)

    def _on_timeout(self):
        self._expired = True
        for f in self._pending:
            f.remove_done_callback(self._one_done)
        self._wake_waiters()

    async def _next_finished(self):
        while not self._finished:
            if self._expired:
                raise TimeoutError
            waiter = self._loop.create_future()
            self._waiters.append(waiter)
            try:
                await waiter
            finally:
                self._waiters.remove(waiter)
        return self._finished.popleft()

    async def _next_result(self):
        f = await self._next_finished()
        return f.result()

    def __iter__(self):
        return self

    def __next__(self):
        if self._handed_out >= self._total:
            raise StopIteration
        self._handed_out += 1
        return self._next_result()

    def __aiter__(self):
        return self

    async def __anext__(self):
        if self._handed_out >= self._total:
            raise StopAsyncIteration
        self._handed_out += 1
        return await self._next_finished()


def as_completed(fs, *, timeout=None):
    """Iterate over the awaitables of fs in the order they finish."""
    if futures.isfuture(fs) or coroutines.iscoroutine(fs):
        raise TypeError(f'expect an iterable of futures, not {type(fs).__name__}')
    return _CompletionOrder(fs, timeout)


def run_coroutine_threadsafe(coro, loop):
    """Submit coro to loop from another thread; return a
    concurrent.futures.Future for its outcome."""
    if not coroutines.iscoroutine(coro):
        raise TypeError('A coroutine object is required')
    outcome = concurrent.futures.Future()

    def start():
        try:
            futures._link(ensure_future(coro, loop=loop), outcome)
        except (SystemExit, KeyboardInterrupt):
            raise
        except BaseException as exc:
            if outcome.set_running_or_notify_cancel():
                outcome.set_exception(exc)
            raise
    loop.call_soon_threadsafe(start)
    return outcome
