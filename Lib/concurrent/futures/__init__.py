"""Run callables asynchronously in pools of workers.

`Future` holds the outcome of one call; an `Executor` turns calls into
futures.  `ThreadPoolExecutor` runs them on a pool of threads,
`InterpreterPoolExecutor` on threads that each own a sub-interpreter,
`ProcessPoolExecutor` on a pool of forked processes.
"""

from concurrent.futures._core import (
    FIRST_COMPLETED, FIRST_EXCEPTION, ALL_COMPLETED,
    CancelledError, TimeoutError, InvalidStateError, BrokenExecutor,
    Future, Executor, wait, as_completed,
)

__all__ = [
    'FIRST_COMPLETED', 'FIRST_EXCEPTION', 'ALL_COMPLETED',
    'CancelledError', 'TimeoutError', 'InvalidStateError', 'BrokenExecutor',
    'Future', 'Executor', 'wait', 'as_completed',
    'ThreadPoolExecutor', 'InterpreterPoolExecutor', 'ProcessPoolExecutor',
]

# Executors living in their own submodules are loaded on first use.  A new
# pool kind adds one line here (module name under concurrent.futures).
_LAZY_EXECUTORS = {
    'ThreadPoolExecutor': 'thread',
    'InterpreterPoolExecutor': 'interpreter',
    'ProcessPoolExecutor': 'process',
}


def __getattr__(name):
    where = _LAZY_EXECUTORS.get(name)
    if where is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    import importlib
    value = getattr(importlib.import_module('concurrent.futures.' + where), name)
    globals()[name] = value
    return value


def __dir__():
    return sorted(set(globals()) | set(_LAZY_EXECUTORS))
