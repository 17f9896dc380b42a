"""Pools of worker processes.

The parent keeps three things moving: callers hand batches to a dispatcher
thread, which pickles them onto the task pipe; workers read batches, run
them and write outcomes to the result pipe; a collector thread reads those
outcomes, hands them to the waiting result objects and starts a new worker
when one has ended while the pool is still open.
"""

import itertools
import os
import pickle
import queue as _stdqueue
import threading

from multiprocessing import process as _proc
from multiprocessing.context import TimeoutError
from multiprocessing.queues import SimpleQueue

__all__ = ['Pool', 'ThreadPool', 'AsyncResult']

_OPEN, _CLOSED, _STOPPED = 'open', 'closed', 'terminated'


class _UnsendableOutcome(Exception):
    """A worker could not pickle the outcome of a call to send it back."""

    def __init__(self, exc, value):
        super().__init__(repr(exc), repr(value))

    def __str__(self):
        return "the outcome %s could not be sent back: %s" % (self.args[1], self.args[0])


def _run_batch(func, items, star):
    out = []
    for item in items:
        out.append(func(*item) if star else func(item))
    return out


def _worker_main(tasks, results, initializer, initargs, quota):
    if initializer is not None:
        initializer(*initargs)
    done = 0
    while quota is None or done < quota:
        try:
            batch = tasks.get()
        except (EOFError, OSError):
            break
        if batch is None:
            break
        job, index, func, items, star = batch
        try:
            outcome = (job, index, True, _run_batch(func, items, star))
        except Exception as exc:
            outcome = (job, index, False, exc)
        try:
            results.put(outcome)
        except Exception as exc:
            results.put((job, index, False, _UnsendableOutcome(exc, outcome[3])))
        done += 1


class AsyncResult:
    """The pending outcome of apply_async()."""

    def __init__(self, pool, callback, error_callback, parts=1):
        self._pool = pool
        self._on_value = callback
        self._on_error = error_callback
        self._done = threading.Event()
        self._ok = None
        self._value = None
        self._job = next(pool._job_numbers)
        pool._jobs[self._job] = self

    def ready(self):
        return self._done.is_set()

    def successful(self):
        if not self.ready():
            raise ValueError('{0!r} has no outcome yet'.format(self))
        return self._ok

    def wait(self, timeout=None):
        self._done.wait(timeout)

    def get(self, timeout=None):
        self.wait(timeout)
        if not self.ready():
            raise TimeoutError
        if self._ok:
            return self._value
        raise self._value

    def _settle(self, ok, value):
        self._ok, self._value = ok, value
        if ok and self._on_value is not None:
            self._on_value(value)
        if not ok and self._on_error is not None:
            self._on_error(value)
        self._done.set()
        self._pool._jobs.pop(self._job, None)
        self._pool = None

    def _deliver(self, index, ok, value):
        self._settle(ok, value[0] if ok else value)



class _ListOutcome(AsyncResult):
    """The pending list of map_async(): complete when every batch is in."""

    def __init__(self, pool, callback, error_callback, length, batches):
        super().__init__(pool, callback, error_callback)
        self._slots = [None] * length
        self._missing = batches
        self._failure = None
        if batches == 0:
            self._settle(True, [])

    def _deliver(self, index, ok, value):
        if ok:
            self._slots[index:index + len(value)] = value
        elif self._failure is None:
            self._failure = value
        self._missing -= 1
        if self._missing == 0:
            if self._failure is None:
                self._settle(True, self._slots)
            else:
                self._settle(False, self._failure)


class _OutcomeIterator:
    """The results of imap() (in order) or imap_unordered() (as they come)."""

    def __init__(self, pool, ordered):
        self._pool = pool
        self._ordered = ordered
        self._cond = threading.Condition(threading.Lock())
        self._arrived = {}       # ordered: start index -> (ok, values)
        self._ready = []         # outcomes that next() may hand out, in order
        self._next_index = 0
        self._total = None       # number of items, once all are dispatched
        self._handed = 0
        self._job = next(pool._job_numbers)
        pool._jobs[self._job] = self

    def __iter__(self):
        return self

    def _deliver(self, index, ok, value):
        with self._cond:
            if not ok:
                entries = [(False, value)]
                width = 1
            else:
                entries = [(True, v) for v in value]
                width = len(value)
            if self._ordered:
                self._arrived[index] = (width, entries)
                while self._next_index in self._arrived:
                    width, entries = self._arrived.pop(self._next_index)
                    self._ready.extend(entries)
                    self._next_index += width
            else:
                self._ready.extend(entries)
            self._cond.notify_all()

    def _set_total(self, total):
        with self._cond:
            self._total = total
            self._cond.notify_all()

    def next(self, timeout=None):
        with self._cond:
            while not self._ready:
                if self._total is not None and self._handed >= self._total:
                    self._finish()
                    raise StopIteration
                if not self._cond.wait(timeout):
                    raise TimeoutError
            ok, value = self._ready.pop(0)
            self._handed += 1
        if ok:
            return value
        raise value

    __next__ = next

    def _finish(self):
        if self._pool is not None:
            self._pool._jobs.pop(self._job, None)
            self._pool = None


