"""Wait until any of several file descriptors is ready for reading or writing.

A selector holds a set of registrations, each a file object (a descriptor
number or anything with a fileno() method) together with the directions
wanted (EVENT_READ, EVENT_WRITE or both) and a value of the caller's choice.
select() waits until some of them are ready and says which, and in which
direction.  DefaultSelector is the most capable kind the system offers.
"""

# Design
# ------
# State.  A working selector keeps its registrations twice, both tables
# holding the same SelectorKey objects: `_by_fd` (descriptor number -> key),
# which select() uses to turn the system's answers into keys, and `_by_obj`
# (registered file object -> key), which get_map() hands out read-only
# through a MappingProxyType.  A file object is looked up first as the very
# object that was registered (so one whose fileno() no longer works, e.g. a
# closed file, can still be unregistered) and only then by its descriptor.
# File objects must therefore be hashable.  Closing sets `_by_fd` to None:
# that is the one "closed" flag, and every operation but close() and
# get_map() then raises RuntimeError.
#
# Division of work.  BaseSelector is the documented abstract interface.
# _KeyedSelector implements it once over the two tables and drives a small
# "kernel" object, chosen by each public class through `_kernel_kind`:
#   _SelectCall  keeps the wanted directions itself and calls select.select()
#   _PollSet     wraps a select.poll() object
#   _EpollSet    wraps a select.epoll() object (its descriptor is fileno())
# A kernel object offers watch(fd, events), rewatch(fd, events), forget(fd),
# wait(timeout) -> iterable of (fd, ready directions), release() and,
# for epoll, descriptor().  The registry changes only after the kernel has
# accepted a change, so a refused register() or modify() leaves no trace.
# unregister() drops the key from the tables first and then tells the
# kernel; epoll answering EBADF or ENOENT there means the descriptor was
# closed (so the kernel dropped it on its own) and is not an error.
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


def _fd_for(target):
    """The descriptor number behind target, or ValueError."""
    if isinstance(target, int):
        fd = target
    else:
        getter = getattr(target, 'fileno', None)
        if getter is None:
            raise ValueError(f"{target!r} is neither a file descriptor "
                             f"nor has a fileno() method")
        fd = getter()
        if not isinstance(fd, int):
            raise ValueError(f"fileno() of {target!r} gave {fd!r}, "
                             f"not a descriptor number")
    if fd < 0:
        raise ValueError(f"no valid file descriptor for {target!r} ({fd})")
    return int(fd)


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
        """Change what is watched for fileobj or its data; return the new key."""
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
        table = self.get_map()
        if table is not None and fileobj in table:
            return table[fileobj]
        raise (RuntimeError("the selector has been closed") if table is None
               else KeyError(f"{fileobj!r} is not registered"))

    @abstractmethod
    def get_map(self):
        """A read-only mapping from file objects to their keys."""
        raise NotImplementedError

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()


def _ready_from(flags, read_signs, write_signs):
    ready = 0
    if flags & read_signs:
        ready |= EVENT_READ
    if flags & write_signs:
        ready |= EVENT_WRITE
    return ready


class _KeyedSelector(BaseSelector):
    """The selector classes' shared body; `_kernel_kind` names the kernel."""

    _kernel_kind = None

    def __init__(self):
        self._kernel = self._kernel_kind()
        self._by_fd = {}
        self._by_obj = {}
        self._view = _MappingProxyType(self._by_obj)

    def _open_tables(self):
        table = self._by_fd
        if table is None:
            raise RuntimeError('the selector has been closed')
        return table

    def _find(self, fileobj):
        """The key for fileobj: by the object itself, else by descriptor."""
        try:
            key = self._by_obj.get(fileobj)
        except TypeError:       # unhashable: cannot have been registered
            key = None
        if key is None:
            key = self._by_fd.get(_fd_for(fileobj))
            if key is None:
                raise KeyError(f"{fileobj!r} is not registered")
        return key

    def register(self, fileobj, events, data=None):
        _check_events(events)
        table = self._open_tables()
        fd = _fd_for(fileobj)
        if fd in table or fileobj in self._by_obj:
            raise KeyError(f"descriptor {fd} of {fileobj!r} is already registered")
        self._kernel.watch(fd, events)
        key = SelectorKey(fileobj, fd, events, data)
        table[fd] = key
        self._by_obj[fileobj] = key
        return key

    def unregister(self, fileobj):
        table = self._open_tables()
        key = self._find(fileobj)
        del table[key.fd]
        del self._by_obj[key.fileobj]
        self._kernel.forget(key.fd)
        return key

    def modify(self, fileobj, events, data=None):
        _check_events(events)
        self._open_tables()
        old = self._find(fileobj)
        if events == old.events and data is old.data:
            return old
        if events != old.events:
            self._kernel.rewatch(old.fd, events)
        key = old._replace(events=events, data=data)
        self._by_fd[key.fd] = key
        self._by_obj[key.fileobj] = key
        return key

    def get_key(self, fileobj):
        self._open_tables()
        try:
            return self._find(fileobj)
        except ValueError:
            raise KeyError(f"{fileobj!r} is not registered") from None

    def get_map(self):
        return None if self._by_fd is None else self._view

    def select(self, timeout=None):
        table = self._open_tables()
        if timeout is not None and timeout <= 0:
            timeout = 0
        found = []
        for fd, ready in self._kernel.wait(timeout):
            key = table.get(fd)
            if key is not None:
                ready &= key.events
                if ready:
                    found.append((key, ready))
        return found

    def close(self):
        if self._by_fd is None:
            return
        self._by_fd = None
        self._by_obj.clear()
        self._kernel.release()


