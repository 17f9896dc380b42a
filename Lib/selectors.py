"""Selectors: high-level I/O multiplexing over the select module.

A selector watches registered file objects for readiness to read
(EVENT_READ) or to write (EVENT_WRITE).  DefaultSelector is the most
efficient implementation on this platform (epoll).
"""

from abc import ABCMeta, abstractmethod
from collections import namedtuple
from collections.abc import Mapping
import math
import select

__all__ = [
    "EVENT_READ", "EVENT_WRITE", "SelectorKey", "BaseSelector",
    "SelectSelector", "PollSelector", "EpollSelector", "DefaultSelector",
]

EVENT_READ = 1 << 0
EVENT_WRITE = 1 << 1

_VALID_EVENTS = EVENT_READ | EVENT_WRITE


def _fileobj_to_fd(fileobj):
    """The descriptor of fileobj: an int, or what its fileno() returns."""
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


SelectorKey = namedtuple("SelectorKey", ["fileobj", "fd", "events", "data"])
SelectorKey.__doc__ = """SelectorKey(fileobj, fd, events, data)

    Object used to associate a file object to its backing
    file descriptor, selected event mask, and attached data.
"""
SelectorKey.fileobj.__doc__ = "File object registered."
SelectorKey.fd.__doc__ = "Underlying file descriptor."
SelectorKey.events.__doc__ = "Events that must be waited for on this file object."
SelectorKey.data.__doc__ = "Optional opaque data associated to this file object."


class _SelectorMapping(Mapping):
    """A read-only view of a selector's registrations, keyed by file object."""

    def __init__(self, selector):
        self._selector = selector

    def __len__(self):
        return len(self._selector._fd_to_key)

    def __getitem__(self, fileobj):
        fd = self._selector._fileobj_lookup(fileobj)
        try:
            return self._selector._fd_to_key[fd]
        except KeyError:
            raise KeyError(f"{fileobj!r} is not registered") from None

    def get(self, fileobj, default=None):
        try:
            fd = self._selector._fileobj_lookup(fileobj)
        except ValueError:
            return default
        return self._selector._fd_to_key.get(fd, default)

    def __iter__(self):
        return iter(self._selector._fd_to_key)


class BaseSelector(metaclass=ABCMeta):
    """The selector interface.

    A selector registers file objects (or descriptors) with the events to
    wait for and an optional data object, and select() returns the ones
    that are ready.
    """

    @abstractmethod
    def register(self, fileobj, events, data=None):
        """Register a file object for the given events; return its SelectorKey.

        ValueError for an invalid event mask or file object, KeyError when
        the file object is already registered.
        """
        raise NotImplementedError

    @abstractmethod
    def unregister(self, fileobj):
        """Unregister a file object; return its SelectorKey.

        KeyError when the file object is not registered.
        """
        raise NotImplementedError

    def modify(self, fileobj, events, data=None):
        """Change the events or data of a registered file object; return the new key."""
        self.unregister(fileobj)
        return self.register(fileobj, events, data)

    @abstractmethod
    def select(self, timeout=None):
        """Wait until some registered file objects are ready or the timeout ends.

        timeout None waits without limit; zero or less polls without
        waiting.  Returns a list of (key, events) pairs, events being the
        ready subset of the key's events.
        """
        raise NotImplementedError

    def close(self):
        """Close the selector and free its resources."""
        pass

    def get_key(self, fileobj):
        """The SelectorKey of a registered file object (KeyError otherwise)."""
        mapping = self.get_map()
        if mapping is None:
            raise RuntimeError("Selector is closed")
        try:
            return mapping[fileobj]
        except KeyError:
            raise KeyError(f"{fileobj!r} is not registered") from None

    @abstractmethod
    def get_map(self):
        """A mapping of file objects to selector keys."""
        raise NotImplementedError

    def __enter__(self):
        return self

    def __exit__(self, *args):
        self.close()


class _BaseSelectorImpl(BaseSelector):
    """The registration table that the concrete selectors share."""

    def __init__(self):
        self._fd_to_key = {}
        self._map = _SelectorMapping(self)

    def _fileobj_lookup(self, fileobj):
        """The descriptor of fileobj; for an object that no longer has one
        (a closed file), the descriptor it was registered with."""
        try:
            return _fileobj_to_fd(fileobj)
        except ValueError:
            for key in self._fd_to_key.values():
                if key.fileobj is fileobj:
                    return key.fd
            raise

    def register(self, fileobj, events, data=None):
        if not events or events & ~_VALID_EVENTS:
            raise ValueError(f"Invalid events: {events!r}")
        key = SelectorKey(fileobj, self._fileobj_lookup(fileobj), events, data)
        if key.fd in self._fd_to_key:
            raise KeyError(f"{fileobj!r} (FD {key.fd}) is already registered")
        self._fd_to_key[key.fd] = key
        return key

    def unregister(self, fileobj):
        try:
            return self._fd_to_key.pop(self._fileobj_lookup(fileobj))
        except KeyError:
            raise KeyError(f"{fileobj!r} is not registered") from None

    def modify(self, fileobj, events, data=None):
        try:
            key = self._fd_to_key[self._fileobj_lookup(fileobj)]
        except KeyError:
            raise KeyError(f"{fileobj!r} is not registered") from None
        if events != key.events:
            self.unregister(fileobj)
            key = self.register(fileobj, events, data)
        elif data != key.data:
            key = key._replace(data=data)
            self._fd_to_key[key.fd] = key
        return key

    def close(self):
        self._fd_to_key.clear()
        self._map = None

    def get_map(self):
        return self._map

    def _key_from_fd(self, fd):
        return self._fd_to_key.get(fd)