class Pool:
    """A pool of worker processes that run submitted calls."""

    def __init__(self, processes=None, initializer=None, initargs=(),
                 maxtasksperchild=None, context=None):
        if processes is None:
            processes = os.cpu_count() or 1
        if processes < 1:
            raise ValueError('a pool needs at least one process')
        if maxtasksperchild is not None and (
                not isinstance(maxtasksperchild, int) or maxtasksperchild <= 0):
            raise ValueError('maxtasksperchild must be None or an int above 0')
        if initializer is not None and not callable(initializer):
            raise TypeError('initializer must be a callable')
        self._size = processes
        self._initializer = initializer
        self._initargs = initargs
        self._quota = maxtasksperchild
        self._state = _OPEN
        self._jobs = {}
        # Called (from the collector thread) with the exit code of a worker
        # that ended with a failure while the pool was open.
        self._lost_hook = None
        self._job_numbers = itertools.count()
        self._process_class, self._tasks, self._results = self._workers_and_queues(context)
        self._outbox = _stdqueue.SimpleQueue()
        self._workers = []
        self._workers_lock = threading.Lock()
        for _ in range(processes):
            self._add_worker()
        self._dispatcher = threading.Thread(target=self._dispatch, daemon=True,
                                            name='PoolDispatcher')
        self._collector = threading.Thread(target=self._collect, daemon=True,
                                           name='PoolCollector')
        self._dispatcher.start()
        self._collector.start()

    def _workers_and_queues(self, context):
        # The class that runs a worker and the two queues it reads and writes.
        kind = _proc.Process if context is None else context.Process
        return kind, SimpleQueue(ctx=context), SimpleQueue(ctx=context)

    def __getstate__(self):
        raise NotImplementedError('a pool belongs to the process that made it '
                                  'and cannot be pickled')

    def _add_worker(self):
        w = self._process_class(target=_worker_main, daemon=True,
                          args=(self._tasks, self._results, self._initializer,
                                self._initargs, self._quota))
        self._name_worker(w)
        w.start()
        self._workers.append(w)

    def _name_worker(self, w):
        # A worker process is named PoolWorker-<n>, n being its place among
        # the parent's children (the number its default name carries).
        w.name = 'PoolWorker-' + ':'.join(map(str, w._path))

    # -- the parent's threads ----------------------------------------------------------

    def _dispatch(self):
        while True:
            batch = self._outbox.get()
            if batch is None:
                break
            try:
                self._tasks.put(batch)
            except Exception as exc:
                job = self._jobs.get(batch[0])
                if job is not None:
                    job._deliver(batch[1], False, exc)
            except BaseException:
                break
        if self._state != _STOPPED:
            for _ in range(len(self._workers)):
                try:
                    self._tasks.put(None)
                except OSError:
                    break

    def _collect(self):
        ready = self._results._poll_for
        while True:
            try:
                if not ready(0.1):
                    self._tend_workers()
                    continue
                outcome = self._results.get()
            except (EOFError, OSError):
                return
            if outcome is None:
                return
            job_id, index, ok, value = outcome
            job = self._jobs.get(job_id)
            if job is not None:
                try:
                    job._deliver(index, ok, value)
                except Exception:
                    import traceback
                    traceback.print_exc()

    def _tend_workers(self):
        failures = []
        with self._workers_lock:
            if self._state != _OPEN:
                return
            alive = []
            for w in self._workers:
                if w.exitcode is None:
                    alive.append(w)
                else:
                    w.join()
                    if w.exitcode != 0:
                        failures.append(w.exitcode)
            lost = len(self._workers) - len(alive)
            self._workers = alive
            for _ in range(lost):
                self._add_worker()
        if failures and self._lost_hook is not None:
            self._lost_hook(failures[0])

    # -- submitting --------------------------------------------------------------------

    def _check_open(self):
        if self._state != _OPEN:
            raise ValueError('the pool takes no more work')

    def _batches(self, iterable, chunksize):
        items = list(iterable)
        if chunksize is None:
            # About three batches for each worker: when one worker's batch
            # is slow the others still find work, while each batch stays
            # large enough that pickling and pipe traffic cost little next
            # to the calls it carries.
            batch_count = 3 * self._size
            chunksize = (len(items) + batch_count - 1) // batch_count
        chunksize = max(int(chunksize), 1)
        return items, [(i, items[i:i + chunksize]) for i in range(0, len(items), chunksize)]

    def apply_async(self, func, args=(), kwds={}, callback=None, error_callback=None):
        """Runs func(*args, **kwds) in a worker; returns an AsyncResult."""
        self._check_open()
        res = AsyncResult(self, callback, error_callback)
        self._outbox.put((res._job, 0, _call_with_keywords, [(func, args, kwds)], True))
        return res

    def apply(self, func, args=(), kwds={}):
        """Runs func(*args, **kwds) in a worker and returns its result."""
        return self.apply_async(func, args, kwds).get()

    def _map_async(self, func, iterable, chunksize, callback, error_callback, star):
        self._check_open()
        if chunksize is not None and chunksize < 1:
            raise ValueError('chunksize must be at least 1, not {0}'.format(chunksize))
        items, batches = self._batches(iterable, chunksize)
        res = _ListOutcome(self, callback, error_callback, len(items), len(batches))
        for start, chunk in batches:
            self._outbox.put((res._job, start, func, chunk, star))
        return res

    def map_async(self, func, iterable, chunksize=None, callback=None, error_callback=None):
        return self._map_async(func, iterable, chunksize, callback, error_callback, False)

    def map(self, func, iterable, chunksize=None):
        """Like the built-in map(), run in the workers; returns a list."""
        return self._map_async(func, iterable, chunksize, None, None, False).get()

    def starmap_async(self, func, iterable, chunksize=None, callback=None, error_callback=None):
        return self._map_async(func, iterable, chunksize, callback, error_callback, True)

    def starmap(self, func, iterable, chunksize=None):
        """Like map(), with each item unpacked as the arguments."""
        return self._map_async(func, iterable, chunksize, None, None, True).get()

    def _imap(self, func, iterable, chunksize, ordered):
        self._check_open()
        if chunksize < 1:
            raise ValueError('chunksize must be at least 1, not {0}'.format(chunksize))
        it = _OutcomeIterator(self, ordered)
        items, batches = self._batches(iterable, chunksize)
        for start, chunk in batches:
            self._outbox.put((it._job, start, func, chunk, False))
        it._set_total(len(items))
        return it

    def imap(self, func, iterable, chunksize=1):
        """A lazy map(): an iterator over the results in order."""
        return self._imap(func, iterable, chunksize, True)

    def imap_unordered(self, func, iterable, chunksize=1):
        """Like imap(), with the results in the order they finish."""
        return self._imap(func, iterable, chunksize, False)

    # -- ending ------------------------------------------------------------------------

    def close(self):
        """No more work: the workers end once the queued work is done."""
        if self._state == _OPEN:
            self._state = _CLOSED
            self._outbox.put(None)

    def terminate(self):
        """Stops the workers at once; outstanding work is dropped."""
        if self._state == _STOPPED:
            return
        was_open = self._state == _OPEN
        self._state = _STOPPED
        if was_open:
            self._outbox.put(None)
        with self._workers_lock:
            workers = list(self._workers)
        for w in workers:
            w.terminate()
        for w in workers:
            w.join()
        self._results._put_stop_marker()
        self._collector.join()

    def join(self):
        """Waits for the workers to end; close() or terminate() first."""
        if self._state == _OPEN:
            raise ValueError('close() or terminate() the pool before join()')
        self._dispatcher.join()
        while True:
            with self._workers_lock:
                workers = list(self._workers)
            for w in workers:
                w.join()
            with self._workers_lock:
                if all(w.exitcode is not None for w in self._workers):
                    break
        if self._collector.is_alive():
            self._results.put(None)
            self._collector.join()

    def __enter__(self):
        self._check_open()
        return self

    def __exit__(self, *exc):
        self.terminate()

    def __repr__(self):
        return '<%s.%s state=%s pool_size=%d>' % (
            type(self).__module__, type(self).__qualname__, self._state, len(self._workers))


