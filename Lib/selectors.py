"""Wait until any of several file descriptors is ready for reading or writing.

A selector holds a set of registrations, each a file object (a descriptor
number or anything with a fileno() method) together with the directions
wanted (EVENT_READ, EVENT_WRITE or both) and a value of the caller's choice.
select() waits until some of them are ready and says which, and in which
direction.  DefaultSelector is the most capable kind the system offers.
"""

# Design
# ------
# State.  A selector is either open or closed, and says so in one boolean,
# `_closed`, which every operation of the shared class but close() and
# get_map() checks first; a closed selector answers RuntimeError.  It
# keeps its registrations twice, both tables holding the same SelectorKey
# objects: `_by_fd` (descriptor number -> key), which select() uses to turn
# the system's answers into keys, and `_by_obj` (registered file object ->
# key), which get_map() hands out read-only through a MappingProxyType.
# Closing empties both tables, so the map of a closed selector is simply
# empty.  A file object is looked up first as the very object that was
# registered (so one whose fileno() no longer works, e.g. a closed file, can
# still be unregistered) and only then by its descriptor.  File objects must
# therefore be hashable; an unhashable one cannot be registered, so looking
# it up only ever tries its descriptor.
#
# Division of work.  BaseSelector is the documented abstract interface.
# _KeyedSelector implements it once over the two tables and drives a small
# "kernel" object that each public class creates in its own __init__ and
# passes to _KeyedSelector.__init__:
#   _SelectCall   keeps the wanted directions itself and calls select.select()
#   _PollKernel   wraps a select.poll() object
#   _EpollKernel  wraps a select.epoll() object (its descriptor is fileno())
# A kernel offers three methods:
#   want(fd, before, after)  the directions watched on fd move from `before`
#                            to `after` (0 meaning not watched at all); equal
#                            masks are no change and reach no system call
#   wait(timeout)            -> iterable of (fd, ready directions)
#   release()                gives back what the kernel holds
# register() and modify() are the same step, _settle(): tell the kernel the
# move of interest, and only once it has accepted, file the new key.  A
# refused change therefore leaves the tables as they were, and a modify()
# that keeps the directions and changes only the data never reaches the
# system.  unregister() drops the key first and then tells the kernel; epoll
# answering EBADF or ENOENT there means the descriptor was closed (so the
# kernel dropped it on its own) and is not an error.
#
# Errors and hang-ups.  poll and epoll report POLLERR/POLLHUP/POLLNVAL (and
# their epoll twins) whether asked for or not.  Each of these conditions
# counts as ready in both directions, limited to the directions the key
# asked for: a read or write attempted then ends at once (end of file, or
# the error itself) instead of blocking, so waking the caller is right.
# POLLIN/POLLPRI mean readable, POLLOUT writable.
#
# Interrupted waits.  The select module's calls already retry after EINTR
# with the time left (and raise if a signal handler raises), so select()
# here needs no loop of its own.

import select as _select
from abc import ABCMeta, abstractmethod
from collections import namedtuple
from errno import EBADF as _EBADF, ENOENT as _ENOENT
from types import MappingProxyType as _MappingProxyType

__all__ = ['EVENT_READ', 'EVENT_WRITE', 'SelectorKey', 'BaseSelector',
           'SelectSelector', 'DefaultSelector']

EVENT_READ = 1
EVENT_WRITE = 2

_BOTH = EVENT_READ | EVENT_WRITE


class SelectorKey(namedtuple("SelectorKey", "fileobj fd events data")):
    """What select() and the lookups hand back for one registration: the
    file object as given, its descriptor number, the directions watched
    (EVENT_READ and/or EVENT_WRITE) and the caller's data."""

    __slots__ = ()


def _check_events(events):
    if not isinstance(events, int) or events <= 0 or events & ~_BOTH:
        raise ValueError(f"Invalid events: {events!r}")


