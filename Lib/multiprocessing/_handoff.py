"""How objects that stand on kernel resources reach a child that does not
share the parent's memory (the spawn and forkserver start methods)."""

# A spawned child receives its Process object pickled.  Semaphores and
# shared pages travel as their system names; descriptors travel beside the
# pickle (kept open across exec() for spawn, sent with SCM_RIGHTS for
# forkserver), and inside it each one is named by its number in the parent.
#
# * `wrap(obj)` pickles while the calling thread has an entry in
#   `_filling` (thread id -> Bundle).  Meanwhile `carry_fd()` puts a
#   descriptor in that Bundle, and `packing()` tells objects that pickling
#   them is a handoff to a child (outside of one they refuse, as their
#   documentation asks, with the message `refuse()` raises).
# * `unwrap(data, sent, arrived)` is the child's side: `sent` lists the
#   parent's numbers in the order the descriptors were passed, `arrived`
#   the descriptors this process got; `fd_at(number)` translates.
# * `Page` is a piece of memory shared by all processes that reach it:
#   anonymous for fork, a named POSIX shared-memory object otherwise.
# * Names this process created are unlinked when it exits (`_owned`).

import atexit
import mmap
import os
import pickle
import threading

_filling = {}


class Bundle:
    """The descriptors collected while one object is pickled, in the order
    they were first met."""

    def __init__(self):
        self._seen = {}

    @property
    def fds(self):
        return list(self._seen)

    def add(self, fd):
        self._seen.setdefault(fd, True)
        return fd


def packing():
    """The Bundle being filled in this thread, or None."""
    return _filling.get(threading.get_ident())


def refuse(what):
    raise RuntimeError('%s objects should only be shared between processes '
                       'through inheritance' % what)


def carry_fd(fd, what):
    """Adds fd to the handoff under way; returns what the child passes to
    fd_at() to find its copy."""
    bundle = packing()
    if bundle is None:
        refuse(what)
    return bundle.add(fd)


def wrap(obj):
    """Pickles obj for a child; returns (bytes, descriptors to pass)."""
    me = threading.get_ident()
    bundle = Bundle()
    outer = _filling.get(me)
    _filling[me] = bundle
    try:
        data = pickle.dumps(obj)
    finally:
        if outer is None:
            del _filling[me]
        else:
            _filling[me] = outer
    return data, bundle.fds


_translation = {}     # descriptor number in the parent -> the one here


def unwrap(data, sent, arrived):
    _translation.clear()
    _translation.update(zip(sent, arrived))
    return pickle.loads(data)


def fd_at(number):
    return _translation[number]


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
        if self.name is None or packing() is None:
            refuse('shared memory')
        return (Page._reopen, (self.name, self.size))
