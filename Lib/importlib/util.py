"""Utilities of the import system."""

import _imp
import _thread
import sys

from ._bootstrap import _absolute_name, _ask_finders, _find_and_load
from ._bootstrap import module_from_spec, spec_from_loader
from ._bootstrap_external import (MAGIC_NUMBER, cache_from_source, decode_source,
                                  source_from_cache, spec_from_file_location)

_UNSET = object()


def source_hash(source_bytes):
    """The hash of source bytes that a hash-based compiled file records."""
    return _imp.source_hash(_imp.pyc_magic_number_token, source_bytes)


def resolve_name(name, package):
    """The absolute name of module `name`; one with leading dots is taken
    relative to `package`."""
    if not name.startswith('.'):
        return name
    if not package:
        raise ImportError(f'no package specified for {name!r} '
                          '(required for relative module names)')
    return _absolute_name(name, package)


def find_spec(name, package=None):
    """The spec of a module: its __spec__ when sys.modules has it (None for
    a None entry), else what the finders say. The parent package of a
    submodule is imported first."""
    fullname = resolve_name(name, package)
    module = sys.modules.get(fullname, _UNSET)
    if module is _UNSET:
        parent_name = fullname.rpartition('.')[0]
        path = None
        if parent_name:
            parent = _find_and_load(parent_name, __import__)
            path = getattr(parent, '__path__', _UNSET)
            if path is _UNSET:
                raise ModuleNotFoundError(f'__path__ attribute not found on {parent_name!r} '
                                          f'while trying to find {fullname!r}', name=fullname)
        return _ask_finders(fullname, path)
    if module is None:
        return None
    spec = getattr(module, '__spec__', _UNSET)
    if spec is _UNSET:
        raise ValueError(f'{fullname}.__spec__ is not set')
    if spec is None:
        raise ValueError(f'{fullname}.__spec__ is None')
    return spec


# ---------------------------------------------------------------------------
# Lazy loading
#
# LazyLoader.exec_module() runs nothing: it turns the module into a
# `_LazyModule` and files a reentrant lock for it in `_lazy_locks`. The
# first attribute read, write or deletion takes that lock and runs the
# wrapped loader's exec_module(); the module turns back into a plain module
# once its code has run. The thread running the code (and code it calls)
# sees the partial module meanwhile; other threads wait for the lock.

_Module = type(sys)
_lazy_locks = {}


def _wake(module):
    lock = _lazy_locks.get(id(module))
    if lock is None:
        return
    with lock:
        if _lazy_locks.get(id(module)) is not lock or lock.running:
            return
        lock.running = True
        try:
            spec = _Module.__getattribute__(module, '__spec__')
            spec.loader.exec_module(module)
        finally:
            lock.running = False
        object.__setattr__(module, '__class__', _Module)
        del _lazy_locks[id(module)]


class _LazyModule(_Module):
    """A module whose code has not run yet: touching any attribute runs it."""

    def __getattribute__(self, attr):
        _wake(self)
        return _Module.__getattribute__(self, attr)

    def __setattr__(self, attr, value):
        _wake(self)
        _Module.__setattr__(self, attr, value)

    def __delattr__(self, attr):
        _wake(self)
        _Module.__delattr__(self, attr)


class _WakeLock:
    __slots__ = ('lock', 'running')

    def __init__(self):
        self.lock = _thread.RLock()
        self.running = False

    def __enter__(self):
        self.lock.acquire()

    def __exit__(self, *exc):
        self.lock.release()


class LazyLoader:
    """Wraps a loader so that a module's code runs only when one of its
    attributes is first used, not when it is imported."""

    def __init__(self, loader):
        if not hasattr(loader, 'exec_module'):
            raise TypeError('loader must define exec_module()')
        self.loader = loader

    @classmethod
    def factory(cls, loader):
        """A callable making lazy loaders around loader(*args, **kwargs)."""
        def make(*args, **kwargs):
            return cls(loader(*args, **kwargs))
        return make

    def create_module(self, spec):
        return self.loader.create_module(spec)

    def exec_module(self, module):
        """Prepare `module` to run with the wrapped loader on first use."""
        module.__spec__.loader = self.loader
        module.__loader__ = self.loader
        _lazy_locks[id(module)] = _WakeLock()
        module.__class__ = _LazyModule
