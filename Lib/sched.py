"""An event scheduler: events are entered with a time and a priority and
run in time order (then priority order, then the order they were entered).

The scheduler does not know what time is; it asks a time function for the
current time and a delay function to let time pass, so it can run on real
time (the defaults, time.monotonic and time.sleep) or on a simulated clock.
"""

import heapq
import threading
import time
from collections import namedtuple

__all__ = ["scheduler"]

Event = namedtuple("Event", "time, priority, sequence, action, argument, kwargs")
Event.__doc__ = """A scheduled event, as returned by enter() and enterabs()."""
Event.time.__doc__ = """Numeric type compatible with the return value of the
timefunc function passed to the constructor."""
Event.priority.__doc__ = """Events scheduled for the same time will be executed
in the order of their priority."""
Event.sequence.__doc__ = """A continually increasing sequence number that
separates events if time and priority are equal."""
Event.action.__doc__ = """Executing the event means executing
action(*argument, **kwargs)"""
Event.argument.__doc__ = """argument is a sequence holding the positional
arguments for the action."""
Event.kwargs.__doc__ = """kwargs is a dictionary holding the keyword
arguments for the action."""

# Marks an omitted kwargs argument, so that each event gets its own dict.
_no_kwargs = object()


class scheduler:
    """A scheduler of events over the given time and delay functions."""

    def __init__(self, timefunc=time.monotonic, delayfunc=time.sleep):
        # A heap of Event tuples; the sequence number makes every tuple
        # distinct, so the action and its arguments are never compared.
        self._queue = []
        self._lock = threading.RLock()
        self._sequence = 0
        self.timefunc = timefunc
        self.delayfunc = delayfunc

    def enterabs(self, time, priority, action, argument=(), kwargs=_no_kwargs):
        """Schedule action(*argument, **kwargs) at the absolute time given,
        with the priority given (lower numbers first). Returns the event,
        which can be passed to cancel()."""
        if kwargs is _no_kwargs:
            kwargs = {}
        with self._lock:
            event = Event(time, priority, self._sequence, action, argument, kwargs)
            self._sequence += 1
            heapq.heappush(self._queue, event)
        return event

    def enter(self, delay, priority, action, argument=(), kwargs=_no_kwargs):
        """Schedule an event delay time units from now; otherwise as
        enterabs()."""
        return self.enterabs(self.timefunc() + delay, priority, action, argument, kwargs)

    def cancel(self, event):
        """Remove the event from the queue. Raises ValueError when the event
        is not in the queue."""
        with self._lock:
            self._queue.remove(event)
            heapq.heapify(self._queue)

    def empty(self):
        """Return True if the event queue is empty."""
        with self._lock:
            return not self._queue

    def run(self, blocking=True):
        """Run the scheduled events, waiting with the delay function for
        each to come due, until the queue is empty.

        With blocking false, run only the events that are due now and
        return the time left until the next one (None when none is left).
        An exception raised by an action propagates; the events still in
        the queue stay there and a later run() carries on with them."""
        lock = self._lock
        queue = self._queue
        delayfunc = self.delayfunc
        timefunc = self.timefunc
        pop = heapq.heappop
        while True:
            with lock:
                if not queue:
                    return None
                event = queue[0]
                now = timefunc()
                if event.time > now:
                    wait = True
                else:
                    wait = False
                    pop(queue)
            if wait:
                if not blocking:
                    return event.time - now
                delayfunc(event.time - now)
            else:
                event.action(*event.argument, **event.kwargs)
                # Give other threads a chance to run between events.
                delayfunc(0)

    @property
    def queue(self):
        """The upcoming events, as a list of Event in the order they will
        be run."""
        with self._lock:
            return sorted(self._queue)
