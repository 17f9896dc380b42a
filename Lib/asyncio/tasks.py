"""Tasks, and the functions that run, wait for and combine awaitables."""

__all__ = (
    'Task', 'create_task',
    'FIRST_COMPLETED', 'FIRST_EXCEPTION', 'ALL_COMPLETED',
    'wait', 'wait_for', 'as_completed', 'sleep',
    'gather', 'shield', 'ensure_future', 'run_coroutine_threadsafe',
    'current_task', 'all_tasks',
    'create_eager_task_factory', 'eager_task_factory',
    '_register_task', '_unregister_task', '_enter_task', '_leave_task',
)

# Task itself and the task registry (current_task, all_tasks, the
# _register/_enter helpers) are native, from _asyncio.  What is here builds
# on futures and their done-callbacks:
#   - _wait_until() is the one waiting primitive: it sleeps on a private
#     future that the done-callbacks of the awaited futures, or a timer,
#     complete.  wait() and the zero-timeout case of wait_for() use it.
#   - gather() returns a _Gathered that counts its finished children.
#   - as_completed() returns a _FinishOrder, which queues the futures as
#     they finish and serves them to both plain and async iteration.

import concurrent.futures
import inspect
import types

from _asyncio import (Task, current_task, all_tasks, _register_task, _unregister_task,
                      _enter_task, _leave_task, _register_eager_task,
                      _unregister_eager_task, _swap_current_task)

from . import coroutines, events, exceptions, futures, queues, timeouts
from .base_futures import isfuture

FIRST_COMPLETED = concurrent.futures.FIRST_COMPLETED
FIRST_EXCEPTION = concurrent.futures.FIRST_EXCEPTION
ALL_COMPLETED = concurrent.futures.ALL_COMPLETED


def _settle(fut, value):
    if not fut.done():
        fut.set_result(value)


def _cancelled_error_of(fut):
    """The CancelledError that awaiting the cancelled fut raises."""
    try:
        fut.result()
    except exceptions.CancelledError as exc:
        return exc
    return exceptions.CancelledError()


# ---- making tasks ------------------------------------------------------------

def create_task(coro, **kwargs):
    """Schedule coro as a task of the running loop and return it."""
    return events.get_running_loop().create_task(coro, **kwargs)


def create_eager_task_factory(custom_task_constructor):
    """Return a task factory making tasks with custom_task_constructor that
    start running at once, inside create_task()."""

    def factory(loop, coro, *, eager_start=True, **kwargs):
        return custom_task_constructor(coro, loop=loop, eager_start=eager_start, **kwargs)

    return factory


eager_task_factory = create_eager_task_factory(Task)


async def _await_it(awaitable):
    return await awaitable


def ensure_future(coro_or_future, *, loop=None):
    """Return coro_or_future if it is a future; wrap a coroutine or other
    awaitable in a task of loop (default: the current one)."""
    if isfuture(coro_or_future):
        if loop is not None and loop is not coro_or_future.get_loop():
            raise ValueError('The future belongs to a different loop than '
                             'the one specified as the loop argument')
        return coro_or_future
    if coroutines.iscoroutine(coro_or_future):
        coro, made_here = coro_or_future, False
    elif inspect.isawaitable(coro_or_future):
        coro, made_here = _await_it(coro_or_future), True
    else:
        raise TypeError('An asyncio.Future, a coroutine or an awaitable is required')
    try:
        if loop is None:
            loop = events.get_event_loop()
        return loop.create_task(coro)
    except BaseException:
        if made_here:
            coro.close()
        raise


# ---- sleeping and waiting ----------------------------------------------------------

@types.coroutine
def _pass_turn():
    # A bare yield: the task step puts the task straight back in the queue.
    yield


async def sleep(delay, result=None):
    """Suspend the calling task for delay seconds, then return result."""
    if delay <= 0:
        await _pass_turn()
        return result
    if delay != delay:
        raise ValueError('Invalid delay: NaN (not a number)')
    loop = events.get_running_loop()
    woken = loop.create_future()
    timer = loop.call_later(delay, _settle, woken, result)
    try:
        return await woken
    finally:
        timer.cancel()


