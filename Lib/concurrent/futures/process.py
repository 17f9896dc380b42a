"""An executor that runs calls in forked worker processes.

It stands on multiprocessing.Pool.  Calls wait here until a worker is free;
only then are they handed to the pool (and their futures marked running), so
a call that has not reached a worker can still be cancelled.  A worker that
ends abruptly breaks the executor: every call not yet finished fails with
BrokenProcessPool.
"""

import collections
import itertools
import os
import threading

from concurrent.futures import _core

__all__ = ['ProcessPoolExecutor', 'BrokenProcessPool']


class BrokenProcessPool(_core.BrokenExecutor):
    """A worker process ended abruptly: the executor runs nothing more."""


class ProcessPoolExecutor(_core.Executor):
    """Runs submitted calls in up to max_workers forked processes."""

    def __init__(self, max_workers=None, mp_context=None, initializer=None,
                 initargs=(), *, max_tasks_per_child=None):
        if max_workers is None:
            max_workers = os.cpu_count() or 1
        elif max_workers <= 0:
            raise ValueError('max_workers must be greater than 0')
        if mp_context is not None and mp_context.get_start_method() != 'fork':
            raise ValueError('only the fork start method is available')
        if initializer is not None and not callable(initializer):
            raise TypeError('initializer must be a callable')
        if max_tasks_per_child is not None:
            if not isinstance(max_tasks_per_child, int):
                raise TypeError('max_tasks_per_child must be an integer')
            if max_tasks_per_child <= 0:
                raise ValueError('max_tasks_per_child must be at least 1')
        self._max_workers = max_workers
        self._initializer = initializer
        self._initargs = tuple(initargs)
        self._quota = max_tasks_per_child
        self._pool = None
        self._queued = collections.deque()   # (future, fn, args, kwargs)
        self._running = {}                   # key -> future, handed to the pool
        self._keys = itertools.count()
        self._mutex = threading.Lock()
        self._settled = threading.Condition(self._mutex)
        self._broken = None
        self._closing = False

    def _pool_locked(self):
        if self._pool is None:
            from multiprocessing.pool import Pool
            self._pool = Pool(self._max_workers, self._initializer, self._initargs,
                              self._quota)
            self._pool._lost_hook = self._worker_lost
        return self._pool

    def submit(self, fn, /, *args, **kwargs):
        with self._mutex:
            if self._broken:
                raise BrokenProcessPool(self._broken)
            if self._closing:
                raise RuntimeError('cannot schedule new futures after shutdown')
            fut = _core.Future()
            self._queued.append((fut, fn, args, kwargs))
            self._hand_over_locked()
            return fut

    submit.__doc__ = _core.Executor.submit.__doc__

    def map(self, fn, *iterables, timeout=None, chunksize=1, buffersize=None):
        if chunksize < 1:
            raise ValueError('chunksize must be >= 1.')
        return super().map(fn, *iterables, timeout=timeout, buffersize=buffersize)

    map.__doc__ = _core.Executor.map.__doc__

    def _hand_over_locked(self):
        pool = self._pool_locked()
        while self._queued and len(self._running) < self._max_workers:
            fut, fn, args, kwargs = self._queued.popleft()
            if not fut.set_running_or_notify_cancel():
                continue
            key = next(self._keys)
            self._running[key] = fut
            pool.apply_async(fn, args, kwargs,
                             callback=lambda v, k=key: self._finished(k, True, v),
                             error_callback=lambda e, k=key: self._finished(k, False, e))

    def _finished(self, key, ok, value):
        with self._mutex:
            fut = self._running.pop(key, None)
            if self._broken is None:
                self._hand_over_locked()
            self._settled.notify_all()
        if fut is None:
            return
        if ok:
            fut.set_result(value)
        else:
            fut.set_exception(value)

    def _worker_lost(self, exitcode):
        with self._mutex:
            if self._broken is not None or (self._closing and not self._running):
                return
            self._broken = ('A worker process ended abruptly (exit code %s); '
                            'the process pool is not usable anymore' % exitcode)
            failed = list(self._running.values())
            failed.extend(item[0] for item in self._queued
                          if item[0].set_running_or_notify_cancel())
            self._running.clear()
            self._queued.clear()
            pool = self._pool
            self._settled.notify_all()
        for fut in failed:
            fut.set_exception(BrokenProcessPool(self._broken))
        threading.Thread(target=pool.terminate, daemon=True).start()

    def shutdown(self, wait=True, *, cancel_futures=False):
        with self._mutex:
            self._closing = True
            if cancel_futures:
                while self._queued:
                    self._queued.popleft()[0].cancel()
            if not wait:
                return
            while (self._queued or self._running) and self._broken is None:
                self._settled.wait()
            pool, self._pool = self._pool, None
        if pool is not None:
            if self._broken is None:
                pool.close()
            else:
                pool.terminate()
            pool.join()

    shutdown.__doc__ = _core.Executor.shutdown.__doc__
