"""An executor whose worker threads each run calls in their own interpreter.

Every worker owns a sub-interpreter made when the worker starts and closed
when it ends, so the calls of different workers share no objects and run
truly apart.  What is submitted travels into that interpreter: the callable
must be a stateless function (or something that can be sent by value) and
the arguments shareable values; the result comes back the same way.
"""

import contextlib

from concurrent import interpreters as _interps
from concurrent.futures import thread as _thread

__all__ = ['InterpreterPoolExecutor', 'BrokenInterpreterPool', 'ExecutionFailed']

# An uncaught exception in a worker's interpreter: raised by the future of
# the call, or the reason a failed initializer broke the pool.
ExecutionFailed = _interps.ExecutionFailed


class BrokenInterpreterPool(_thread.BrokenThreadPool):
    """A worker's initializer failed: the pool runs nothing more."""


@contextlib.contextmanager
def _in_own_interpreter(initializer, initargs):
    """Calls run in a sub-interpreter made for this worker (the initializer
    first, in the same interpreter); it is closed when the worker ends."""
    interp = _interps.create()
    try:
        if initializer is not None:
            interp.call(initializer, *initargs)
        yield lambda fn, args, kwargs: interp.call(fn, *args, **kwargs)
    finally:
        try:
            interp.close()
        except _interps.InterpreterError:
            # Already gone (closed through some other handle).
            pass


class InterpreterPoolExecutor(_thread.ThreadPoolExecutor):
    """Runs submitted calls on up to max_workers threads, each of which has
    its own interpreter.

    The initializer, when given, is called with initargs once in each
    worker's interpreter before that worker takes any call; if it raises,
    the pool is broken and every pending and later call fails with
    BrokenInterpreterPool.
    """

    _call_site = staticmethod(_in_own_interpreter)
    _broken_error = BrokenInterpreterPool
    _broken_message = ('An interpreter initializer failed, the interpreter '
                       'pool is not usable anymore')
