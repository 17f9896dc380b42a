"""The import system's Python interface: import_module, reload and
invalidate_caches over the frozen machinery."""

import sys

import _frozen_importlib as _bootstrap
import _frozen_importlib_external as _bootstrap_external

# The frozen modules answer to their library names too.
sys.modules.setdefault('importlib._bootstrap', _bootstrap)
sys.modules.setdefault('importlib._bootstrap_external', _bootstrap_external)

from _frozen_importlib import __import__  # noqa: E402

__all__ = ['__import__', 'import_module', 'invalidate_caches', 'reload']


def import_module(name, package=None):
    """Import a module and return it (not its top-level package). A name
    with leading dots is relative to `package`, which it then requires."""
    return _bootstrap._find_and_load(_bootstrap._absolute_name(name, package), __import__)


def reload(module):
    """Find an imported module again and run its code anew in the same
    module object, which is returned."""
    return _bootstrap._reload_module(module)


def invalidate_caches():
    """Let every finder of sys.meta_path that keeps caches drop them."""
    for finder in sys.meta_path:
        clear = getattr(finder, 'invalidate_caches', None)
        if clear is not None:
            clear()
