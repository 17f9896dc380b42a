"""Waiting for I/O readiness on many file objects at once.

The selector classes here sit over the native `select` module: each keeps
its own table of registered file objects (a dict from descriptor to
SelectorKey) and mirrors it into the operating system's interface
(`select.select`, a `select.poll` object or a `select.epoll` object).
DefaultSelector is the most capable of them the platform offers.
"""

from abc import ABCMeta, abstractmethod
from collections import namedtuple
from collections.abc import Mapping
import math
import select

__all__ = [
    'EVENT_READ', 'EVENT_WRITE', 'SelectorKey', 'BaseSelector',
    'SelectSelector', 'DefaultSelector',
]

EVENT_READ = 1
EVENT_WRITE = 2
_ALL_EVENTS = EVENT_READ | EVENT_WRITE


SelectorKey = namedtuple('SelectorKey', ['fileobj', 'fd', 'events', 'data'])
SelectorKey.__doc__ = """A registration: the file object, its descriptor,
the events waited for (EVENT_READ and/or EVENT_WRITE) and the caller's data."""


def _descriptor_of(fileobj):
    """The non-negative descriptor behind an int or an object with fileno()."""
    if isinstance(fileobj, int):
        fd = fileobj
    else:
        try:
            fd = int(fileobj.fileno())
        except (AttributeError, TypeError, ValueError):
            raise ValueError(f"Invalid file object: {fileobj!r}") from None
    if fd < 0:
        raise ValueError(f"Invalid file descriptor: {fd}")
    return fd


class BaseSelector(metaclass=ABCMeta):
    """The interface every selector offers.

    Subclasses provide register, unregister, select and get_map; modify,
    get_key, close and the context manager are built on those.
    """

    @abstractmethod
    def register(self, fileobj, events, data=None):
        """Start watching fileobj for events; return its new SelectorKey."""
        raise NotImplementedError

    @abstractmethod
    def unregister(self, fileobj):
        """Stop watching fileobj; return the SelectorKey it had."""
        raise NotImplementedError

    def modify(self, fileobj, events, data=None):
        """Change the events or data of a registered file object."""
        self.unregister(fileobj)
        return self.register(fileobj, events, data)

    @abstractmethod
    def select(self, timeout=None):
        """Wait until some registered file object is ready.

        Returns a list of (key, events) pairs, events being the ready subset
        of what the key waits for. timeout None waits without limit, a value
        of zero or less only polls.
        """
        raise NotImplementedError

    def close(self):
        """Release the selector's resources."""

    def get_key(self, fileobj):
        """The SelectorKey of a registered file object (KeyError if none)."""
        table = self.get_map()
        if table is None:
            raise RuntimeError("the selector is closed")
        try:
            return table[fileobj]
        except KeyError:
            raise KeyError(f"{fileobj!r} is not registered") from None

    @abstractmethod
    def get_map(self):
        """A read-only mapping from file objects to their SelectorKeys."""
        raise NotImplementedError

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()


class _RegistrationView(Mapping):
    """Live read-only view of a selector's registrations.

    Lookups accept a descriptor or a file object; iteration yields the
    registered file objects.
    """

    __slots__ = ('_owner',)

    def __init__(self, owner):
        self._owner = owner

    def __len__(self):
        return len(self._owner._by_fd)

    def __iter__(self):
        for key in list(self._owner._by_fd.values()):
            yield key.fileobj

    def __getitem__(self, fileobj):
        fd = self._owner._find_fd(fileobj)
        try:
            return self._owner._by_fd[fd]
        except KeyError:
            raise KeyError(f"{fileobj!r} is not registered") from None

    def __contains__(self, fileobj):
        try:
            fd = self._owner._find_fd(fileobj)
        except KeyError:
            return False
        return fd in self._owner._by_fd


class _TableSelector(BaseSelector):
    """Keeps the registrations; subclasses tell the system about them.

    A subclass implements _watch(fd, events), _rewatch(fd, events) and
    _unwatch(fd), plus select().
    """

    def __init__(self):
        self._by_fd = {}
        self._view = _RegistrationView(self)
        self._closed = False

    def _find_fd(self, fileobj):
        # A file object that can no longer say its descriptor (closed, say)
        # is still found by identity among the registrations.
        try:
            return _descriptor_of(fileobj)
        except ValueError:
            for key in self._by_fd.values():
                if key.fileobj is fileobj:
                    return key.fd
            raise KeyError(f"{fileobj!r} is not registered") from None

    def _check_open(self):
        if self._closed:
            raise RuntimeError("the selector is closed")

    @staticmethod
    def _check_events(events):
        if not isinstance(events, int) or not events or events & ~_ALL_EVENTS:
            raise ValueError(f"Invalid events: {events!r}")

    def register(self, fileobj, events, data=None):
        self._check_open()
        self._check_events(events)
        fd = _descriptor_of(fileobj)
        if fd in self._by_fd:
            raise KeyError(f"{fileobj!r} (descriptor {fd}) is already registered")
        key = SelectorKey(fileobj, fd, events, data)
        self._watch(fd, events)
        self._by_fd[fd] = key
        return key

    def unregister(self, fileobj):
        self._check_open()
        fd = self._find_fd(fileobj)
        try:
            key = self._by_fd.pop(fd)
        except KeyError:
            raise KeyError(f"{fileobj!r} is not registered") from None
        try:
            self._unwatch(fd)
        except OSError:
            # The descriptor was closed before it was unregistered: the
            # system already forgot it.
            pass
        return key

    def modify(self, fileobj, events, data=None):
        self._check_open()
        fd = self._find_fd(fileobj)
        try:
            old = self._by_fd[fd]
        except KeyError:
            raise KeyError(f"{fileobj!r} is not registered") from None
        if events != old.events:
            self._check_events(events)
            self._rewatch(fd, events)
        elif data is old.data:
            return old
        key = old._replace(events=events, data=data)
        self._by_fd[fd] = key
        return key

    def get_map(self):
        return None if self._closed else self._view

    def close(self):
        self._closed = True
        self._by_fd.clear()

    def _ready(self, fd, events):
        # Pair a reported descriptor with its key, keeping only the events
        # the key asked for; None when nothing relevant is left.
        key = self._by_fd.get(fd)
        if key is None:
            return None
        events &= key.events
        return (key, events) if events else None


