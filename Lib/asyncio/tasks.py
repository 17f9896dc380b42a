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
#   - _Gate is the one waiting primitive: a private future that opens once
#     a rule over the watched futures holds, or a timer runs out.  wait()
#     and the zero-timeout case of wait_for() sleep on one.
#   - gather() returns a _Gathered that files each child's outcome as it
#     comes in and settles once the rule for its mode is met.
#   - as_completed() returns a _FinishOrder, which pairs futures as they
#     finish with the callers asking for the next one.

import collections
import concurrent.futures
import inspect
import types

from _asyncio import (Task, current_task, all_tasks, _register_task, _unregister_task,
                      _enter_task, _leave_task, _register_eager_task,
                      _unregister_eager_task, _swap_current_task)

from . import coroutines, events, exceptions, futures, timeouts
from .base_futures import isfuture

FIRST_COMPLETED = concurrent.futures.FIRST_COMPLETED
FIRST_EXCEPTION = concurrent.futures.FIRST_EXCEPTION
ALL_COMPLETED = concurrent.futures.ALL_COMPLETED


def _resolve(fut, value):
    # Timer callback: the future may have been cancelled in the meantime.
    if not fut.done():
        fut.set_result(value)


def _outcome(fut):
    """(value, failed) for the finished fut: its result, or the exception
    it ended with (a CancelledError when it was cancelled)."""
    try:
        return fut.result(), False
    except BaseException as exc:
        return exc, True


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


def _coroutine_for(awaitable):
    """A coroutine object standing for awaitable: awaitable itself when it
    already is one, else a new coroutine that awaits it."""
    if coroutines.iscoroutine(awaitable):
        return awaitable
    if not inspect.isawaitable(awaitable):
        raise TypeError('An asyncio.Future, a coroutine or an awaitable is required')

    async def relay():
        return await awaitable

    return relay()


def ensure_future(coro_or_future, *, loop=None):
    """Return coro_or_future if it is a future; wrap a coroutine or other
    awaitable in a task of loop (default: the current one)."""
    if not isfuture(coro_or_future):
        coro = _coroutine_for(coro_or_future)
        try:
            if loop is None:
                loop = events.get_event_loop()
            return loop.create_task(coro)
        except BaseException:
            # A relay made above would otherwise warn that it was never awaited.
            if coro is not coro_or_future:
                coro.close()
            raise
    if loop is None or loop is coro_or_future.get_loop():
        return coro_or_future
    raise ValueError('The future belongs to a different loop than '
                     'the one specified as the loop argument')


# ---- sleeping and waiting ----------------------------------------------------------

class _Doze:
    """The awaitable behind sleep().  A positive delay parks the task on a
    future that a timer resolves; any other delay gives up one turn: the
    bare yield makes the task step put the task straight back in the queue."""

    __slots__ = ('delay', 'value')

    def __init__(self, delay, value):
        self.delay = delay
        self.value = value

    def __await__(self):
        if self.delay <= 0:
            yield
            return self.value
        loop = events.get_running_loop()
        alarm = loop.create_future()
        ring = loop.call_later(self.delay, _resolve, alarm, self.value)
        # Whatever ends the wait (the timer or a cancellation), the timer
        # is dropped with it.
        alarm.add_done_callback(lambda _: ring.cancel())
        return (yield from alarm.__await__())


async def sleep(delay, result=None):
    """Suspend the calling task for delay seconds, then return result."""
    if delay != delay:
        raise ValueError('Invalid delay: NaN (not a number)')
    return await _Doze(delay, result)


# When each return_when mode lets a waiter go: fn(just_finished, left) with
# left the watched futures that are still running.
_OPEN_RULES = {
    FIRST_COMPLETED: lambda fut, left: True,
    FIRST_EXCEPTION: lambda fut, left: not left or (
        not fut.cancelled() and fut.exception() is not None),
    ALL_COMPLETED: lambda fut, left: not left,
}


class _Gate:
    """Watches a set of futures; opened() finishes once the rule for
    return_when holds or timeout seconds have passed."""

    def __init__(self, watched, return_when, timeout, loop):
        self._left = set(watched)
        self._rule = _OPEN_RULES[return_when]
        self._opened = loop.create_future()
        self._timer = None
        if timeout is not None:
            self._timer = loop.call_later(timeout, _resolve, self._opened, None)
        # Finished futures are reported too, on the loop's next turn.
        for fut in watched:
            fut.add_done_callback(self._arrived)
        self._opened.add_done_callback(self._detach)

    def _arrived(self, fut):
        self._left.discard(fut)
        if not self._opened.done() and self._rule(fut, self._left):
            self._opened.set_result(None)

    def _detach(self, _):
        if self._timer is not None:
            self._timer.cancel()
        for fut in self._left:
            fut.remove_done_callback(self._arrived)

    def opened(self):
        return self._opened


