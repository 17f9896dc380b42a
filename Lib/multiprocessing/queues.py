"""Queues between processes, carried by a pipe.

A Queue pickles in the caller's thread at put() time and hands the bytes to
a feeder thread that writes them to the pipe, so put() never blocks on a
full pipe.  Readers take turns on the pipe under a shared lock; a bounded
semaphore counts the free places when the queue has a maximum size.
Handed to a spawn or forkserver child, a queue travels as its pipe's two
descriptors and its locks.
"""

import collections
import os
import pickle
import queue as _stdqueue
import threading
import time
import weakref

from multiprocessing import _handoff
from multiprocessing import connection as _conn
from multiprocessing import process as _proc
from multiprocessing import synchronize as _sync

__all__ = ['Queue', 'SimpleQueue', 'JoinableQueue']

_queues_here = weakref.WeakSet()


def _after_fork_in_child():
    for q in list(_queues_here):
        q._forget_feeder()


def _flush_all():
    for q in list(_queues_here):
        if not q._abandon:
            q._drain()


os.register_at_fork(after_in_child=_after_fork_in_child)
_proc._exit_hooks.append(_flush_all)


class Queue:
    """A FIFO queue that threads and forked processes share."""

    def __init__(self, maxsize=0, *, ctx=None):
        if maxsize <= 0:
            maxsize = _sync.SEM_VALUE_MAX
        self._maxsize = maxsize
        self._rx, self._tx = _conn.Pipe(duplex=False)
        self._read_turn = _sync.Lock(ctx=ctx)
        self._write_turn = _sync.Lock(ctx=ctx)
        self._places = _sync.BoundedSemaphore(maxsize, ctx=ctx)
        self._settle()

    def _settle(self):
        self._closed = False
        self._abandon = False
        self._forget_feeder()
        _queues_here.add(self)

    def _forget_feeder(self):
        self._pending = collections.deque()
        self._wake = threading.Condition(threading.Lock())
        self._feeder = None
        self._feeding_done = False
        self._unwritten = 0      # items put but not yet written to the pipe

    def __getstate__(self):
        if _handoff.packing() is None:
            _handoff.refuse('Queue')
        return (self._maxsize, self._rx, self._tx, self._read_turn,
                self._write_turn, self._places)

    def __setstate__(self, state):
        (self._maxsize, self._rx, self._tx, self._read_turn,
         self._write_turn, self._places) = state
        self._settle()

    # -- the feeder --------------------------------------------------------------------

    def _start_feeder(self):
        self._feeder = threading.Thread(target=self._feed, name='QueueFeederThread',
                                        daemon=True)
        self._feeder.start()

    def _feed(self):
        while True:
            with self._wake:
                while not self._pending:
                    if self._feeding_done:
                        return
                    self._wake.wait()
                data = self._pending.popleft()
            if data is None:
                try:
                    self._tx.close()
                except OSError:
                    pass
                with self._wake:
                    self._feeding_done = True
                    self._wake.notify_all()
                return
            try:
                with self._write_turn:
                    self._tx.send_bytes(data)
            except OSError:
                return
            finally:
                with self._wake:
                    self._unwritten -= 1
                    self._wake.notify_all()

    def _drain(self):
        """Waits until the feeder has written everything put so far."""
        feeder = self._feeder
        if feeder is None or threading.current_thread() is feeder:
            return
        with self._wake:
            while self._unwritten > 0 and feeder.is_alive():
                self._wake.wait(0.1)

    # -- producer side -----------------------------------------------------------------

    def put(self, obj, block=True, timeout=None):
        """Adds an item; with a maximum size, waits for a free place."""
        if self._closed:
            raise ValueError('%r is closed' % self)
        if not self._places.acquire(block, timeout):
            raise _stdqueue.Full
        try:
            data = pickle.dumps(obj)
        except BaseException:
            self._places.release()
            raise
        with self._wake:
            if self._feeder is None:
                self._start_feeder()
            self._pending.append(data)
            self._unwritten += 1
            self._wake.notify_all()

    def put_nowait(self, obj):
        return self.put(obj, False)

    # -- consumer side -----------------------------------------------------------------

    def get(self, block=True, timeout=None):
        """Removes and returns an item; queue.Empty when none came in time."""
        if self._closed:
            raise ValueError('%r is closed' % self)
        if block and timeout is None:
            with self._read_turn:
                data = self._rx.recv_bytes()
        else:
            end = time.monotonic() + (timeout if block and timeout > 0 else 0)
            if not self._read_turn.acquire(block, timeout if block else None):
                raise _stdqueue.Empty
            try:
                left = max(end - time.monotonic(), 0)
                if not self._rx.poll(left if block else 0):
                    raise _stdqueue.Empty
                data = self._rx.recv_bytes()
            finally:
                self._read_turn.release()
        self._places.release()
        return pickle.loads(data)

    def get_nowait(self):
        return self.get(False)

    def qsize(self):
        """Approximate number of items in the queue."""
        return self._maxsize - self._places._native._get_value()

    def empty(self):
        return not self._rx.poll()

    def full(self):
        return self._places._native._is_zero()

    # -- ending ------------------------------------------------------------------------

    def close(self):
        """No more puts from this process; the feeder ends once it has
        written what it holds."""
        self._closed = True
        with self._wake:
            if self._feeder is not None:
                self._pending.append(None)
                self._wake.notify_all()
            else:
                self._tx.close()
        self._rx.close()

    def join_thread(self):
        """Waits for the feeder thread after close()."""
        if not self._closed:
            raise AssertionError('close() {0!r} before join_thread()'.format(self))
        if self._feeder is not None and not self._abandon:
            self._feeder.join()

    def cancel_join_thread(self):
        """Lets the process end without waiting for the feeder."""
        self._abandon = True

    def __repr__(self):
        return '<%s at %#x maxsize=%d>' % (type(self).__name__, id(self), self._maxsize)


