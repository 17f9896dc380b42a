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
#   - gather() returns a _GatherFuture: it keeps its children by argument
#     and the set of those still running; the last one in (or, without
#     return_exceptions, the first failure) settles it.  A cancel() of it
#     that reached a child makes it end cancelled.
#   - as_completed() returns a _FinishingOrder: each finished future goes
#     to the oldest reader waiting for one, or waits for the next reader.
#   - run_coroutine_threadsafe() reports the task it starts to the
#     concurrent.futures.Future it returns (futures._report_to_thread).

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


class _FinishingOrder:
    """What as_completed() returns.  Plain iteration gives one coroutine per
    awaitable, each returning the result of the next one to finish; async
    iteration gives the finished futures (or tasks) themselves.

    A future that finishes goes to the oldest reader still waiting for one
    (a claim, a private future the reader sleeps on), or else into _ready
    for the next reader to ask.  When the time is up the waiting claims fail
    with TimeoutError, and from then on the futures finishing late are
    ignored: later readers get what had finished in time, then the error."""

    def __init__(self, fs, timeout):
        self._loop = None
        self._watched = {}          # insertion-ordered: already-done ones report in input order
        for aw in dict.fromkeys(fs):
            fut = ensure_future(aw, loop=self._loop)
            self._loop = fut.get_loop()
            self._watched[fut] = None
        self._handed_out = 0
        self._total = len(self._watched)
        self._ready = collections.deque()
        self._claims = collections.deque()
        self._late = False
        self._alarm = None
        if timeout is not None and self._watched:
            self._alarm = self._loop.call_later(timeout, self._time_is_up)
        for fut in self._watched:
            fut.add_done_callback(self._finished)

    def _finished(self, fut):
        if self._late:
            return
        del self._watched[fut]
        if not self._watched and self._alarm is not None:
            self._alarm.cancel()
        while self._claims:
            claim = self._claims.popleft()
            if not claim.done():        # its reader may have been cancelled
                claim.set_result(fut)
                return
        self._ready.append(fut)

    def _time_is_up(self):
        self._late = True
        for claim in self._claims:
            if not claim.done():
                claim.set_exception(TimeoutError())
        self._claims.clear()

    def _another_turn(self):
        if self._handed_out == self._total:
            return False
        self._handed_out += 1
        return True

    async def _next_finished(self, unwrap):
        if self._ready:
            fut = self._ready.popleft()
        elif self._late:
            raise TimeoutError
        else:
            claim = self._loop.create_future()
            self._claims.append(claim)
            fut = await claim
        return fut.result() if unwrap else fut

    def __iter__(self):
        return self

    def __next__(self):
        if not self._another_turn():
            raise StopIteration
        return self._next_finished(unwrap=True)

    def __aiter__(self):
        return self

    async def __anext__(self):
        if not self._another_turn():
            raise StopAsyncIteration
        return await self._next_finished(unwrap=False)


def as_completed(fs, *, timeout=None):
    """Iterate over the awaitables of fs in the order they finish; after
    timeout seconds the rest raise TimeoutError."""
    if isfuture(fs) or coroutines.iscoroutine(fs):
        raise TypeError(f'expect an iterable of futures, not {type(fs).__name__}')
    return _FinishingOrder(fs, timeout)


# ---- combining --------------------------------------------------------------------

class _GatherFuture(futures.Future):
    """The future of gather().  _by_argument holds the child of each
    argument in argument order (a repeated argument's child repeats);
    _running holds the distinct children not finished yet.  Once this
    future has ended it lets go of its children (_by_argument is emptied),
    which is also why a late cancel() reaches nobody."""

    def __init__(self, loop, by_argument, keep_errors):
        super().__init__(loop=loop)
        self._by_argument = by_argument
        self._keep_errors = keep_errors
        self._running = set(by_argument)
        self._stopping = False          # a cancel() of ours reached a child
        self._stop_error = None         # the latest child's CancelledError seen
        for child in dict.fromkeys(by_argument):
            child.add_done_callback(self._child_ended)

    def cancel(self, msg=None):
        # Asked once per argument: a task given twice counts two requests.
        answers = [child.cancel(msg=msg) for child in self._by_argument]
        if True in answers:
            self._stopping = True
            return True
        return False

    def _child_ended(self, child):
        self._running.discard(child)
        # Reading the outcome marks a failure as seen, so a child failing
        # after this future ended is not reported as never retrieved.
        outcome, failed = _outcome(child)
        if child.cancelled():
            self._stop_error = outcome
        if self.done():
            return
        if failed and not self._keep_errors:
            self._conclude(outcome)
        elif not self._running:
            if self._stopping:
                self._conclude(self._stop_error or exceptions.CancelledError())
            else:
                self._conclude(None)

    def _conclude(self, error):
        members, self._by_argument = self._by_argument, ()
        if error is None:
            self.set_result([_outcome(child)[0] for child in members])
        else:
            self.set_exception(error)


def gather(*aws, return_exceptions=False):
    """Run the awaitables aws concurrently; the returned future gives their
    results in the order of aws.  The first exception is passed on unless
    return_exceptions is true, in which case exceptions are results too."""
    # The children live on the loop of the first future given, or else on
    # the current loop.
    loop = next((aw.get_loop() for aw in aws if isfuture(aw)), None)
    if loop is None:
        loop = events.get_event_loop()
    if not aws:
        empty = loop.create_future()
        empty.set_result([])
        return empty
    made = {}               # id(argument) -> its child
    by_argument = []
    for aw in aws:
        child = made.get(id(aw))
        if child is None:
            child = made[id(aw)] = ensure_future(aw, loop=loop)
            if child is not aw:
                # A task only gather() knows of: should its loop go away
                # with it still pending, gather's own outcome is what
                # matters, so the task is dropped without a warning.
                child._log_destroy_pending = False
        by_argument.append(child)
    return _GatherFuture(loop, by_argument, return_exceptions)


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
        # In loop's thread.
        try:
            task = loop.create_task(coro)
        except BaseException as exc:
            # The thread holding handle learns of it as of a failed run;
            # the raise goes to the loop's exception handler as well.
            futures._Ending.failure(exc).write_to_thread_future(handle)
            raise
        futures._report_to_thread(task, handle)

    loop.call_soon_threadsafe(launch)
    return handle
