"""Processes, with the tools threads have: locks, queues, pipes and pools.

Processes are started with fork(), the one start method available.
"""

from multiprocessing.context import (
    ProcessError, BufferTooShort, TimeoutError, AuthenticationError,
    get_context, get_start_method, set_start_method, get_all_start_methods,
)
from multiprocessing.process import (
    Process, current_process, active_children, parent_process,
)

__all__ = [
    'AuthenticationError', 'BoundedSemaphore', 'BufferTooShort',
    'Condition', 'Event', 'JoinableQueue', 'Lock', 'Pipe', 'Pool', 'Process',
    'ProcessError', 'Queue', 'RLock', 'Semaphore', 'SimpleQueue', 'TimeoutError',
    'active_children', 'cpu_count', 'current_process', 'get_all_start_methods',
    'get_context', 'get_start_method', 'parent_process', 'set_start_method',
]

_ctx = get_context()
cpu_count = _ctx.cpu_count
Lock = _ctx.Lock
RLock = _ctx.RLock
Condition = _ctx.Condition
Semaphore = _ctx.Semaphore
BoundedSemaphore = _ctx.BoundedSemaphore
Event = _ctx.Event
Pipe = _ctx.Pipe
Queue = _ctx.Queue
JoinableQueue = _ctx.JoinableQueue
SimpleQueue = _ctx.SimpleQueue
Pool = _ctx.Pool


def freeze_support():
    """Does nothing: there are no frozen executables to support."""
