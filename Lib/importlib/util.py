"""Utilities of the import system."""

import _imp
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
