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
# Field help, in the order the tuple sorts by: time first, then priority,
# then the entry counter; the call itself comes last and is never compared.
for _field, _help in (
        ("time", "When the event is due, on the scheduler's time function's scale."),
        ("priority", "Orders events due at the same time; lower runs first."),
        ("sequence", "Entry counter of the scheduler; orders otherwise equal events."),
        ("action", "The callable run when the event comes due."),
        ("argument", "Positional arguments passed to the action."),
        ("kwargs", "Keyword arguments passed to the action.")):
    getattr(Event, _field).__doc__ = _help
del _field, _help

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

    def _due_or_wait(self):
        # Under the lock, look at the head of the queue: pop and return it if
        # it is due, else return how long until it is. (None, None) means
        # the queue is empty. The action itself runs outside the lock, so
        # it may enter or cancel events.
        with self._lock:
            if not self._queue:
                return None, None
            head = self._queue[0]
            now = self.timefunc()
            if head.time > now:
                return None, head.time - now
            return heapq.heappop(self._queue), None

    def run(self, blocking=True):
        """Run the scheduled events, waiting with the delay function for
        each to come due, until the queue is empty.

        With blocking false, run only the events that are due now and
        return the time left until the next one (None when none is left).
        An exception raised by an action propagates; the events still in
        the queue stay there and a later run() carries on with them."""
        while True:
            event, wait = self._due_or_wait()
            if event is not None:
                event.action(*event.argument, **event.kwargs)
                # A zero delay after every event lets other threads in.
                self.delayfunc(0)
            elif wait is None or not blocking:
                return wait
            else:
                self.delayfunc(wait)

    @property
    def queue(self):
        """The upcoming events, as a list of Event in the order they will
        be run."""
        with self._lock:
            return sorted(self._queue)
