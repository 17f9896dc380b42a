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
#     sleeps on one.  wait_for() is a timeouts.timeout() block for every
#     limit; one already up makes the awaitable a task first.
#   - gather() returns a _CombinedFuture: a table from each distinct child
#     to the argument positions it fills, and a result list filled in as
#     children finish; the last one in (or, without return_exceptions, the
#     first failure) settles it.  A cancel() of it that reached a child
#     makes it end in CancelledError.
#   - as_completed() returns an _ArrivalOrder: a log of the inputs in the
#     order they finished, read out to the readers in the order they ask;
#     a deadline future closes the log.
#   - run_until_complete() and gather() make the tasks they need through
#     _future_kept_by_caller(), which keeps such a task quiet if it is
#     dropped unfinished.
#   - run_coroutine_threadsafe() reports the task it starts to the
#     concurrent.futures.Future it returns (futures._report_to_thread).

import collections
import concurrent.futures
import contextlib
import inspect
import types

from _asyncio import (Task, current_task, all_tasks, _register_task, _unregister_task,
                      _enter_task, _leave_task)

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


def _future_kept_by_caller(aw, loop):
    """ensure_future(aw, loop=loop) for a caller that never lets the task it
    may make be seen (run_until_complete(), gather()): the caller's own
    outcome is what its user holds, so such a task that is dropped still
    pending is not reported on its own."""
    fut = ensure_future(aw, loop=loop)
    if fut is not aw:
        # A task factory may make objects that lack the switch.
        with contextlib.suppress(AttributeError):
            fut._log_destroy_pending = False
    return fut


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
    gate = _Gate(members, return_when, timeout, events.get_running_loop())
    await gate.opened()
    done = {member for member in members if member.done()}
    return done, members - done


async def wait_for(fut, timeout):
    """Await fut for at most timeout seconds (None: no limit).  On timeout
    fut is cancelled and TimeoutError raised."""
    async with timeouts.timeout(timeout):
        if timeout is not None and timeout <= 0:
            # The limit is already up.  Run fut as a task made after the
            # timeout was armed: the timeout fires first, and its
            # cancellation reaches the task before the task's first step.
            fut = ensure_future(fut)
        return await fut


class _ArrivalOrder:
    """What as_completed() returns.  Each turn taken from it stands for the
    next input to finish: plain iteration hands out a coroutine per turn
    that returns (or raises) that input's outcome; async iteration waits
    and hands out the finished future or task itself.  There are as many
    turns as distinct inputs; _turns walks a list of that length.

    The inputs' done-callbacks append to _log, the inputs in the order they
    finished; _given is how far down the log the readers have been served.
    A reader asks when its coroutine runs (not when its turn was taken):
    it is served from the log at once if the log holds an entry for it,
    and otherwise it queues its mailbox, a private future, in _readers.
    Each append hands the oldest queued reader that is still waiting (a
    cancelled one is passed over) the new entry.

    With a timeout, _deadline is a future that a timer resolves.  Once it
    is resolved the log is closed at its length then (_closed_at): later
    appends are never handed out, and a reader finding no entry before
    that point gets TimeoutError.  The deadline is cancelled instead when
    the last input is logged; either way the timer goes with it."""

    def __init__(self, fs, timeout):
        loop = None
        inputs = []
        for aw in dict.fromkeys(fs):
            fut = ensure_future(aw, loop=loop)
            loop = fut.get_loop()
            inputs.append(fut)
        self._loop = loop
        self._turns = iter(inputs)
        self._log = []
        self._given = 0
        self._closed_at = None
        self._readers = collections.deque()
        self._deadline = None
        if timeout is not None and loop is not None:
            self._deadline = loop.create_future()
            timer = loop.call_later(timeout, _resolve, self._deadline, None)
            self._deadline.add_done_callback(lambda _: timer.cancel())
            self._deadline.add_done_callback(self._time_up)
        self._count = len(inputs)
        # Inputs already finished are logged first, in the order given.
        for fut in inputs:
            fut.add_done_callback(self._logged)

    def _logged(self, fut):
        self._log.append(fut)
        if len(self._log) == self._count and self._deadline is not None:
            self._deadline.cancel()      # everything is in: no deadline left
        self._serve()

    def _time_up(self, deadline):
        if deadline.cancelled():
            return
        self._closed_at = len(self._log)
        self._serve()

    def _servable(self):
        end = len(self._log) if self._closed_at is None else self._closed_at
        return self._given < end

    def _hand_out(self, box):
        if self._servable():
            box.set_result(self._log[self._given])
            self._given += 1
        else:
            box.set_exception(TimeoutError())

    def _serve(self):
        # Queued readers are served in their order while there is an
        # entry for them; once the log is closed, none is coming.
        while self._readers and (self._servable() or self._closed_at is not None):
            box = self._readers.popleft()
            if not box.done():
                self._hand_out(box)

    def _mailbox(self):
        """A future of this reader's arrival: settled at once when the log
        holds an entry for it or is closed, else queued."""
        box = self._loop.create_future()
        if self._servable() or self._closed_at is not None:
            self._hand_out(box)
        else:
            self._readers.append(box)
        return box

    def _take_turn(self):
        return next(self._turns, None) is not None

    async def _next_outcome(self):
        arrival = await self._mailbox()
        return arrival.result()

    def __iter__(self):
        return self

    def __next__(self):
        if not self._take_turn():
            raise StopIteration
        return self._next_outcome()

    def __aiter__(self):
        return self

    async def __anext__(self):
        if not self._take_turn():
            raise StopAsyncIteration
        return await self._mailbox()