async def _wait_until(fs, timeout, return_when, loop):
    """Wait until return_when holds for the set of futures fs, or timeout
    seconds pass; return the (done, pending) sets."""
    wakeup = loop.create_future()
    unfinished = len(fs)

    def one_done(fut):
        nonlocal unfinished
        unfinished -= 1
        if (unfinished <= 0 or return_when == FIRST_COMPLETED
                or (return_when == FIRST_EXCEPTION and not fut.cancelled()
                    and fut.exception() is not None)):
            _settle(wakeup, None)

    timer = None if timeout is None else loop.call_later(timeout, _settle, wakeup, None)
    for fut in fs:
        fut.add_done_callback(one_done)
    try:
        await wakeup
    finally:
        if timer is not None:
            timer.cancel()
        for fut in fs:
            fut.remove_done_callback(one_done)
    done = {fut for fut in fs if fut.done()}
    return done, fs - done


async def wait(fs, *, timeout=None, return_when=ALL_COMPLETED):
    """Wait for the futures and tasks of the iterable fs until return_when
    holds or timeout seconds pass; return the (done, pending) sets."""
    if isfuture(fs) or coroutines.iscoroutine(fs):
        raise TypeError(f'expect a list of futures, not {type(fs).__name__}')
    if not fs:
        raise ValueError('Set of Tasks/Futures is empty.')
    if return_when not in (FIRST_COMPLETED, FIRST_EXCEPTION, ALL_COMPLETED):
        raise ValueError(f'Invalid return_when value: {return_when}')
    fs = set(fs)
    if any(coroutines.iscoroutine(f) for f in fs):
        raise TypeError('Passing coroutines is forbidden, use tasks explicitly.')
    return await _wait_until(fs, timeout, return_when, events.get_running_loop())


async def wait_for(fut, timeout):
    """Await fut for at most timeout seconds (None: no limit).  On timeout
    fut is cancelled and TimeoutError raised."""
    if timeout is not None and timeout <= 0:
        fut = ensure_future(fut)
        if not fut.done():
            fut.cancel()
            await _wait_until({fut}, None, ALL_COMPLETED, fut.get_loop())
        try:
            return fut.result()
        except exceptions.CancelledError as exc:
            raise TimeoutError from exc
    async with timeouts.timeout(timeout):
        return await fut


class _FinishOrder:
    """What as_completed() returns.  Plain iteration gives one coroutine per
    awaitable, each returning the result of the next one to finish; async
    iteration gives the finished futures (or tasks) themselves."""

    def __init__(self, fs, timeout):
        loop = events.get_event_loop()
        self._todo = {ensure_future(f, loop=loop) for f in set(fs)}
        self._left = len(self._todo)
        self._finished = queues.Queue()
        self._timer = None
        for fut in self._todo:
            fut.add_done_callback(self._one_done)
        if self._todo and timeout is not None:
            self._timer = loop.call_later(timeout, self._time_up)

    def _one_done(self, fut):
        if fut not in self._todo:
            return
        self._todo.discard(fut)
        self._finished.put_nowait(fut)
        if not self._todo and self._timer is not None:
            self._timer.cancel()

    def _time_up(self):
        # Every waiter still to come gets TimeoutError.
        for fut in self._todo:
            fut.remove_done_callback(self._one_done)
            self._finished.put_nowait(None)
        self._todo.clear()

    async def _next_finished(self):
        fut = await self._finished.get()
        if fut is None:
            raise TimeoutError
        return fut

    async def _next_result(self):
        return (await self._next_finished()).result()

    def __iter__(self):
        return self

    def __next__(self):
        if not self._left:
            raise StopIteration
        self._left -= 1
        return self._next_result()

    def __aiter__(self):
        return self

    async def __anext__(self):
        if not self._left:
            raise StopAsyncIteration
        self._left -= 1
        return await self._next_finished()


