"""An executor whose worker threads each run calls in their own interpreter.

Every worker owns a sub-interpreter made when the worker starts and closed
when it ends, so the calls of different workers share no objects and run
truly apart.  What is submitted travels into that interpreter: the callable
must be a stateless function (or something that can be sent by value) and
the arguments shareable values; the result comes back the same way.
"""

from concurrent import interpreters as _interps
from concurrent.futures import thread as _thread

__all__ = ['InterpreterPoolExecutor', 'BrokenInterpreterPool', 'ExecutionFailed']

# An uncaught exception in a worker's interpreter: raised by the future of
# the call, or the reason a failed initializer broke the pool.
ExecutionFailed = _interps.ExecutionFailed


class BrokenInterpreterPool(_thread.BrokenThreadPool):
    """A worker's initializer failed: the pool runs nothing more."""


class _InInterpreterRunner:
    """Runs a pool worker's calls in a sub-interpreter owned by that worker."""

    __slots__ = ('_initializer', '_initargs', '_interp')

    def __init__(self, initializer, initargs):
        self._initializer = initializer
        self._initargs = initargs
        self._interp = None

    def start(self):
        self._interp = _interps.create()
        if self._initializer is not None:
            self._interp.call(self._initializer, *self._initargs)

    def call(self, fn, args, kwargs):
        return self._interp.call(fn, *args, **kwargs)

    def stop(self):
        interp, self._interp = self._interp, None
        if interp is not None:
            try:
                interp.close()
            except _interps.InterpreterError:
                # Already gone (closed by some other handle): nothing to do.
                pass


class InterpreterPoolExecutor(_thread.ThreadPoolExecutor):
    """Runs submitted calls on up to max_workers threads, each of which has
    its own interpreter.

    The initializer, when given, is called with initargs once in each
    worker's interpreter before that worker takes any call; if it raises,
    the pool is broken and every pending and later call fails with
    BrokenInterpreterPool.
    """

    _runner_class = _InInterpreterRunner
    _broken_error = BrokenInterpreterPool
    _broken_message = ('An interpreter initializer failed, the interpreter '
                       'pool is not usable anymore')
