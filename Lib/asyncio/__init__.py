"""Asynchronous I/O: an event loop, coroutines run as tasks, and the
synchronisation, queue, stream and subprocess tools built on them."""

from .base_futures import isfuture
from .coroutines import iscoroutine, iscoroutinefunction
from .events import *
from .exceptions import *
from .futures import *
from .tasks import *
from .timeouts import *
from .taskgroups import *
from .threads import *
from .runners import *
from .locks import *
from .queues import *
from .streams import *
from .subprocess import *
from .protocols import *
from .transports import *
from ._eventloop import *

__all__ = (
    events.__all__ + exceptions.__all__ + futures.__all__ + tasks.__all__
    + timeouts.__all__ + taskgroups.__all__ + threads.__all__ + runners.__all__
    + locks.__all__ + queues.__all__ + streams.__all__ + subprocess.__all__
    + protocols.__all__ + transports.__all__ + _eventloop.__all__ + ('iscoroutine', 'isfuture')
)


def __getattr__(name):
    if name in ('AbstractEventLoopPolicy', 'DefaultEventLoopPolicy'):
        return events.__getattr__(name)
    raise AttributeError(f"module 'asyncio' has no attribute {name!r}")