def as_completed(fs, *, timeout=None):
    """Iterate over the awaitables of fs in the order they finish; after
    timeout seconds the rest raise TimeoutError."""
    if isfuture(fs) or coroutines.iscoroutine(fs):
        raise TypeError(f'expect an iterable of futures, not {type(fs).__name__}')
    return _FinishOrder(fs, timeout)


# ---- combining --------------------------------------------------------------------

class _Gathered(futures.Future):
    """The future of gather(): cancelling it cancels the children still running."""

    def __init__(self, children, *, loop):
        super().__init__(loop=loop)
        self._children = children
        self._cancel_asked = False

    def cancel(self, msg=None):
        if self.done():
            return False
        asked = False
        for child in self._children:
            if child.cancel(msg=msg):
                asked = True
        if asked:
            # Finish cancelled even if a child ignores its cancellation.
            self._cancel_asked = True
        return asked


def gather(*aws, return_exceptions=False):
    """Run the awaitables aws concurrently; the returned future gives their
    results in the order of aws.  The first exception is passed on unless
    return_exceptions is true, in which case exceptions are results too."""
    if not aws:
        done = events.get_event_loop().create_future()
        done.set_result([])
        return done

    loop = None
    by_id = {}
    children = []
    for aw in aws:
        child = by_id.get(id(aw))
        if child is None:
            child = ensure_future(aw, loop=loop)
            loop = child.get_loop()
            if child is not aw:
                # gather() made this task and reports for it.
                child._log_destroy_pending = False
            by_id[id(aw)] = child
        children.append(child)
    outer = _Gathered(children, loop=loop)
    unfinished = len(by_id)

    def child_done(child):
        nonlocal unfinished
        unfinished -= 1
        if outer.done():
            if not child.cancelled():
                child.exception()       # nobody else will look at it
            return
        if not return_exceptions:
            if child.cancelled():
                outer.set_exception(_cancelled_error_of(child))
                return
            exc = child.exception()
            if exc is not None:
                outer.set_exception(exc)
                return
        if unfinished:
            return
        if outer._cancel_asked:
            outer.set_exception(_cancelled_error_of(child) if child.cancelled()
                                else exceptions.CancelledError())
            return
        results = []
        for each in children:
            if each.cancelled():
                results.append(_cancelled_error_of(each))
            else:
                exc = each.exception()
                results.append(each.result() if exc is None else exc)
        outer.set_result(results)

    for child in by_id.values():
        child.add_done_callback(child_done)
    return outer


# Inner futures of shield() calls still waited on; kept alive here.
_shielded = set()


def shield(arg):
    """Await arg without letting a cancellation of the caller reach it."""
    inner = ensure_future(arg)
    if inner.done():
        return inner
    outer = inner.get_loop().create_future()

    def inner_done(inner):
        if outer.cancelled():
            if not inner.cancelled():
                inner.exception()
            return
        if inner.cancelled():
            outer.cancel()
            return
        exc = inner.exception()
        if exc is not None:
            outer.set_exception(exc)
        else:
            outer.set_result(inner.result())

    def outer_done(outer):
        if not inner.done():
            inner.remove_done_callback(inner_done)

    _shielded.add(inner)
    inner.add_done_callback(_shielded.discard)
    inner.add_done_callback(inner_done)
    outer.add_done_callback(outer_done)
    return outer


def run_coroutine_threadsafe(coro, loop):
    """Run coro in loop from another thread; return a
    concurrent.futures.Future of its result."""
    if not coroutines.iscoroutine(coro):
        raise TypeError('A coroutine object is required')
    result = concurrent.futures.Future()

    def start():
        try:
            futures._follow(ensure_future(coro, loop=loop), result)
        except (SystemExit, KeyboardInterrupt):
            raise
        except BaseException as exc:
            if result.set_running_or_notify_cancel():
                result.set_exception(exc)
            raise

    loop.call_soon_threadsafe(start)
    return result