def as_completed(fs, *, timeout=None):
    """Iterate over the awaitables of fs in the order they finish; after
    timeout seconds the rest raise TimeoutError."""
    if isfuture(fs) or coroutines.iscoroutine(fs):
        raise TypeError(f'expect an iterable of futures, not {type(fs).__name__}')
    return _ArrivalOrder(fs, timeout)


# ---- combining --------------------------------------------------------------------

class _CombinedFuture(futures.Future):
    """The future of gather().  _seats maps each distinct child to the
    argument positions it fills; _results is filled in as the children
    finish, and _outstanding counts the children still running.  With
    return_exceptions, every outcome fills seats and the last child to
    finish settles this future; without it, the first failure settles it
    at once.  Settled, it forgets its children, so a late cancel() reaches
    none.

    cancel() passes the request on to the children (once per seat).  Once
    one of them took it (_cancel_reached), this future, when its last child
    settles it, ends in CancelledError -- the one of the first cancelled
    child by position, or a bare one if every child swallowed the request."""

    def __init__(self, loop, seats, keep_errors):
        super().__init__(loop=loop)
        self._seats = seats
        self._results = [None] * sum(map(len, seats.values()))
        self._outstanding = len(seats)
        self._keep_errors = keep_errors
        self._cancel_reached = False
        for child in seats:
            child.add_done_callback(self._child_settled)

    def cancel(self, msg=None):
        took = False
        for child, places in list(self._seats.items()):
            for _ in places:
                took = child.cancel(msg=msg) or took
        self._cancel_reached = self._cancel_reached or took
        return took

    def _child_settled(self, child):
        # The outcome is read even when this future has already settled,
        # so that a child failing late does not count as unseen.
        value, failed = _outcome(child)
        if self.done():
            return
        if failed and not self._keep_errors:
            self._settle(error=value)
            return
        for place in self._seats[child]:
            self._results[place] = value
        self._outstanding -= 1
        if self._outstanding:
            return
        if not self._cancel_reached:
            self._settle()
            return
        cancelled = (self._results[places[0]]
                     for child, places in self._seats.items() if child.cancelled())
        self._settle(error=next(cancelled, None) or exceptions.CancelledError())

    def _settle(self, error=None):
        results = self._results
        self._seats, self._results = {}, None
        if error is None:
            self.set_result(results)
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
    child_of = {}           # id(argument) -> its child, so a repeat shares it
    seats = {}              # child -> argument positions
    for place, aw in enumerate(aws):
        child = child_of.get(id(aw))
        if child is None:
            child = child_of[id(aw)] = _future_kept_by_caller(aw, loop)
        seats.setdefault(child, []).append(place)
    return _CombinedFuture(loop, seats, return_exceptions)


# Relays of shield() whose shielded future still runs: held here so that
# nothing drops that future while no caller is watching it.
_relays_in_flight = set()


def shield(arg):
    """Await arg without letting a cancellation of the caller reach it."""
    shielded = ensure_future(arg)
    if shielded.done():
        return shielded
    stand_in = shielded.get_loop().create_future()
    caller_left = False

    # One function listens to both futures.  The stand-in ending first
    # means the caller gave up: a shielded future still running keeps its
    # outcome to itself (an exception nobody reads is reported when it is
    # dropped).  The shielded future ending passes its outcome on, read
    # even when the stand-in has meanwhile ended, so it counts as seen.
    def relay(finished):
        nonlocal caller_left
        if finished is stand_in:
            caller_left = not shielded.done()
            return
        _relays_in_flight.discard(relay)
        if caller_left:
            return
        value, failed = _outcome(shielded)
        if stand_in.done():
            return
        if shielded.cancelled():
            stand_in.cancel()
        elif failed:
            stand_in.set_exception(value)
        else:
            stand_in.set_result(value)

    _relays_in_flight.add(relay)
    shielded.add_done_callback(relay)
    stand_in.add_done_callback(relay)
    return stand_in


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