class JoinableQueue(Queue):
    """A Queue that also counts unfinished tasks (task_done, join)."""

    def __init__(self, maxsize=0, *, ctx=None):
        super().__init__(maxsize, ctx=ctx)
        self._unfinished = _sync.Semaphore(0, ctx=ctx)
        self._all_done = _sync.Condition(ctx=ctx)

    def __getstate__(self):
        return super().__getstate__() + (self._unfinished, self._all_done)

    def __setstate__(self, state):
        super().__setstate__(state[:-2])
        self._unfinished, self._all_done = state[-2:]

    def put(self, obj, block=True, timeout=None):
        with self._all_done:
            super().put(obj, block, timeout)
            self._unfinished.release()

    def task_done(self):
        with self._all_done:
            if not self._unfinished.acquire(False):
                raise ValueError('task_done() called too many times')
            if self._unfinished._native._is_zero():
                self._all_done.notify_all()

    def join(self):
        with self._all_done:
            while not self._unfinished._native._is_zero():
                self._all_done.wait()


class SimpleQueue:
    """An unbounded queue without a feeder thread: put() writes directly."""

    def __init__(self, *, ctx=None):
        self._rx, self._tx = _conn.Pipe(duplex=False)
        self._read_turn = _sync.Lock(ctx=ctx)
        self._write_turn = _sync.Lock(ctx=ctx)

    def __getstate__(self):
        if _handoff.packing() is None:
            _handoff.refuse('SimpleQueue')
        return self._rx, self._tx, self._read_turn, self._write_turn

    def __setstate__(self, state):
        self._rx, self._tx, self._read_turn, self._write_turn = state

    def put(self, obj):
        data = pickle.dumps(obj)
        with self._write_turn:
            self._tx.send_bytes(data)

    def get(self):
        with self._read_turn:
            data = self._rx.recv_bytes()
        return pickle.loads(data)

    def _poll_for(self, timeout):
        # Whether an item (or the end of the pipe) arrived within timeout.
        return self._rx.poll(timeout)

    def _put_stop_marker(self):
        # A None that bypasses the write lock: the pool's terminate() uses
        # it when workers may have died holding that lock.
        self._tx.send_bytes(pickle.dumps(None))

    def empty(self):
        return not self._rx.poll()

    def close(self):
        self._rx.close()
        self._tx.close()