class SelectSelector(_BaseSelectorImpl):
    """Selector over select.select()."""

    def __init__(self):
        super().__init__()
        self._readers = set()
        self._writers = set()

    def register(self, fileobj, events, data=None):
        key = super().register(fileobj, events, data)
        if events & EVENT_READ:
            self._readers.add(key.fd)
        if events & EVENT_WRITE:
            self._writers.add(key.fd)
        return key

    def unregister(self, fileobj):
        key = super().unregister(fileobj)
        self._readers.discard(key.fd)
        self._writers.discard(key.fd)
        return key

    def select(self, timeout=None):
        timeout = None if timeout is None else max(timeout, 0)
        try:
            r, w, _ = select.select(self._readers, self._writers, [], timeout)
        except InterruptedError:
            return []
        r = set(r)
        w = set(w)
        ready = []
        for fd in r | w:
            key = self._key_from_fd(fd)
            if key is None:
                continue
            events = (EVENT_READ if fd in r else 0) | (EVENT_WRITE if fd in w else 0)
            ready.append((key, events & key.events))
        return ready

    def close(self):
        self._readers.clear()
        self._writers.clear()
        super().close()


class _PollLikeSelector(_BaseSelectorImpl):
    """Selectors over an object with register/modify/unregister/poll."""

    _selector_cls = None
    _EVENT_READ = None
    _EVENT_WRITE = None

    def __init__(self):
        super().__init__()
        self._selector = self._selector_cls()

    def _mask(self, events):
        mask = 0
        if events & EVENT_READ:
            mask |= self._EVENT_READ
        if events & EVENT_WRITE:
            mask |= self._EVENT_WRITE
        return mask

    def register(self, fileobj, events, data=None):
        key = super().register(fileobj, events, data)
        try:
            self._selector.register(key.fd, self._mask(events))
        except BaseException:
            super().unregister(fileobj)
            raise
        return key

    def unregister(self, fileobj):
        key = super().unregister(fileobj)
        try:
            self._selector.unregister(key.fd)
        except OSError:
            # The descriptor may have been closed already.
            pass
        return key

    def modify(self, fileobj, events, data=None):
        try:
            key = self._fd_to_key[self._fileobj_lookup(fileobj)]
        except KeyError:
            raise KeyError(f"{fileobj!r} is not registered") from None
        if not events or events & ~_VALID_EVENTS:
            raise ValueError(f"Invalid events: {events!r}")
        if events != key.events:
            self._selector.modify(key.fd, self._mask(events))
        if events != key.events or data != key.data:
            key = key._replace(events=events, data=data)
            self._fd_to_key[key.fd] = key
        return key

    def _ready(self, fd_events):
        ready = []
        for fd, event in fd_events:
            key = self._key_from_fd(fd)
            if key is None:
                continue
            # Error and hang-up conditions wake readers and writers alike.
            events = 0
            if event & ~self._EVENT_WRITE:
                events |= EVENT_READ
            if event & ~self._EVENT_READ:
                events |= EVENT_WRITE
            ready.append((key, events & key.events))
        return ready


class PollSelector(_PollLikeSelector):
    """Selector over select.poll()."""

    _selector_cls = select.poll
    _EVENT_READ = select.POLLIN
    _EVENT_WRITE = select.POLLOUT

    def select(self, timeout=None):
        if timeout is None:
            ms = None
        elif timeout <= 0:
            ms = 0
        else:
            ms = math.ceil(timeout * 1e3)
        try:
            fd_events = self._selector.poll(ms)
        except InterruptedError:
            return []
        return self._ready(fd_events)


class EpollSelector(_PollLikeSelector):
    """Selector over select.epoll()."""

    _selector_cls = select.epoll
    _EVENT_READ = select.EPOLLIN
    _EVENT_WRITE = select.EPOLLOUT

    def fileno(self):
        return self._selector.fileno()

    def select(self, timeout=None):
        if timeout is None:
            timeout = -1
        elif timeout <= 0:
            timeout = 0
        else:
            # Whole milliseconds, rounded up, so that a short timeout does
            # not turn into a busy loop.
            timeout = math.ceil(timeout * 1e3) * 1e-3
        max_ev = max(len(self._fd_to_key), 1)
        try:
            fd_events = self._selector.poll(timeout, max_ev)
        except InterruptedError:
            return []
        return self._ready(fd_events)

    def close(self):
        self._selector.close()
        super().close()


DefaultSelector = EpollSelector
