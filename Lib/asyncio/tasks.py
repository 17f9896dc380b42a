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
#   - gather() returns a _Gathered, a future that counts its children down
#     and, when the last one is in, runs whichever ending is current: the
#     list of outcomes, or a cancellation once cancel() reached a child.
#     Without return_exceptions the first failure ends it at once.
#   - as_completed() returns a _FinishOrder: finished futures go into an
#     asyncio.Queue, callers take them out in the order they ask, and a
#     timeout queues a marker for each future still out.
#   - run_coroutine_threadsafe() ties the task it starts to the
#     concurrent.futures.Future it returns with a futures._Tie.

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

    def factory(loop, coro, **options):
        options.setdefault('eager_start', True)     # a caller may still ask for a lazy one
        return custom_task_constructor(coro, loop=loop, **options)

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


# Queued for each awaitable still out when as_completed()'s time is up.
_TIMED_OUT = object()


class _FinishOrder:
    """What as_completed() returns.  Plain iteration gives one coroutine per
    awaitable, each returning the result of the next one to finish; async
    iteration gives the finished futures (or tasks) themselves.

    Every future is put in the _arrivals queue as it finishes, and callers
    take from that queue in the order they ask.  When the time runs out, one
    _TIMED_OUT is queued for each future still out, so those already in the
    queue are served first and each later request fails; futures finishing
    after that land behind the markers, where no turn is left to reach them."""

    def __init__(self, fs, timeout):
        loop = events.get_event_loop()
        watched = [ensure_future(aw, loop=loop) for aw in dict.fromkeys(fs)]
        # One turn per awaitable, used up by either way of iterating.
        self._turns = iter(range(len(watched)))
        self._out = len(watched)
        self._arrivals = queues.Queue()
        self._timer = None
        for fut in watched:
            fut.add_done_callback(self._arrived)
        if timeout is not None and watched:
            self._timer = loop.call_later(timeout, self._time_up)

    def _arrived(self, fut):
        self._out -= 1
        self._arrivals.put_nowait(fut)
        if self._out == 0 and self._timer is not None:
            self._timer.cancel()

    def _time_up(self):
        for _ in range(self._out):
            self._arrivals.put_nowait(_TIMED_OUT)

    async def _next_arrival(self):
        fut = await self._arrivals.get()
        if fut is _TIMED_OUT:
            raise TimeoutError
        return fut

    async def _result_of_next(self):
        return (await self._next_arrival()).result()

    def __iter__(self):
        return self

    def __next__(self):
        if next(self._turns, None) is None:
            raise StopIteration
        return self._result_of_next()

    def __aiter__(self):
        return self

    async def __anext__(self):
        if next(self._turns, None) is None:
            raise StopAsyncIteration
        return await self._next_arrival()


def as_completed(fs, *, timeout=None):
    """Iterate over the awaitables of fs in the order they finish; after
    timeout seconds the rest raise TimeoutError."""
    if isfuture(fs) or coroutines.iscoroutine(fs):
        raise TypeError(f'expect an iterable of futures, not {type(fs).__name__}')
    return _FinishOrder(fs, timeout)


# ---- combining --------------------------------------------------------------------

class _Gathered(futures.Future):
    """The future of gather().  _members holds the child for each argument
    in argument order (a child given twice is there twice); _running counts
    the distinct children not finished yet.  What happens when that count
    reaches zero is kept in _on_last: normally the list of outcomes is
    delivered, but once a cancel() reached any child the gathered future
    ends cancelled, even if every child swallowed its cancellation."""

    def __init__(self, members, keep_errors, loop):
        super().__init__(loop=loop)
        self._members = members
        self._keep_errors = keep_errors
        self._on_last = self._deliver_outcomes
        distinct = dict.fromkeys(members)
        self._running = len(distinct)
        for child in distinct:
            child.add_done_callback(self._child_done)

    def cancel(self, msg=None):
        if self.done():
            return False
        # Every argument is asked, in order: a child given twice, twice.
        reached = False
        for child in self._members:
            if child.cancel(msg=msg):
                reached = True
        if reached:
            self._on_last = self._deliver_cancellation
        return reached

    def _child_done(self, child):
        self._running -= 1
        # The outcome is read even when this future has already ended: that
        # marks a child failing late as seen, so it is not reported as lost.
        value, failed = _outcome(child)
        if self.done():
            return
        if failed and not self._keep_errors:
            self.set_exception(value)
        elif self._running == 0:
            self._on_last(child, value)

    def _deliver_outcomes(self, last, value):
        self.set_result([_outcome(child)[0] for child in self._members])

    def _deliver_cancellation(self, last, value):
        # A last child that swallowed its cancellation leaves no
        # CancelledError of its own to pass on.
        self.set_exception(value if last.cancelled() else exceptions.CancelledError())


def _gather_child(aw, loop):
    """The future gather() watches for the argument aw, made on loop (any
    loop when loop is None)."""
    child = ensure_future(aw, loop=loop)
    if not isfuture(aw):
        # Nobody but the gathered future ever sees this task, so the
        # warning for a task dropped while pending would be noise.
        child._log_destroy_pending = False
    return child


def gather(*aws, return_exceptions=False):
    """Run the awaitables aws concurrently; the returned future gives their
    results in the order of aws.  The first exception is passed on unless
    return_exceptions is true, in which case exceptions are results too."""
    if not aws:
        nothing = events.get_event_loop().create_future()
        nothing.set_result([])
        return nothing
    by_id = {}              # id(argument) -> child: a repeated argument shares one
    members = []
    loop = None             # the loop of the first child; all others join it
    for aw in aws:
        child = by_id.get(id(aw))
        if child is None:
            child = by_id[id(aw)] = _gather_child(aw, loop)
            loop = child.get_loop()
        members.append(child)
    return _Gathered(members, return_exceptions, loop)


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


def _start_for_thread(coro, loop, handle):
    # Runs in loop's thread.  Should making the task fail, the thread holding
    # handle learns of it through handle (by the same path as a task that
    # failed), and the loop's exception handler through the raise; a request
    # to exit only goes on.
    try:
        task = loop.create_task(coro)
    except (SystemExit, KeyboardInterrupt):
        raise
    except BaseException as exc:
        failed = loop.create_future()
        failed.set_exception(exc)
        futures._Tie(failed, handle, aio_leads=True)
        raise
    futures._Tie(task, handle, aio_leads=True)


def run_coroutine_threadsafe(coro, loop):
    """Run coro in loop from another thread; return a
    concurrent.futures.Future of its result."""
    if not coroutines.iscoroutine(coro):
        raise TypeError('A coroutine object is required')
    handle = concurrent.futures.Future()
    loop.call_soon_threadsafe(_start_for_thread, coro, loop, handle)
    return handle