class BaseSelector(metaclass=ABCMeta):
    """The interface every selector offers.

    Subclasses must provide register(), unregister(), select() and
    get_map(); modify(), get_key() and close() have general versions here.
    A selector is also a context manager that closes itself on exit.
    """

    @abstractmethod
    def register(self, fileobj, events, data=None):
        """Start watching fileobj for events; return its new SelectorKey.

        ValueError for bad events or an invalid file object, KeyError if it
        is already registered."""
        raise NotImplementedError

    @abstractmethod
    def unregister(self, fileobj):
        """Stop watching fileobj; return the SelectorKey it had.

        KeyError if it is not registered."""
        raise NotImplementedError

    def modify(self, fileobj, events, data=None):
        """Change the directions watched for fileobj or its data; return
        the new key."""
        self.unregister(fileobj)
        return self.register(fileobj, events, data)

    @abstractmethod
    def select(self, timeout=None):
        """Wait for readiness and return a list of (key, ready events).

        timeout None waits as long as needed; a value <= 0 only looks;
        otherwise it is the most seconds to wait."""
        raise NotImplementedError

    def close(self):
        """Release the selector's resources."""

    def get_key(self, fileobj):
        """The SelectorKey of fileobj; KeyError if it is not registered."""
        # A subclass whose get_map() cannot serve fileobj (for instance
        # because the selector is closed) raises from get_map() itself.
        keys = self.get_map()
        if fileobj in keys:
            return keys[fileobj]
        raise KeyError(f"no registration for {fileobj!r}")

    @abstractmethod
    def get_map(self):
        """A read-only mapping from file objects to their keys."""
        raise NotImplementedError

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()


class _KeyedSelector(BaseSelector):
    """The selector classes' shared body, over the kernel it is given."""

    def __init__(self, kernel):
        self._kernel = kernel
        self._closed = False
        self._by_fd = {}
        self._by_obj = {}
        self._view = _MappingProxyType(self._by_obj)

    def _ensure_open(self):
        if self._closed:
            raise RuntimeError("selector is closed")

    def _descriptor(self, fileobj):
        """The descriptor number fileobj stands for; ValueError if none."""
        if isinstance(fileobj, int):
            fd = fileobj
        elif hasattr(fileobj, 'fileno'):
            fd = fileobj.fileno()
            if not isinstance(fd, int):
                raise ValueError(f"{fileobj!r}.fileno() returned {fd!r}, "
                                 f"not a descriptor number")
        else:
            raise ValueError(f"{fileobj!r} is not a descriptor number and "
                             f"has no fileno() method")
        if fd >= 0:
            return fd
        raise ValueError(f"{fileobj!r} gives the negative descriptor {fd}")

    def _lookup(self, fileobj):
        """The key for fileobj: by the object itself, else by descriptor.

        KeyError when there is none.  ValueError when a hashable fileobj was
        not registered as itself and gives no usable descriptor either."""
        try:
            key = self._by_obj.get(fileobj)
        except TypeError:
            # Unhashable, so never registered as itself: its descriptor is
            # the only way it can name a registration, and without one it
            # names none.
            try:
                fd = self._descriptor(fileobj)
            except ValueError:
                fd = None
        else:
            if key is not None:
                return key
            fd = self._descriptor(fileobj)
        if fd in self._by_fd:
            return self._by_fd[fd]
        raise KeyError(f"no registration for {fileobj!r}")

    def _settle(self, fileobj, fd, before, events, data):
        # The kernel first: if it refuses, nothing here has changed yet.
        self._kernel.want(fd, before, events)
        key = SelectorKey(fileobj, fd, events, data)
        self._by_fd[fd] = self._by_obj[fileobj] = key
        return key

    def register(self, fileobj, events, data=None):
        self._ensure_open()
        _check_events(events)
        fd = self._descriptor(fileobj)
        if fd in self._by_fd or fileobj in self._by_obj:
            raise KeyError(f"{fileobj!r} (descriptor {fd}) is already registered")
        return self._settle(fileobj, fd, 0, events, data)

    def modify(self, fileobj, events, data=None):
        self._ensure_open()
        _check_events(events)
        current = self._lookup(fileobj)
        return self._settle(current.fileobj, current.fd, current.events,
                            events, data)

    def unregister(self, fileobj):
        self._ensure_open()
        key = self._lookup(fileobj)
        del self._by_fd[key.fd]
        del self._by_obj[key.fileobj]
        self._kernel.want(key.fd, key.events, 0)
        return key

    def get_key(self, fileobj):
        self._ensure_open()
        try:
            return self._lookup(fileobj)
        except ValueError:
            raise KeyError(f"no registration for {fileobj!r}") from None

    def get_map(self):
        return self._view

    def select(self, timeout=None):
        self._ensure_open()
        if timeout is not None and timeout < 0:
            timeout = 0
        found = []
        for fd, ready in self._kernel.wait(timeout):
            key = self._by_fd.get(fd)
            if key is not None:
                ready &= key.events
                if ready:
                    found.append((key, ready))
        return found

    def close(self):
        if not self._closed:
            self._closed = True
            self._by_fd.clear()
            self._by_obj.clear()
            self._kernel.release()