async def _wait_on(fs, timeout, return_when, loop):
    await _Gate(fs, return_when, timeout, loop).opened()
    finished = {fut for fut in fs if fut.done()}
    return finished, fs - finished


async def wait(fs, *, timeout=None, return_when=ALL_COMPLETED):
    """Wait for the futures and tasks of the iterable fs until return_when
    holds or timeout seconds pass; return the (done, pending) sets."""
    if isfuture(fs) or coroutines.iscoroutine(fs):
        raise TypeError(f'expect a list of futures, not {type(fs).__name__}')
    if return_when not in _OPEN_RULES:
        raise ValueError(f'Invalid return_when value: {return_when}')
    members = set(fs)
    if not members:
        raise ValueError('Set of Tasks/Futures is empty.')
    for member in members:
        if coroutines.iscoroutine(member):
            raise TypeError('Passing coroutines is forbidden, use tasks explicitly.')
    return await _wait_on(members, timeout, return_when, events.get_running_loop())


async def wait_for(fut, timeout):
    """Await fut for at most timeout seconds (None: no limit).  On timeout
    fut is cancelled and TimeoutError raised."""
    if timeout is None or timeout > 0:
        async with timeouts.timeout(timeout):
            return await fut
    # No time at all: the awaitable gets a task that is cancelled before
    # it can run; a future already finished gives its outcome.
    fut = ensure_future(fut)
    if fut.cancel():
        await _wait_on({fut}, None, ALL_COMPLETED, fut.get_loop())
    if fut.cancelled():
        raise TimeoutError from _outcome(fut)[0]
    return fut.result()


class _FinishOrder:
    """What as_completed() returns.  Plain iteration gives one coroutine per
    awaitable, each returning the result of the next one to finish; async
    iteration gives the finished futures (or tasks) themselves.

    Finished futures nobody asked for yet wait in _ready; callers that ask
    before anything finished wait on a claim future in _claims, filled in
    the order they asked."""

    def __init__(self, fs, timeout):
        loop = events.get_event_loop()
        self._loop = loop
        self._running = {ensure_future(f, loop=loop): None for f in dict.fromkeys(fs)}
        self._unserved = len(self._running)
        self._ready = collections.deque()
        self._claims = collections.deque()
        self._expired = False
        self._timer = None
        for fut in self._running:
            fut.add_done_callback(self._finished)
        if self._running and timeout is not None:
            self._timer = loop.call_later(timeout, self._expire)

    def _finished(self, fut):
        if fut not in self._running:
            return
        del self._running[fut]
        while self._claims:
            claim = self._claims.popleft()
            if not claim.done():        # skip callers that were cancelled
                claim.set_result(fut)
                break
        else:
            self._ready.append(fut)
        if not self._running and self._timer is not None:
            self._timer.cancel()

    def _expire(self):
        # Whatever finished in time is still served; after that every
        # request, waiting or to come, gets TimeoutError.
        self._expired = True
        for fut in self._running:
            fut.remove_done_callback(self._finished)
        self._running.clear()
        for claim in self._claims:
            if not claim.done():
                claim.set_exception(TimeoutError())
        self._claims.clear()

    async def _next_finished(self):
        if self._ready:
            return self._ready.popleft()
        if self._expired:
            raise TimeoutError
        claim = self._loop.create_future()
        self._claims.append(claim)
        return await claim

    async def _next_result(self):
        return (await self._next_finished()).result()

    def _take_turn(self):
        if self._unserved == 0:
            return False
        self._unserved -= 1
        return True

    def __iter__(self):
        return self

    def __next__(self):
        if not self._take_turn():
            raise StopIteration
        return self._next_result()

    def __aiter__(self):
        return self

    async def __anext__(self):
        if not self._take_turn():
            raise StopAsyncIteration
        return await self._next_finished()


def as_completed(fs, *, timeout=None):
    """Iterate over the awaitables of fs in the order they finish; after
    timeout seconds the rest raise TimeoutError."""
    if isfuture(fs) or coroutines.iscoroutine(fs):
        raise TypeError(f'expect an iterable of futures, not {type(fs).__name__}')
    return _FinishOrder(fs, timeout)


