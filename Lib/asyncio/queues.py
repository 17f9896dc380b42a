"""Queues between tasks: Queue (FIFO), PriorityQueue and LifoQueue."""

__all__ = ('Queue', 'PriorityQueue', 'LifoQueue', 'QueueFull', 'QueueEmpty', 'QueueShutDown')

import collections
import heapq
import types

from . import locks
from ._loopbound import _BindsToLoop


class QueueEmpty(Exception):
    """get_nowait() found the queue empty."""


class QueueFull(Exception):
    """put_nowait() found the queue full."""


class QueueShutDown(Exception):
    """The queue was shut down: no more puts (and no gets once empty)."""


def _wake_one(waiters):
    while waiters:
        fut = waiters.popleft()
        if not fut.done():
            fut.set_result(None)
            return


class Queue(_BindsToLoop):
    """A first-in first-out queue; maxsize <= 0 means unbounded."""

    def __init__(self, maxsize=0):
        self._maxsize = maxsize
        self._getters = collections.deque()
        self._putters = collections.deque()
        self._unfinished = 0
        self._all_done = locks.Event()
        self._all_done.set()
        self._is_shut_down = False
        self._init(maxsize)

    # Storage; subclasses change the order.
    def _init(self, maxsize):
        self._queue = collections.deque()

    def _get(self):
        return self._queue.popleft()

    def _put(self, item):
        self._queue.append(item)

    def __repr__(self):
        return f'<{type(self).__name__} at {id(self):#x} {self._describe()}>'

    def __str__(self):
        return f'<{type(self).__name__} {self._describe()}>'

    __class_getitem__ = classmethod(types.GenericAlias)

    def _describe(self):
        text = f'maxsize={self._maxsize!r}'
        if getattr(self, '_queue', None):
            text += f' _queue={list(self._queue)!r}'
        if self._getters:
            text += f' _getters[{len(self._getters)}]'
        if self._putters:
            text += f' _putters[{len(self._putters)}]'
        if self._unfinished:
            text += f' tasks={self._unfinished}'
        if self._is_shut_down:
            text += ' shutdown'
        return text

    def qsize(self):
        return len(self._queue)

    @property
    def maxsize(self):
        return self._maxsize

    def empty(self):
        return not self._queue

    def full(self):
        if self._maxsize <= 0:
            return False
        return self.qsize() >= self._maxsize

    async def put(self, item):
        """Put item, waiting while the queue is full."""
        while self.full():
            if self._is_shut_down:
                raise QueueShutDown
            fut = self._get_loop().create_future()
            self._putters.append(fut)
            try:
                await fut
            except:
                fut.cancel()
                try:
                    self._putters.remove(fut)
                except ValueError:
                    pass
                if not self.full() and not fut.cancelled():
                    _wake_one(self._putters)
                raise
        return self.put_nowait(item)

    def put_nowait(self, item):
        """Put item, or raise QueueFull."""
        if self._is_shut_down:
            raise QueueShutDown
        if self.full():
            raise QueueFull
        self._put(item)
        self._unfinished += 1
        self._all_done.clear()
        _wake_one(self._getters)

    async def get(self):
        """Remove and return an item, waiting while the queue is empty."""
        while self.empty():
            if self._is_shut_down:
                raise QueueShutDown
            fut = self._get_loop().create_future()
            self._getters.append(fut)
            try:
                await fut
            except:
                fut.cancel()
                try:
                    self._getters.remove(fut)
                except ValueError:
                    pass
                if not self.empty() and not fut.cancelled():
                    _wake_one(self._getters)
                raise
        return self.get_nowait()

    def get_nowait(self):
        """Remove and return an item, or raise QueueEmpty (QueueShutDown
        once the queue is shut down and empty)."""
        if self.empty():
            if self._is_shut_down:
                raise QueueShutDown
            raise QueueEmpty
        item = self._get()
        _wake_one(self._putters)
        return item

    def task_done(self):
        """Mark one item fetched earlier as processed."""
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
        """Refuse further puts and wake the blocked putters (and getters
        once empty).  With immediate, the items left are dropped as if
        processed, and getters fail at once."""
        self._is_shut_down = True
        if immediate:
            while not self.empty():
                self._get()
                if self._unfinished > 0:
                    self._unfinished -= 1
            if self._unfinished == 0:
                self._all_done.set()
        while self._getters:
            fut = self._getters.popleft()
            if not fut.done():
                fut.set_result(None)
        while self._putters:
            fut = self._putters.popleft()
            if not fut.done():
                fut.set_result(None)


class PriorityQueue(Queue):
    """A queue that returns the smallest item first (heapq order)."""

    def _init(self, maxsize):
        self._queue = []

    def _put(self, item):
        heapq.heappush(self._queue, item)

    def _get(self):
        return heapq.heappop(self._queue)


class LifoQueue(Queue):
    """A queue that returns the item put last first."""

    def _init(self, maxsize):
        self._queue = []

    def _put(self, item):
        self._queue.append(item)

    def _get(self):
        return self._queue.pop()
