"""Queues between tasks: Queue (first in, first out), PriorityQueue and
LifoQueue."""

__all__ = ('Queue', 'PriorityQueue', 'LifoQueue', 'QueueFull', 'QueueEmpty', 'QueueShutDown')

# A queue holds its items in `_queue` (the repr shows it under that name)
# and the tasks blocked in get() and put() as futures in two deques.  The
# subclasses differ only in the container and the three storage methods
# _new_store, _store and _take.  Each put() counts one unfinished item;
# task_done() and an immediate shutdown() count them down, and join()
# waits on an Event set when the count reaches zero.

import collections
import heapq
from types import GenericAlias

from . import locks
from ._loopbound import _BindsToLoop


class QueueEmpty(Exception):
    """get_nowait() found the queue empty."""


class QueueFull(Exception):
    """put_nowait() found the queue full."""


class QueueShutDown(Exception):
    """The queue was shut down: put() fails, and get() once it is empty."""


def _wake_first(waiters):
    while waiters:
        waiter = waiters.popleft()
        if not waiter.done():
            waiter.set_result(None)
            return


class Queue(_BindsToLoop):
    """A first-in, first-out queue of at most maxsize items (unbounded when
    maxsize <= 0)."""

    def __init__(self, maxsize=0):
        self._limit = maxsize
        self._queue = self._new_store()
        self._get_waiters = collections.deque()
        self._put_waiters = collections.deque()
        self._unfinished = 0
        self._all_done = locks.Event()
        self._all_done.set()
        self._shut = False

    __class_getitem__ = classmethod(GenericAlias)

    # ---- storage: what the subclasses change ----

    def _new_store(self):
        return collections.deque()

    def _store(self, item):
        self._queue.append(item)

    def _take(self):
        return self._queue.popleft()

    # ---- reprs ----

    def _summary(self):
        text = f'maxsize={self._limit!r}'
        if getattr(self, '_queue', None):
            text += f' _queue={list(self._queue)!r}'
        if self._get_waiters:
            text += f' _getters[{len(self._get_waiters)}]'
        if self._put_waiters:
            text += f' _putters[{len(self._put_waiters)}]'
        if self._unfinished:
            text += f' tasks={self._unfinished}'
        if self._shut:
            text += ' shutdown'
        return text

    def __repr__(self):
        return f'<{type(self).__name__} at {id(self):#x} {self._summary()}>'

    def __str__(self):
        return f'<{type(self).__name__} {self._summary()}>'

    # ---- size ----

    def qsize(self):
        """Number of items in the queue."""
        return len(self._queue)

    @property
    def maxsize(self):
        """Number of items allowed in the queue (0 or less: no limit)."""
        return self._limit

    def empty(self):
        return not self._queue

    def full(self):
        """True if the queue has maxsize items (never for an unbounded queue)."""
        return 0 < self._limit <= self.qsize()

    # ---- putting and getting ----

    async def _wait_in(self, waiters):
        # Queue up in waiters until woken; a waiter cancelled after being
        # woken passes the wake-up on so that no item or slot is missed.
        waiter = self._loop_in_use().create_future()
        waiters.append(waiter)
        try:
            await waiter
        except BaseException:
            waiter.cancel()
            try:
                waiters.remove(waiter)
            except ValueError:
                pass
            if waiter.done() and not waiter.cancelled():
                _wake_first(waiters)
            elif waiters is self._put_waiters and not self.full():
                _wake_first(waiters)
            elif waiters is self._get_waiters and not self.empty():
                _wake_first(waiters)
            raise

    async def put(self, item):
        """Put item in the queue, waiting while it is full.
        Raises QueueShutDown once the queue is shut down."""
        while self.full():
            if self._shut:
                raise QueueShutDown
            await self._wait_in(self._put_waiters)
        return self.put_nowait(item)

    def put_nowait(self, item):
        """Put item in the queue, or raise QueueFull (or QueueShutDown)."""
        if self._shut:
            raise QueueShutDown
        if self.full():
            raise QueueFull
        self._store(item)
        self._unfinished += 1
        self._all_done.clear()
        _wake_first(self._get_waiters)

    async def get(self):
        """Remove and return an item, waiting while the queue is empty.
        Raises QueueShutDown if the queue is shut down and empty."""
        while self.empty():
            if self._shut:
                raise QueueShutDown
            await self._wait_in(self._get_waiters)
        return self.get_nowait()

    def get_nowait(self):
        """Remove and return an item, or raise QueueEmpty (or QueueShutDown)."""
        if self.empty():
            if self._shut:
                raise QueueShutDown
            raise QueueEmpty
        item = self._take()
        _wake_first(self._put_waiters)
        return item

    # ---- completion ----

    def task_done(self):
        """Mark one item taken with get() as processed."""
        if self._unfinished <= 0:
            raise ValueError('task_done() called too many times')
        self._unfinished -= 1
        if self._unfinished == 0:
            self._all_done.set()

    async def join(self):
        """Wait until every item put has been marked done."""
        if self._unfinished > 0:
            await self._all_done.wait()

    def shutdown(self, immediate=False):
        """Refuse further puts and wake every blocked task.  With immediate,
        also drop the items left (each counted as done)."""
        self._shut = True
        if immediate:
            while not self.empty():
                self._take()
                if self._unfinished > 0:
                    self._unfinished -= 1
            if self._unfinished == 0:
                self._all_done.set()
        for waiters in (self._get_waiters, self._put_waiters):
            while waiters:
                waiter = waiters.popleft()
                if not waiter.done():
                    waiter.set_result(None)


class PriorityQueue(Queue):
    """A queue giving its smallest item first (in heapq order)."""

    def _new_store(self):
        return []

    def _store(self, item):
        heapq.heappush(self._queue, item)

    def _take(self):
        return heapq.heappop(self._queue)


class LifoQueue(Queue):
    """A queue giving the item put last first."""

    def _new_store(self):
        return []

    def _store(self, item):
        self._queue.append(item)

    def _take(self):
        return self._queue.pop()
