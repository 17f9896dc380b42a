"""ThreadPoolExecutor: runs submitted calls on a pool of threads."""

# How this module is built
# ------------------------
# The executor object is a thin front; the pool itself is a _Crew: a backlog
# (deque of _Job), the worker threads, and one condition they sleep on.  The
# workers refer to the crew only, never to the executor, so an executor that
# is dropped without shutdown() can be noticed (weakref.finalize) and its
# crew told to finish.
#
# A crew's life:
#   open     -- submit() appends a job and wakes an idle worker, or starts a
#               new one while fewer than the limit exist;
#   closing  -- `refusal` holds the RuntimeError text submit() now raises;
#               workers empty the backlog, then end;
#   broken   -- a worker's start-up (the initializer) failed: `broken` holds
#               the message, the backlog fails with it, the workers end.
#
# `idle` counts the workers asleep on the condition that no submit() has
# claimed yet: a submit() that finds one claims it (idle -= 1) and wakes a
# sleeper, so it starts no thread while one is free.
#
# Where a worker runs its calls is a context manager the executor class
# names in `_call_site`: entered once per worker with the initializer, it
# yields the function that runs one call and, on leaving, frees what the
# worker held.  InterpreterPoolExecutor names one that gives each worker a
# sub-interpreter.
# `_broken_error` and `_broken_message` name what a failed start-up raises.
#
# At interpreter exit (threading's exit hooks run before non-daemon threads
# are joined) every crew still open is closed, so its workers finish the
# backlog and end, and later submits are refused.

import collections
import contextlib
import functools
import os
import threading
import weakref

from concurrent.futures import _core

__all__ = ['ThreadPoolExecutor', 'BrokenThreadPool']

_AFTER_SHUTDOWN = 'cannot schedule new futures after shutdown'
_AFTER_EXIT = 'cannot schedule new futures after interpreter shutdown'


class BrokenThreadPool(_core.BrokenExecutor):
    """A worker's initializer failed: the pool runs nothing more."""


_Job = collections.namedtuple('_Job', 'future fn args kwargs')


def _call_directly(fn, args, kwargs):
    return fn(*args, **kwargs)


@contextlib.contextmanager
def _on_worker_thread(initializer, initargs):
    """Calls run on the worker thread itself, after the initializer."""
    if initializer is not None:
        initializer(*initargs)
    yield _call_directly


class _Crew:
    """The worker threads of one executor and the work waiting for them."""

    # Crews that have threads and are not closed, for the exit hook.
    _open = set()
    _open_lock = threading.Lock()
    _hook_installed = False
    _exit_begun = False

    def __init__(self, limit, name_prefix, open_site, broken_error, broken_message):
        self.limit = limit
        self.name_prefix = name_prefix
        self.open_site = open_site
        self.broken_error = broken_error
        self.broken_message = broken_message
        self.cond = threading.Condition(threading.Lock())
        self.backlog = collections.deque()
        self.threads = []
        self.idle = 0
        self.refusal = None
        self.broken = None

    # -- the submitting side (any thread) ------------------------------------

    def add(self, fn, args, kwargs):
        with self.cond:
            if self.broken is not None:
                raise self.broken_error(self.broken)
            if self.refusal is not None:
                raise RuntimeError(self.refusal)
            if self.idle:
                self.idle -= 1
                self.cond.notify()
            elif len(self.threads) < self.limit:
                self._start_worker()
            fut = _core.Future()
            self.backlog.append(_Job(fut, fn, args, kwargs))
            return fut

    def _start_worker(self):
        # With the condition held.  The first worker enlists the crew with
        # the exit hook; once exit has begun the crew refuses work instead.
        if not self.threads:
            self._enlist()
        worker = threading.Thread(target=self._serve,
                                  name=f'{self.name_prefix}_{len(self.threads)}')
        worker.start()
        self.threads.append(worker)

    def _enlist(self):
        with _Crew._open_lock:
            if _Crew._exit_begun:
                self.refusal = _AFTER_EXIT
                raise RuntimeError(_AFTER_EXIT)
            if not _Crew._hook_installed:
                threading._register_atexit(_Crew._close_all_at_exit)
                _Crew._hook_installed = True
            _Crew._open.add(self)

    def close(self, refusal, cancel_backlog=False):
        """Refuse new work; the workers end once the backlog is empty (at
        once when cancel_backlog cancels it)."""
        with self.cond:
            if self.refusal is None:
                self.refusal = refusal
            dropped = []
            if cancel_backlog:
                dropped.extend(self.backlog)
                self.backlog.clear()
            self.cond.notify_all()
        with _Crew._open_lock:
            _Crew._open.discard(self)
        for job in dropped:
            job.future.cancel()

    def join(self):
        for worker in list(self.threads):
            worker.join()

    @classmethod
    def _close_all_at_exit(cls):
        with cls._open_lock:
            cls._exit_begun = True
            crews = list(cls._open)
        for crew in crews:
            crew.close(_AFTER_EXIT)
        for crew in crews:
            crew.join()

    @classmethod
    def _forget_after_fork(cls):
        # The child of a fork has none of the parent's workers, and a lock
        # another thread held at the fork would stay held: start afresh.
        cls._open = set()
        cls._open_lock = threading.Lock()

    # -- the worker side ----------------------------------------------------------

    def _serve(self):
        with contextlib.ExitStack() as held:
            try:
                call = held.enter_context(self.open_site())
            except BaseException:
                _core._package_logger().critical('Exception in initializer:', exc_info=True)
                self._break()
                return
            try:
                while self._take_and_run(call):
                    pass
            except BaseException:
                _core._package_logger().critical('Exception in worker', exc_info=True)

    def _take_and_run(self, call):
        # One job through call; False once there is none to wait for.  The
        # job goes with this frame, so an idle worker holds no arguments.
        job = self._next_job()
        if job is None:
            return False
        self._run(call, job)
        return True

    def _next_job(self):
        # The next job, or None once the crew is broken, or closed with an
        # empty backlog.
        with self.cond:
            while True:
                if self.broken is not None:
                    return None
                if self.backlog:
                    return self.backlog.popleft()
                if self.refusal is not None:
                    return None
                self.idle += 1
                self.cond.wait()

    @staticmethod
    def _run(call, job):
        fut = job.future
        if not fut.set_running_or_notify_cancel():
            return
        try:
            value = call(job.fn, job.args, job.kwargs)
        except BaseException as exc:
            fut.set_exception(exc)
        else:
            fut.set_result(value)

    def _break(self):
        # A worker could not start: no call runs any more, and every job
        # still waiting fails with the broken-pool error.
        with self.cond:
            if self.broken is None:
                self.broken = self.broken_message
            dropped = list(self.backlog)
            self.backlog.clear()
            self.cond.notify_all()
        for job in dropped:
            if job.future.set_running_or_notify_cancel():
                job.future.set_exception(self.broken_error(self.broken))


