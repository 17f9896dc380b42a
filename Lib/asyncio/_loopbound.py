"""Binding synchronisation objects to the event loop that first waits on them."""

# Locks, conditions, semaphores, barriers and queues are made without a
# loop.  The first time one of them has to wait, it records the running loop
# in its instance dict; dict.setdefault keeps that atomic, so two threads
# racing to bind the same object agree on one loop and the loser is refused.

from . import events


class _BindsToLoop:
    """Mixin: _loop_in_use() returns the loop the object belongs to."""

    def _loop_in_use(self):
        running = events.get_running_loop()
        bound = self.__dict__.setdefault('_bound_loop', running)
        if bound is not running:
            raise RuntimeError(f'{self!r} is bound to a different event loop')
        return running