# ---- combining --------------------------------------------------------------------

class _Gathered(futures.Future):
    """The future of gather().  _slots lists the child for each argument
    (a child given twice fills two slots); _open holds the distinct children
    still running.  Cancelling it cancels those children; once one of them
    accepted, the gathered future ends cancelled even if every child
    swallows its cancellation."""

    def __init__(self, slots, keep_errors, *, loop):
        super().__init__(loop=loop)
        self._slots = slots
        self._open = set(slots)
        self._keep_errors = keep_errors
        self._was_cancelled = False
        for child in dict.fromkeys(slots):
            child.add_done_callback(self._child_finished)

    def cancel(self, msg=None):
        if self.done():
            return False
        # Every slot is asked, in argument order; a child given twice is
        # asked twice.
        accepted = [child for child in self._slots if child.cancel(msg=msg)]
        self._was_cancelled = self._was_cancelled or bool(accepted)
        return bool(accepted)

    def _child_finished(self, child):
        self._open.discard(child)
        # Reading the outcome also marks a failure as seen, so a child
        # that fails after this future is settled is not reported as lost.
        value, failed = _outcome(child)
        if self.done():
            return
        if failed and not self._keep_errors:
            self.set_exception(value)
        elif self._open:
            return
        elif self._was_cancelled:
            self.set_exception(value if child.cancelled() else exceptions.CancelledError())
        else:
            self.set_result([_outcome(each)[0] for each in self._slots])


def gather(*aws, return_exceptions=False):
    """Run the awaitables aws concurrently; the returned future gives their
    results in the order of aws.  The first exception is passed on unless
    return_exceptions is true, in which case exceptions are results too."""
    if not aws:
        empty = events.get_event_loop().create_future()
        empty.set_result([])
        return empty
    loop = None
    made = {}               # id(argument) -> its child, so repeats share one
    slots = []
    for aw in aws:
        if id(aw) not in made:
            child = ensure_future(aw, loop=loop)
            loop = child.get_loop()
            if child is not aw:
                # Created here: its outcome reaches the caller through us,
                # so a pending destruction is not worth a log line.
                child._log_destroy_pending = False
            made[id(aw)] = child
        slots.append(made[id(aw)])
    return _Gathered(slots, return_exceptions, loop=loop)


class _ShieldLink:
    """Carries the outcome of a shielded future to the future its caller
    awaits.  Links in flight stay in _shielded so that nothing drops the
    inner future while it runs unobserved."""

    __slots__ = ('inner', 'outer', 'cut')

    def __init__(self, inner, outer):
        self.inner = inner
        self.outer = outer
        self.cut = False
        _shielded.add(self)
        inner.add_done_callback(self._inner_finished)
        outer.add_done_callback(self._outer_finished)

    def _outer_finished(self, outer):
        # The caller stopped waiting; whatever inner ends with is its own
        # from here on (an unseen exception is logged when it is dropped).
        # An inner already finished still reports, so its error counts as seen.
        self.cut = not self.inner.done()

    def _inner_finished(self, inner):
        _shielded.discard(self)
        if self.cut:
            return
        value, failed = _outcome(inner)
        if self.outer.done():
            return
        if inner.cancelled():
            self.outer.cancel()
        elif failed:
            self.outer.set_exception(value)
        else:
            self.outer.set_result(value)


_shielded = set()


def shield(arg):
    """Await arg without letting a cancellation of the caller reach it."""
    inner = ensure_future(arg)
    if not inner.done():
        outer = inner.get_loop().create_future()
        _ShieldLink(inner, outer)
        return outer
    return inner


def run_coroutine_threadsafe(coro, loop):
    """Run coro in loop from another thread; return a
    concurrent.futures.Future of its result."""
    if not coroutines.iscoroutine(coro):
        raise TypeError('A coroutine object is required')
    handle = concurrent.futures.Future()

    def launch():
        try:
            futures._follow(ensure_future(coro, loop=loop), handle)
        except BaseException as exc:
            # The caller hears of a failed start through its future; the
            # loop's handler hears of it too.  Exit requests pass untouched.
            exiting = isinstance(exc, (SystemExit, KeyboardInterrupt))
            if not exiting and handle.set_running_or_notify_cancel():
                handle.set_exception(exc)
            raise

    loop.call_soon_threadsafe(launch)
    return handle
