"""Queues that carry values between interpreters."""

import queue
import time
import weakref

import _interpqueues
from _interpqueues import QueueError, QueueNotFoundError

__all__ = [
    'create', 'list_all', 'Queue',
    'QueueError', 'QueueNotFoundError', 'QueueEmpty', 'QueueFull',
    'UNBOUND', 'UNBOUND_ERROR', 'UNBOUND_REMOVE', 'ItemInterpreterDestroyed',
]


class QueueEmpty(QueueError, queue.Empty):
    """Raised from get_nowait() (or get() with a timeout) on an empty queue."""


class QueueFull(QueueError, queue.Full):
    """Raised from put_nowait() (or put() with a timeout) on a full queue."""


class ItemInterpreterDestroyed(QueueError):
    """The interpreter that put an item has ended, so the item is gone."""


class _UnboundMarker:
    __slots__ = ('_name', '_code')

    def __init__(self, name, code):
        self._name = name
        self._code = code

    def __repr__(self):
        return self._name


UNBOUND = _UnboundMarker('UNBOUND', 3)
UNBOUND_ERROR = _UnboundMarker('UNBOUND_ERROR', 2)
UNBOUND_REMOVE = _UnboundMarker('UNBOUND_REMOVE', 1)
_BY_CODE = {m._code: m for m in (UNBOUND, UNBOUND_ERROR, UNBOUND_REMOVE)}

def _check_timeout(timeout):
    if timeout is None:
        return None
    timeout = float(timeout)
    if not timeout >= 0:
        raise ValueError('timeout value must be non-negative')
    return timeout


def _wait_until_ready(qid, room, deadline):
    # Sleeps in the native queue until it has an item (or room); False once
    # the deadline has passed. The caller then tries again: another thread
    # may have taken what woke it.
    if deadline is None:
        return _interpqueues._wait(qid, room)
    left = deadline - time.monotonic()
    if left <= 0:
        return False
    return _interpqueues._wait(qid, room, left)


def _unbound_code(marker):
    if marker is None:
        return -1
    if not isinstance(marker, _UnboundMarker):
        raise NotImplementedError(f'unsupported unbounditems {marker!r}')
    return marker._code


def create(maxsize=0, *, unbounditems=UNBOUND):
    """Return a new cross-interpreter queue.

    Values put into it travel to whichever interpreter gets them; objects
    that cannot travel directly are pickled.
    """
    qid = _interpqueues.create(maxsize, _unbound_code(unbounditems), 1)
    # The new queue has no binding yet; its Queue object takes the first.
    return Queue(qid)


def list_all():
    """Return a Queue object for every live queue."""
    return [Queue(qid) for qid, _, _ in _interpqueues.list_all()]


_known = weakref.WeakValueDictionary()


class Queue:
    """A cross-interpreter queue, named by its ID in every interpreter."""

    def __new__(cls, id, /):
        if not isinstance(id, int):
            raise TypeError(f'id must be an int, got {id!r}')
        if id < 0:
            raise ValueError(f'id must be a non-negative int, got {id!r}')
        existing = _known.get(id)
        if existing is not None:
            return existing
        _interpqueues.bind(id)
        self = super().__new__(cls)
        self._id = id
        _known[id] = self
        return self

    def __del__(self):
        try:
            _interpqueues.release(self._id)
        except Exception:
            pass

    def __repr__(self):
        return f'{type(self).__name__}({self._id})'

    def __hash__(self):
        return hash(self._id)

    def __reduce__(self):
        return (type(self), (self._id,))

    @property
    def id(self):
        return self._id

    @property
    def maxsize(self):
        return _interpqueues.get_maxsize(self._id)

    def empty(self):
        return self.qsize() == 0

    def full(self):
        return _interpqueues.is_full(self._id)

    def qsize(self):
        return _interpqueues.get_count(self._id)

    def put(self, obj, block=True, timeout=None, *, unbounditems=None):
        """Add the object to the queue, waiting for room when it is full.

        With block false, or when the timeout passes, QueueFull is raised.
        """
        code = _unbound_code(unbounditems)
        timeout = _check_timeout(timeout)
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            try:
                _interpqueues.put(self._id, obj, code)
                return
            except QueueFull:
                if not block or not _wait_until_ready(self._id, True, deadline):
                    raise

    def put_nowait(self, obj, *, unbounditems=None):
        self.put(obj, block=False, unbounditems=unbounditems)

    def get(self, block=True, timeout=None):
        """Remove and return the front item, waiting for one when empty.

        With block false, or when the timeout passes, QueueEmpty is raised.
        """
        timeout = _check_timeout(timeout)
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            try:
                obj, unbound = _interpqueues.get(self._id)
                break
            except QueueEmpty:
                if not block or not _wait_until_ready(self._id, False, deadline):
                    raise
        if unbound is None:
            return obj
        marker = _BY_CODE.get(unbound)
        if marker is UNBOUND_ERROR:
            raise ItemInterpreterDestroyed('the interpreter that added this item has ended')
        return marker

    def get_nowait(self):
        return self.get(block=False)


_interpqueues._register_heap_types(Queue, QueueEmpty, QueueFull)