class _SelectCall:
    """Kernel for SelectSelector: the wanted directions, per descriptor."""

    def __init__(self):
        self.wanted = {}

    def watch(self, fd, events):
        self.wanted[fd] = events

    rewatch = watch

    def forget(self, fd):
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


class SelectSelector(_KeyedSelector):
    """A selector over select.select()."""

    _kernel_kind = _SelectCall


if hasattr(_select, 'poll'):
    class _PollSet:
        """Kernel for PollSelector: a select.poll() object."""

        read_signs = (_select.POLLIN | _select.POLLPRI | _select.POLLERR
                      | _select.POLLHUP | _select.POLLNVAL)
        write_signs = (_select.POLLOUT | _select.POLLERR
                       | _select.POLLHUP | _select.POLLNVAL)

        def __init__(self):
            self.handle = _select.poll()

        @staticmethod
        def _mask(events):
            return ((_select.POLLIN if events & EVENT_READ else 0)
                    | (_select.POLLOUT if events & EVENT_WRITE else 0))

        def watch(self, fd, events):
            self.handle.register(fd, self._mask(events))

        def rewatch(self, fd, events):
            self.handle.modify(fd, self._mask(events))

        def forget(self, fd):
            self.handle.unregister(fd)

        def wait(self, timeout):
            # poll() takes milliseconds (a fraction waits one more).
            ms = None if timeout is None else timeout * 1000
            rs, ws = self.read_signs, self.write_signs
            return [(fd, _ready_from(flags, rs, ws))
                    for fd, flags in self.handle.poll(ms)]

        def release(self):
            self.handle = None

    class PollSelector(_KeyedSelector):
        """A selector over select.poll()."""

        _kernel_kind = _PollSet

    __all__.append('PollSelector')


if hasattr(_select, 'epoll'):
    class _EpollSet:
        """Kernel for EpollSelector: a select.epoll() object."""

        read_signs = (_select.EPOLLIN | _select.EPOLLPRI
                      | _select.EPOLLERR | _select.EPOLLHUP)
        write_signs = _select.EPOLLOUT | _select.EPOLLERR | _select.EPOLLHUP

        def __init__(self):
            self.handle = _select.epoll()

        @staticmethod
        def _mask(events):
            return ((_select.EPOLLIN if events & EVENT_READ else 0)
                    | (_select.EPOLLOUT if events & EVENT_WRITE else 0))

        def watch(self, fd, events):
            self.handle.register(fd, self._mask(events))

        def rewatch(self, fd, events):
            self.handle.modify(fd, self._mask(events))

        def forget(self, fd):
            try:
                self.handle.unregister(fd)
            except OSError as exc:
                # Closed (or closed and reused): the kernel let go already.
                if exc.errno not in (_EBADF, _ENOENT):
                    raise

        def wait(self, timeout):
            rs, ws = self.read_signs, self.write_signs
            return [(fd, _ready_from(flags, rs, ws))
                    for fd, flags in self.handle.poll(timeout)]

        def descriptor(self):
            return self.handle.fileno()

        def release(self):
            self.handle.close()

    class EpollSelector(_KeyedSelector):
        """A selector over Linux epoll."""

        _kernel_kind = _EpollSet

        def fileno(self):
            """The epoll object's own file descriptor."""
            self._open_tables()
            return self._kernel.descriptor()

    __all__.append('EpollSelector')


if 'EpollSelector' in globals():
    DefaultSelector = EpollSelector
elif 'PollSelector' in globals():
    DefaultSelector = PollSelector
else:
    DefaultSelector = SelectSelector
