"""Queues between tasks: Queue (first in, first out), PriorityQueue and
LifoQueue."""

__all__ = ('Queue', 'PriorityQueue', 'LifoQueue', 'QueueFull', 'QueueEmpty', 'QueueShutDown')

# A queue keeps its items in `_queue` (the repr shows it under that name);
# the class attribute _order says how that container is made, filled and
# emptied, and is all that PriorityQueue and LifoQueue change.  Tasks
# blocked in get(), put() and join() sit in rosters shared with the locks
# module.  Adding an item calls one getter, removing one calls one putter;
# a called task looks at the queue again when it runs, and if it leaves by
# an exception instead, it calls the next one in its place when the queue
# still holds what it was called for.  Each put() counts one unfinished
# item; task_done() and an immediate shutdown() count them down, and join()
# sleeps until the count is zero.

import collections
import heapq
from types import GenericAlias

from ._loopbound import _BindsToLoop
from .locks import _Roster


class QueueEmpty(Exception):
    """get_nowait() found the queue empty."""


class QueueFull(Exception):
    """put_nowait() found the queue full."""


class QueueShutDown(Exception):
    """The queue was shut down: put() fails, and get() once it is empty."""


class _Arrival:
    """Items leave in the order they came."""
    make = collections.deque
    add = staticmethod(collections.deque.append)
    remove = staticmethod(collections.deque.popleft)


class _Rank:
    """The smallest item leaves first; the container is a heap."""
    make = list
    add = staticmethod(heapq.heappush)
    remove = staticmethod(heapq.heappop)


class _Stack:
    """The newest item leaves first."""
    make = list
    add = staticmethod(list.append)
    remove = staticmethod(list.pop)


class Queue(_BindsToLoop):
    """A first-in, first-out queue of at most maxsize items (unbounded when
    maxsize <= 0)."""

    _order = _Arrival

    def __init__(self, maxsize=0):
        self._maxsize = maxsize
        self._queue = self._order.make()
        self._getters = _Roster()
        self._putters = _Roster()
        self._joiners = _Roster()
        self._open_items = 0
        self._closed = False

    __class_getitem__ = classmethod(GenericAlias)

    def _describe(self):
        parts = [f'maxsize={self._maxsize!r}']
        for shown, text in (
                (self._queue, lambda: f'_queue={list(self._queue)!r}'),
                (self._getters, lambda: f'_getters[{len(self._getters)}]'),
                (self._putters, lambda: f'_putters[{len(self._putters)}]'),
                (self._open_items, lambda: f'tasks={self._open_items}'),
                (self._closed, lambda: 'shutdown')):
            if shown:
                parts.append(text())
        return ' '.join(parts)

    def __repr__(self):
        return f'<{type(self).__name__} at {id(self):#x} {self._describe()}>'

    def __str__(self):
        return f'<{type(self).__name__} {self._describe()}>'

    def qsize(self):
        """Number of items in the queue."""
        return len(self._queue)

    @property
    def maxsize(self):
        """Number of items allowed in the queue (0 or less: no limit)."""
        return self._maxsize

    def empty(self):
        return len(self._queue) == 0

    def full(self):
        """True if the queue has maxsize items (never for an unbounded queue)."""
        return self._maxsize > 0 and len(self._queue) >= self._maxsize

    def _has_room(self):
        return not self.full()

    def _has_items(self):
        return not self.empty()

    async def _sleep_in(self, roster, worth_calling):
        """Sleep in roster until called.  A task called but leaving by an
        exception calls the next one, if worth_calling() still holds."""
        fut = roster.sit(self._loop_in_use())
        try:
            await fut
        except BaseException:
            if roster.stand_up(fut) and worth_calling():
                roster.call(None)
            raise
        roster.stand_up(fut)

    async def put(self, item):
        """Put item in the queue, waiting while it is full.
        Raises QueueShutDown once the queue is shut down."""
        while self.full() and not self._closed:
            await self._sleep_in(self._putters, self._has_room)
        self.put_nowait(item)

    def put_nowait(self, item):
        """Put item in the queue, or raise QueueFull (or QueueShutDown)."""
        if self._closed:
            raise QueueShutDown
        if self.full():
            raise QueueFull
        self._order.add(self._queue, item)
        self._open_items += 1
        self._getters.call(None)

    async def get(self):
        """Remove and return an item, waiting while the queue is empty.
        Raises QueueShutDown if the queue is shut down and empty."""
        while self.empty() and not self._closed:
            await self._sleep_in(self._getters, self._has_items)
        return self.get_nowait()

    def get_nowait(self):
        """Remove and return an item, or raise QueueEmpty (or QueueShutDown)."""
        if not self._queue:
            raise QueueShutDown if self._closed else QueueEmpty
        item = self._order.remove(self._queue)
        self._putters.call(None)
        return item

    def _finish_items(self, count):
        self._open_items = max(0, self._open_items - count)
        if self._open_items == 0:
            self._joiners.call_everyone(None)

    def task_done(self):
        """Mark one item taken with get() as processed."""
        if self._open_items <= 0:
            raise ValueError('task_done() called too many times')
        self._finish_items(1)

    async def join(self):
        """Wait until every item put has been marked done."""
        if self._open_items:
            await self._joiners.sleep(self._loop_in_use())

    def shutdown(self, immediate=False):
        """Refuse further puts and wake every blocked task.  With immediate,
        also drop the items left (each counted as done)."""
        self._closed = True
        if immediate:
            dropped = len(self._queue)
            self._queue.clear()
            self._finish_items(dropped)
        self._getters.call_everyone(None)
        self._putters.call_everyone(None)


class PriorityQueue(Queue):
    """A queue giving its smallest item first (in heapq order)."""

    _order = _Rank


class LifoQueue(Queue):
    """A queue giving the item put last first."""

    _order = _Stack