class _SelectCall:
    """Kernel for SelectSelector: the wanted directions, per descriptor."""

    def __init__(self):
        self.wanted = {}

    def want(self, fd, before, after):
        if after:
            self.wanted[fd] = after
        else:
            self.wanted.pop(fd, None)

    def wait(self, timeout):
        readers = []
        writers = []
        for fd, events in self.wanted.items():
            if events & EVENT_READ:
                readers.append(fd)
            if events & EVENT_WRITE:
                writers.append(fd)
        readers, writers, _ = _select.select(readers, writers, [], timeout)
        ready = dict.fromkeys(readers, EVENT_READ)
        for fd in writers:
            ready[fd] = ready.get(fd, 0) | EVENT_WRITE
        return ready.items()

    def release(self):
        self.wanted.clear()


class _MaskKernel:
    """What the poll and epoll kernels share: a system object whose
    register/modify/unregister take a bit mask.  A subclass sets `handle`
    and names its bits: IN and OUT to ask for, and the bits that count as
    readable (`read_signs`) and as writable (`write_signs`) in an answer."""

    def want(self, fd, before, after):
        if before == after:
            return
        if not after:
            self.drop(fd)
            return
        bits = ((self.IN if after & EVENT_READ else 0)
                | (self.OUT if after & EVENT_WRITE else 0))
        if before:
            self.handle.modify(fd, bits)
        else:
            self.handle.register(fd, bits)

    def drop(self, fd):
        self.handle.unregister(fd)

    def directions(self, answers):
        rs, ws = self.read_signs, self.write_signs
        return [(fd, (EVENT_READ if flags & rs else 0)
                 | (EVENT_WRITE if flags & ws else 0))
                for fd, flags in answers]


class SelectSelector(_KeyedSelector):
    """A selector over select.select()."""

    def __init__(self):
        super().__init__(_SelectCall())


if hasattr(_select, 'poll'):
    class _PollKernel(_MaskKernel):
        """Kernel for PollSelector: a select.poll() object."""

        IN = _select.POLLIN
        OUT = _select.POLLOUT
        read_signs = (_select.POLLIN | _select.POLLPRI | _select.POLLERR
                      | _select.POLLHUP | _select.POLLNVAL)
        write_signs = (_select.POLLOUT | _select.POLLERR
                       | _select.POLLHUP | _select.POLLNVAL)

        def __init__(self):
            self.handle = _select.poll()

        def wait(self, timeout):
            # poll() takes milliseconds (a fraction waits one more).
            return self.directions(self.handle.poll(
                None if timeout is None else timeout * 1000))

        def release(self):
            self.handle = None

    class PollSelector(_KeyedSelector):
        """A selector over select.poll()."""

        def __init__(self):
            super().__init__(_PollKernel())

    __all__.append('PollSelector')


if hasattr(_select, 'epoll'):
    class _EpollKernel(_MaskKernel):
        """Kernel for EpollSelector: a select.epoll() object."""

        IN = _select.EPOLLIN
        OUT = _select.EPOLLOUT
        read_signs = (_select.EPOLLIN | _select.EPOLLPRI
                      | _select.EPOLLERR | _select.EPOLLHUP)
        write_signs = _select.EPOLLOUT | _select.EPOLLERR | _select.EPOLLHUP

        def __init__(self):
            self.handle = _select.epoll()

        def drop(self, fd):
            try:
                self.handle.unregister(fd)
            except OSError as exc:
                # Closed (or closed and reused): the kernel let go already.
                if exc.errno not in (_EBADF, _ENOENT):
                    raise

        def wait(self, timeout):
            return self.directions(self.handle.poll(timeout))

        def release(self):
            self.handle.close()

    class EpollSelector(_KeyedSelector):
        """A selector over Linux epoll."""

        def __init__(self):
            super().__init__(_EpollKernel())

        def fileno(self):
            """The descriptor of the epoll object underneath (which, once
            the selector is closed, raises ValueError as a closed epoll
            object does)."""
            return self._kernel.handle.fileno()

    __all__.append('EpollSelector')


if 'EpollSelector' in globals():
    DefaultSelector = EpollSelector
elif 'PollSelector' in globals():
    DefaultSelector = PollSelector
else:
    DefaultSelector = SelectSelector
