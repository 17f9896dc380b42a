"""Queues that threads share: first-in-first-out, last-in-first-out and
priority order, optionally bounded, with task accounting and shutdown."""

# How it is built. A Queue keeps its items in `queue`, a container that four
# hook methods own: _init makes it, _qsize measures it, _put adds an item and
# _get removes the next one. Subclasses change the order by replacing these
# hooks (LifoQueue with a list used as a stack, PriorityQueue with a heap),
# and may rely on them being called only with `mutex` held.
# These names, like `queue`, `mutex`, the three conditions below and
# `unfinished_tasks`, are used by code outside the library (subclasses that
# replace the hooks, callers that empty `queue` under `mutex` and reset
# `unfinished_tasks`, monitors that read it), so they are interface.
#
# One lock, `mutex`, guards all state; three conditions on it let threads
# wait: not_empty for getters, not_full for putters, all_tasks_done for
# join(). Every blocking operation goes through _await: it names the
# condition and a readiness test and turns block/timeout into either a
# return (ready) or the right exception. Readiness tests also answer true
# once the queue is shut down, so a shutdown wakes everyone, and each caller
# then decides whether shutdown means an error for it.
#
# unfinished_tasks counts items put and not yet acknowledged by task_done()
# (or dropped by an immediate shutdown); join() waits for it to reach zero.

import threading
from heapq import heappush, heappop
from collections import deque
from types import GenericAlias
from _queue import Empty, SimpleQueue

__all__ = ['Empty', 'Full', 'ShutDown', 'Queue', 'PriorityQueue', 'LifoQueue', 'SimpleQueue']


class Full(Exception):
    """The queue is at its maximum size and a put could not wait."""


class ShutDown(Exception):
    """The queue has been shut down: no more puts, and no gets once it is empty."""


class Queue:
    """A thread-safe first-in-first-out queue; maxsize <= 0 means unbounded."""

    def __init__(self, maxsize=0):
        self.maxsize = maxsize
        self._init(maxsize)
        self.mutex = threading.Lock()
        self.not_empty = threading.Condition(self.mutex)
        self.not_full = threading.Condition(self.mutex)
        self.all_tasks_done = threading.Condition(self.mutex)
        self.unfinished_tasks = 0
        self.is_shutdown = False

    __class_getitem__ = classmethod(GenericAlias)

    # ---- readiness tests, called with the mutex held ----------------------

    def _room_or_closed(self):
        return self.is_shutdown or not 0 < self.maxsize <= self._qsize()

    def _item_or_closed(self):
        return self.is_shutdown or self._qsize() > 0

    def _await(self, condition, ready, block, timeout, failure):
        """With the mutex held, return once ready() is true; raise failure
        when not blocking or when the timeout runs out first."""
        if not block:
            if not ready():
                raise failure
        elif timeout is None:
            condition.wait_for(ready)
        elif timeout < 0:
            raise ValueError("'timeout' must be a non-negative number")
        elif not condition.wait_for(ready, timeout):
            raise failure

    # ---- public operations --------------------------------------------------

    def qsize(self):
        """The number of items queued at this moment (other threads may
        change it right after)."""
        with self.mutex:
            return self._qsize()

    def empty(self):
        """Whether no item is queued at this moment."""
        with self.mutex:
            return not self._qsize()

    def full(self):
        """Whether a bounded queue holds maxsize items at this moment."""
        with self.mutex:
            return 0 < self.maxsize <= self._qsize()

    def put(self, item, block=True, timeout=None):
        """Add item. A bounded queue that is full makes the call wait (for at
        most timeout seconds when given) or, with block false, raise Full at
        once. Raises ShutDown once the queue is shut down."""
        with self.mutex:
            if self.is_shutdown:
                raise ShutDown
            if self.maxsize > 0:
                self._await(self.not_full, self._room_or_closed, block, timeout, Full)
                if self.is_shutdown:
                    raise ShutDown
            self._put(item)
            self.unfinished_tasks += 1
            self.not_empty.notify()

    def put_nowait(self, item):
        """put(item) without waiting: Full when there is no room."""
        return self.put(item, block=False)

    def get(self, block=True, timeout=None):
        """Remove and return the next item. An empty queue makes the call
        wait (for at most timeout seconds when given) or, with block false,
        raise Empty at once. After shutdown, the items left can still be
        taken; then ShutDown is raised."""
        with self.mutex:
            if self.is_shutdown and not self._qsize():
                raise ShutDown
            self._await(self.not_empty, self._item_or_closed, block, timeout, Empty)
            if not self._qsize():
                raise ShutDown
            item = self._get()
            self.not_full.notify()
            return item

    def get_nowait(self):
        """get() without waiting: Empty when nothing is queued."""
        return self.get(block=False)

    def task_done(self):
        """Acknowledge one item taken by get() as processed; join() returns
        once every item put has been acknowledged."""
        with self.mutex:
            left = self.unfinished_tasks - 1
            if left < 0:
                raise ValueError('task_done() called too many times')
            self.unfinished_tasks = left
            if not left:
                self.all_tasks_done.notify_all()

    def join(self):
        """Wait until every item put has been acknowledged by task_done()."""
        with self.mutex:
            self.all_tasks_done.wait_for(self._settled)

    def _settled(self):
        return not self.unfinished_tasks

    def shutdown(self, immediate=False):
        """Refuse further puts and wake every waiting thread. With immediate
        true the queued items are also dropped (each counting as done), so
        gets fail at once and join() returns."""
        with self.mutex:
            self.is_shutdown = True
            if immediate:
                dropped = 0
                while self._qsize():
                    self._get()
                    dropped += 1
                self.unfinished_tasks = max(0, self.unfinished_tasks - dropped)
                self.all_tasks_done.notify_all()
            self.not_empty.notify_all()
            self.not_full.notify_all()

    # ---- storage hooks: FIFO on a deque -------------------------------------

    def _init(self, maxsize):
        self.queue = deque()

    def _qsize(self):
        return len(self.queue)

    def _put(self, item):
        self.queue.append(item)

    def _get(self):
        return self.queue.popleft()


class LifoQueue(Queue):
    """A Queue that hands out the most recently added item first."""

    # Kept in a list whose end is the top of the stack: the inherited
    # storage hooks append and count; only taking an item differs.
    def _init(self, maxsize):
        self.queue = []

    def _get(self):
        return self.queue.pop()


class PriorityQueue(Queue):
    """A Queue that hands out its smallest item first; items are usually
    (priority, value) pairs."""

    # A binary heap in a list; the inherited count serves as it is.
    def _init(self, maxsize):
        self.queue = []

    def _put(self, item):
        heappush(self.queue, item)

    def _get(self):
        return heappop(self.queue)
