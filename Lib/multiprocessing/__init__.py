"""Processes, with the tools threads have: locks, queues, pipes and pools.

Processes start by fork() (the default here), by spawning a fresh
interpreter, or by asking a fork server; see get_context().
"""

from multiprocessing.context import (
    ProcessError, BufferTooShort, TimeoutError, AuthenticationError,
    get_context, get_start_method, set_start_method, get_all_start_methods,
    _default,
)
from multiprocessing.process import (
    Process, current_process, active_children, parent_process,
)

__all__ = [
    'Array', 'AuthenticationError', 'Barrier', 'BoundedSemaphore', 'BufferTooShort',
    'Condition', 'Event', 'JoinableQueue', 'Lock', 'Manager', 'Pipe', 'Pool',
    'Process', 'ProcessError', 'Queue', 'RLock', 'RawArray', 'RawValue',
    'Semaphore', 'SimpleQueue', 'TimeoutError', 'Value', 'active_children',
    'allow_connection_pickling', 'cpu_count', 'current_process', 'freeze_support',
    'get_all_start_methods', 'get_context', 'get_start_method', 'parent_process',
    'set_executable', 'set_forkserver_preload', 'set_start_method',
]

# The functions below follow the start method chosen when they are called.
cpu_count = _default.cpu_count
Lock = _default.Lock
RLock = _default.RLock
Condition = _default.Condition
Semaphore = _default.Semaphore
BoundedSemaphore = _default.BoundedSemaphore
Event = _default.Event
Barrier = _default.Barrier
Pipe = _default.Pipe
Queue = _default.Queue
JoinableQueue = _default.JoinableQueue
SimpleQueue = _default.SimpleQueue
Pool = _default.Pool
RawValue = _default.RawValue
RawArray = _default.RawArray
Value = _default.Value
Array = _default.Array
Manager = _default.Manager
set_executable = _default.set_executable
set_forkserver_preload = _default.set_forkserver_preload
allow_connection_pickling = _default.allow_connection_pickling
freeze_support = _default.freeze_support