def _call_with_keywords(func, args, kwds):
    return func(*args, **kwds)


# --- a pool of threads ---------------------------------------------------


class _ThreadQueue:
    """The queue between a ThreadPool and its worker threads: objects pass
    as they are, without pickling.  Only the pool's collector thread calls
    _poll_for(), which keeps the item it saw for the next get()."""

    _EMPTY = object()

    def __init__(self):
        self._items = _stdqueue.SimpleQueue()
        self._seen = self._EMPTY

    def put(self, obj):
        self._items.put(obj)

    def get(self):
        item = self._seen
        if item is not self._EMPTY:
            self._seen = self._EMPTY
            return item
        return self._items.get()

    def _poll_for(self, timeout):
        if self._seen is self._EMPTY:
            try:
                self._seen = self._items.get(timeout=timeout)
            except _stdqueue.Empty:
                return False
        return True

    def _put_stop_marker(self):
        self._items.put(None)


class _WorkerThread(threading.Thread):
    """A pool worker run as a thread; exitcode is 0 once it has ended."""

    def __init__(self, target, args, daemon=True):
        super().__init__(target=target, args=args, daemon=True)

    @property
    def exitcode(self):
        if self.ident is None or self.is_alive():
            return None
        return 0

    def terminate(self):
        pass      # threads cannot be stopped; the pool sends stop markers


class ThreadPool(Pool):
    """A Pool whose workers are threads of this process; nothing it passes
    to them is pickled."""

    def __init__(self, processes=None, initializer=None, initargs=()):
        super().__init__(processes, initializer, initargs)

    def _name_worker(self, w):
        pass        # worker threads keep their thread names

    def _workers_and_queues(self, context):
        return _WorkerThread, _ThreadQueue(), _ThreadQueue()

    def terminate(self):
        if self._state != _STOPPED:
            # Threads cannot be killed: each worker takes a stop marker
            # once it is free.
            with self._workers_lock:
                count = len(self._workers)
            for _ in range(count):
                self._tasks.put(None)
        super().terminate()
