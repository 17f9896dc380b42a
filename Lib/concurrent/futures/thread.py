"""An executor that runs calls on a pool of threads."""

import itertools
import os
import queue
import threading
import weakref

from concurrent.futures import _core

__all__ = ['ThreadPoolExecutor', 'BrokenThreadPool']


class BrokenThreadPool(_core.BrokenExecutor):
    """A worker's initializer failed: the pool runs nothing more."""


# Set once the interpreter starts shutting down: from then on the pools
# take no new work and every worker is told to stop.
_exiting = False
_live_queues = weakref.WeakKeyDictionary()
_registry_lock = threading.Lock()


def _stop_all_workers():
    global _exiting
    with _registry_lock:
        _exiting = True
        items = list(_live_queues.items())
    for thr, q in items:
        q.put(None)
    for thr, q in items:
        thr.join()


threading._register_atexit(_stop_all_workers)


class _Job:
    __slots__ = ('future', 'fn', 'args', 'kwargs')

    def __init__(self, future, fn, args, kwargs):
        self.future = future
        self.fn = fn
        self.args = args
        self.kwargs = kwargs

    def run(self):
        if not self.future.set_running_or_notify_cancel():
            return
        try:
            value = self.fn(*self.args, **self.kwargs)
        except BaseException as exc:
            self.future.set_exception(exc)
            self = None
        else:
            self.future.set_result(value)


class _InThreadRunner:
    """Runs a pool worker's jobs directly on its own thread."""

    __slots__ = ('_initializer', '_initargs')

    def __init__(self, initializer, initargs):
        self._initializer = initializer
        self._initargs = initargs

    def setup(self):
        if self._initializer is not None:
            self._initializer(*self._initargs)

    def run(self, job):
        job.run()

    def teardown(self):
        pass


def _worker_loop(pool_ref, jobs, runner):
    try:
        runner.setup()
    except BaseException:
        _core._log.critical('Exception in initializer:', exc_info=True)
        runner.teardown()
        pool = pool_ref()
        if pool is not None:
            pool._mark_broken()
        return
    try:
        while True:
            job = jobs.get()
            if job is not None:
                runner.run(job)
                del job
                pool = pool_ref()
                if pool is not None:
                    pool._idle.release()
                    del pool
                continue
            # None: the pool wants this worker gone.  Pass the word on so
            # the other workers see it too.
            pool = pool_ref()
            if _exiting or pool is None or pool._closing:
                if pool is not None:
                    pool._closing = True
                jobs.put(None)
                return
            del pool
    except BaseException:
        _core._log.critical('Exception in worker', exc_info=True)
    finally:
        runner.teardown()


class ThreadPoolExecutor(_core.Executor):
    """Runs submitted calls on up to max_workers threads."""

    _pool_serial = itertools.count().__next__
    # What a failed initializer makes of the pool, and what it says.
    _broken_kind = BrokenThreadPool
    _broken_text = ('A thread initializer failed, the thread pool '
                    'is not usable anymore')

    def __init__(self, max_workers=None, thread_name_prefix='',
                 initializer=None, initargs=()):
        if max_workers is None:
            max_workers = min(32, (os.process_cpu_count() if hasattr(os, 'process_cpu_count')
                                   else os.cpu_count() or 1) + 4)
        if max_workers <= 0:
            raise ValueError('max_workers must be greater than 0')
        if initializer is not None and not callable(initializer):
            raise TypeError('initializer must be a callable')
        self._max_workers = max_workers
        self._jobs = queue.SimpleQueue()
        self._idle = threading.Semaphore(0)
        self._threads = set()
        self._broken = False
        self._closing = False
        self._mutex = threading.Lock()
        self._thread_name_prefix = thread_name_prefix or f'{type(self).__name__}-{self._pool_serial()}'
        self._initializer = initializer
        self._initargs = initargs

    def submit(self, fn, /, *args, **kwargs):
        with self._mutex:
            if self._broken:
                raise self._broken_kind(self._broken)
            if self._closing:
                raise RuntimeError('cannot schedule new futures after shutdown')
            if _exiting:
                raise RuntimeError('cannot schedule new futures after interpreter shutdown')
            fut = _core.Future()
            self._jobs.put(_Job(fut, fn, args, kwargs))
            self._grow()
            return fut

    submit.__doc__ = _core.Executor.submit.__doc__

    def _grow(self):
        # An idle worker takes the new job; otherwise start one more thread
        # while the pool is below its size.
        if self._idle.acquire(timeout=0):
            return
        if len(self._threads) < self._max_workers:
            name = f'{self._thread_name_prefix}_{len(self._threads)}'
            wake = self._jobs
            thr = threading.Thread(name=name, target=_worker_loop,
                                   args=(weakref.ref(self, lambda _r, q=wake: q.put(None)),
                                         wake, self._make_runner()))
            thr.start()
            self._threads.add(thr)
            with _registry_lock:
                _live_queues[thr] = wake

    def _make_runner(self):
        # One per worker thread: how that worker sets up, runs its jobs and
        # ends.
        return _InThreadRunner(self._initializer, self._initargs)

    def _mark_broken(self):
        with self._mutex:
            self._broken = self._broken_text
            while True:
                try:
                    job = self._jobs.get_nowait()
                except queue.Empty:
                    break
                if job is not None:
                    job.future.set_exception(self._broken_kind(self._broken))

    def shutdown(self, wait=True, *, cancel_futures=False):
        with self._mutex:
            self._closing = True
            if cancel_futures:
                while True:
                    try:
                        job = self._jobs.get_nowait()
                    except queue.Empty:
                        break
                    if job is not None:
                        job.future.cancel()
            self._jobs.put(None)
        if wait:
            for thr in list(self._threads):
                thr.join()

    shutdown.__doc__ = _core.Executor.shutdown.__doc__