# Numbers the executors that get the default thread name prefix.
_serials = iter(range(1 << 62))
_serials_lock = threading.Lock()


def _next_serial():
    with _serials_lock:
        return next(_serials)


def _after_fork_in_child():
    global _serials_lock
    _serials_lock = threading.Lock()
    _Crew._forget_after_fork()


if hasattr(os, 'register_at_fork'):
    os.register_at_fork(after_in_child=_after_fork_in_child)


class ThreadPoolExecutor(_core.Executor):
    """Runs submitted calls on up to max_workers threads.

    The threads are started as calls arrive, an idle one being reused
    first; they are named thread_name_prefix + '_N'.  initializer, when
    given, is called with initargs at the start of each thread; if it
    raises, the pool is broken and every pending and later call fails with
    BrokenThreadPool.
    """

    _call_site = staticmethod(_on_worker_thread)
    _broken_error = BrokenThreadPool
    _broken_message = ('A thread initializer failed, the thread pool '
                       'is not usable anymore')

    def __init__(self, max_workers=None, thread_name_prefix='',
                 initializer=None, initargs=()):
        if max_workers is None:
            # Room for calls that mostly wait on I/O, within a fixed cap.
            max_workers = min(32, (os.process_cpu_count() or 1) + 4)
        elif max_workers <= 0:
            raise ValueError('max_workers must be greater than 0')
        if initializer is not None and not callable(initializer):
            raise TypeError('initializer must be a callable')
        self._max_workers = max_workers
        prefix = thread_name_prefix or f'{type(self).__name__}-{_next_serial()}'
        open_site = functools.partial(self._call_site, initializer, tuple(initargs))
        self._crew = crew = _Crew(max_workers, prefix, open_site,
                                  self._broken_error, self._broken_message)
        # Dropping the executor without shutdown() lets its workers end.
        self._release = weakref.finalize(self, crew.close, _AFTER_SHUTDOWN)

    def submit(self, fn, /, *args, **kwargs):
        """Queue fn(*args, **kwargs) for a worker thread; return its Future."""
        return self._crew.add(fn, args, kwargs)

    def shutdown(self, wait=True, *, cancel_futures=False):
        """Refuse further calls; cancel_futures cancels those not started.
        With wait, return once every worker thread has ended."""
        crew = self._crew
        crew.close(_AFTER_SHUTDOWN, cancel_futures)
        self._release.detach()
        if wait:
            crew.join()