class SelectSelector(_TableSelector):
    """Selector over select.select()."""

    def __init__(self):
        super().__init__()
        self._readers = set()
        self._writers = set()

    def _watch(self, fd, events):
        if events & EVENT_READ:
            self._readers.add(fd)
        if events & EVENT_WRITE:
            self._writers.add(fd)

    def _unwatch(self, fd):
        self._readers.discard(fd)
        self._writers.discard(fd)

    def _rewatch(self, fd, events):
        self._unwatch(fd)
        self._watch(fd, events)

    def select(self, timeout=None):
        self._check_open()
        if timeout is not None and timeout < 0:
            timeout = 0
        readable, writable, _ = select.select(
            list(self._readers), list(self._writers), [], timeout)
        flags = {}
        for fd in readable:
            flags[fd] = EVENT_READ
        for fd in writable:
            flags[fd] = flags.get(fd, 0) | EVENT_WRITE
        found = []
        for fd, events in flags.items():
            pair = self._ready(fd, events)
            if pair is not None:
                found.append(pair)
        return found

    def close(self):
        super().close()
        self._readers.clear()
        self._writers.clear()


if hasattr(select, 'poll'):
    class PollSelector(_TableSelector):
        """Selector over a select.poll object."""

        def __init__(self):
            super().__init__()
            self._poller = select.poll()

        @staticmethod
        def _mask(events):
            mask = 0
            if events & EVENT_READ:
                mask |= select.POLLIN
            if events & EVENT_WRITE:
                mask |= select.POLLOUT
            return mask

        def _watch(self, fd, events):
            self._poller.register(fd, self._mask(events))

        def _rewatch(self, fd, events):
            self._poller.modify(fd, self._mask(events))

        def _unwatch(self, fd):
            self._poller.unregister(fd)

        def select(self, timeout=None):
            self._check_open()
            # poll() counts milliseconds; round up so a short timeout does
            # not turn into a busy loop of zero-length waits.
            if timeout is None:
                wait = None
            elif timeout <= 0:
                wait = 0
            else:
                wait = math.ceil(timeout * 1000)
            # Anything reported beyond "writable" (errors and hang-ups too)
            # wakes a reader; anything beyond "readable" wakes a writer.
            found = []
            for fd, revents in self._poller.poll(wait):
                events = 0
                if revents & ~select.POLLOUT:
                    events |= EVENT_READ
                if revents & ~select.POLLIN:
                    events |= EVENT_WRITE
                pair = self._ready(fd, events)
                if pair is not None:
                    found.append(pair)
            return found

    __all__.append('PollSelector')


if hasattr(select, 'epoll'):
    class EpollSelector(_TableSelector):
        """Selector over a select.epoll object; fileno() is its descriptor."""

        def __init__(self):
            super().__init__()
            self._selector = select.epoll()

        def fileno(self):
            return self._selector.fileno()

        @staticmethod
        def _mask(events):
            mask = 0
            if events & EVENT_READ:
                mask |= select.EPOLLIN
            if events & EVENT_WRITE:
                mask |= select.EPOLLOUT
            return mask

        def _watch(self, fd, events):
            self._selector.register(fd, self._mask(events))

        def _rewatch(self, fd, events):
            self._selector.modify(fd, self._mask(events))

        def _unwatch(self, fd):
            self._selector.unregister(fd)

        def select(self, timeout=None):
            self._check_open()
            if timeout is None:
                wait = -1
            elif timeout <= 0:
                wait = 0
            else:
                # Whole milliseconds, rounded up, as epoll_wait counts them.
                wait = math.ceil(timeout * 1000) / 1000
            # At least one slot, so an empty selector still sleeps.
            room = max(len(self._by_fd), 1)
            found = []
            for fd, revents in self._selector.poll(wait, room):
                events = 0
                if revents & ~select.EPOLLOUT:
                    events |= EVENT_READ
                if revents & ~select.EPOLLIN:
                    events |= EVENT_WRITE
                pair = self._ready(fd, events)
                if pair is not None:
                    found.append(pair)
            return found

        def close(self):
            self._selector.close()
            super().close()

    __all__.append('EpollSelector')


if 'EpollSelector' in globals():
    DefaultSelector = EpollSelector
elif 'PollSelector' in globals():
    DefaultSelector = PollSelector
else:
    DefaultSelector = SelectSelector
