"""How objects that stand on kernel resources reach a child that does not
share the parent's memory (the spawn and forkserver start methods)."""

# A spawned child receives its Process object pickled.  Semaphores and
# shared pages travel as their system names; descriptors travel beside the
# pickle (kept open across exec() for spawn, sent with SCM_RIGHTS for
# forkserver).
#
# * `wrap(obj)` pickles with a `_ChildPickler`, which this thread can find
#   with `packing()` while it works: objects that may only reach a child
#   that way call `check_handoff()`, which raises the refusal their
#   documentation asks for when no such pickling is under way.
# * A descriptor is pickled as an `_Fd` (made by `carry_fd()`); the
#   pickler keeps it out of the stream as a persistent id, its position
#   in the list of descriptors handed over.
# * `unwrap(data, arrived)` is the child's side: `arrived` lists the
#   descriptors it got, in the same order, and each persistent id is
#   replaced by the descriptor at its position.
# * `Page` is a piece of memory shared by all processes that reach it:
#   anonymous for fork, a named POSIX shared-memory object otherwise.
# * Names this process created are unlinked when it exits (`_owned`).

import atexit
import io
import mmap
import os
import pickle
import threading

_here = threading.local()     # .pickler: the _ChildPickler at work, if any


class _Fd:
    """A descriptor to hand to the child out of band."""

    __slots__ = ('number',)

    def __init__(self, number):
        self.number = number


class _ChildPickler(pickle.Pickler):
    """Pickles for a child; collects the descriptors met on the way."""

    def __init__(self, sink):
        super().__init__(sink)
        self.descriptors = []
        self._position = {}

    def persistent_id(self, obj):
        if type(obj) is not _Fd:
            return None
        place = self._position.get(obj.number)
        if place is None:
            place = self._position[obj.number] = len(self.descriptors)
            self.descriptors.append(obj.number)
        return place


class _ChildUnpickler(pickle.Unpickler):

    def __init__(self, source, arrived):
        super().__init__(source)
        self._arrived = arrived

    def persistent_load(self, place):
        return self._arrived[place]


def packing():
    """The pickler handing objects to a child in this thread, or None."""
    return getattr(_here, 'pickler', None)


def refuse(what):
    raise RuntimeError('%s objects should only be shared between processes '
                       'through inheritance' % what)


def check_handoff(what):
    """Raises the refusal unless an object is being handed to a child."""
    if packing() is None:
        refuse(what)


def carry_fd(fd, what):
    """What to pickle in place of descriptor `fd`: the child unpickles it
    as its own copy of the descriptor."""
    check_handoff(what)
    return _Fd(fd)


def wrap(obj):
    """Pickles obj for a child; returns (bytes, descriptors to pass)."""
    sink = io.BytesIO()
    pickler = _ChildPickler(sink)
    outer = packing()
    _here.pickler = pickler
    try:
        pickler.dump(obj)
    finally:
        _here.pickler = outer
    return sink.getvalue(), pickler.descriptors


def unwrap(data, arrived):
    return _ChildUnpickler(io.BytesIO(data), list(arrived)).load()


# --- names to remove at exit -------------------------------------------

_owned = {}          # system name -> function removing it
_owner_pid = os.getpid()


def own_name(name, remover):
    global _owner_pid
    if _owner_pid != os.getpid():
        # A forked child must not remove what its parent made.
        _owned.clear()
        _owner_pid = os.getpid()
    _owned[name] = remover


def disown_name(name):
    if _owner_pid == os.getpid():
        _owned.pop(name, None)


def _remove_owned():
    if _owner_pid != os.getpid():
        return
    for name, remover in list(_owned.items()):
        try:
            remover(name)
        except OSError:
            pass
    _owned.clear()


# Processes that end with os._exit() (forked children) run the exit hooks
# of the process module instead of atexit.
atexit.register(_remove_owned)
from multiprocessing import process as _proc
_proc._exit_hooks.append(_remove_owned)


def fresh_name(prefix):
    return '%s%d_%s' % (prefix, os.getpid(), os.urandom(6).hex())


def shared_by_name(method):
    """Whether objects made for `method` must be reachable by name."""
    return method in ('spawn', 'forkserver')


class Page:
    """A piece of memory shared by the processes that reach it."""

    def __init__(self, size, named=False):
        self.size = size
        self.name = None
        if not named:
            self.mem = mmap.mmap(-1, size)
            return
        import _posixshmem
        while True:
            name = '/' + fresh_name('dzpg')
            try:
                fd = _posixshmem.shm_open(name, os.O_CREAT | os.O_EXCL | os.O_RDWR, mode=0o600)
            except FileExistsError:
                continue
            break
        try:
            os.ftruncate(fd, size)
            self.mem = mmap.mmap(fd, size)
        finally:
            os.close(fd)
        self.name = name
        own_name(name, _posixshmem.shm_unlink)

    @classmethod
    def _reopen(cls, name, size):
        import _posixshmem
        page = cls.__new__(cls)
        fd = _posixshmem.shm_open(name, os.O_RDWR, mode=0o600)
        try:
            page.mem = mmap.mmap(fd, size)
        finally:
            os.close(fd)
        page.size = size
        page.name = name
        return page

    def __reduce__(self):
        if self.name is None:
            refuse('shared memory')
        check_handoff('shared memory')
        return (Page._reopen, (self.name, self.size))
