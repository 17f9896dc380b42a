"""Read the data files that packages and modules carry.

files() gives the Traversable of a package's resources; as_file() turns
any Traversable into a real file or directory for as long as it is needed;
the functions open_binary(), open_text(), read_binary(), read_text(),
path(), is_resource() and contents() name a resource by its anchor and the
parts of its path.
"""

# Design
# ------
# An anchor (a module or a module name) becomes a module here
# (`_module_of`), and a module becomes a tree in `_trees.tree_of`. Each
# function of the by-name interface walks the tree once (`_reach`, which
# needs an explicit anchor) and asks the Traversable it reaches; nothing
# is cached between calls, so files added later are seen. as_file()
# hands a pathlib.Path through unchanged and copies anything else into a
# fresh temporary directory that it removes on exit.

import contextlib
import importlib
import os
import pathlib
import shutil
import tempfile
import types
import warnings

from ._trees import caller_module_name, tree_of
from .abc import ResourceReader

__all__ = ['Anchor', 'Package', 'ResourceReader', 'as_file', 'contents', 'files',
           'is_resource', 'open_binary', 'open_text', 'path', 'read_binary', 'read_text']

Anchor = types.ModuleType | str
Package = Anchor

# The encoding of open_text() and read_text() when none is passed: UTF-8,
# allowed only when the resource is named by a single path part (with
# several, the last could be an encoding passed by position by mistake).
_UTF8_BY_DEFAULT = object()


def _module_of(anchor):
    if isinstance(anchor, types.ModuleType):
        return anchor
    if isinstance(anchor, str):
        return importlib.import_module(anchor)
    raise TypeError(f'an anchor is a module or a module name, not {type(anchor).__name__}')


def files(anchor=None):
    """The Traversable of the resources of `anchor` (a module or the name
    of one; the calling module when left out): a package's own directory,
    or the directory holding a plain module."""
    if anchor is None:
        anchor = caller_module_name(1)
    return tree_of(_module_of(anchor))


def _copy_tree(source, target):
    """Copy the Traversable directory `source` into the existing
    directory `target`."""
    for item in source.iterdir():
        place = os.path.join(target, item.name)
        if item.is_dir():
            os.mkdir(place)
            _copy_tree(item, place)
        else:
            with open(place, 'wb') as out:
                out.write(item.read_bytes())


@contextlib.contextmanager
def as_file(path):
    """Context manager giving a pathlib.Path on the file system for the
    Traversable `path`. A real path is given as it is; a resource held
    elsewhere (in a zip file, say) is copied into a temporary file or
    directory of the same name, removed when the block ends."""
    if isinstance(path, pathlib.Path):
        yield path
        return
    scratch = tempfile.mkdtemp(prefix='resource-')
    try:
        place = os.path.join(scratch, path.name or 'resource')
        if path.is_dir():
            os.mkdir(place)
            _copy_tree(path, place)
        else:
            data = path.read_bytes()
            with open(place, 'wb') as out:
                out.write(data)
        yield pathlib.Path(place)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


# ---------------------------------------------------------------------------
# Resources named by anchor and path parts

def _reach(anchor, path_names):
    # Unlike files(), these functions have no calling-module default: the
    # anchor must be named, and None is refused like any other non-anchor.
    return tree_of(_module_of(anchor)).joinpath(*path_names)


def open_binary(anchor, *path_names):
    """Open the resource for reading bytes."""
    return _reach(anchor, path_names).open('rb')


def open_text(anchor, *path_names, encoding=_UTF8_BY_DEFAULT, errors='strict'):
    """Open the resource for reading text (UTF-8 unless `encoding` says
    otherwise; `encoding` must be given by keyword with several path
    names)."""
    if encoding is _UTF8_BY_DEFAULT:
        if len(path_names) > 1:
            raise TypeError('give encoding= by keyword when naming a resource '
                            'by several path parts')
        encoding = 'utf-8'
    return _reach(anchor, path_names).open('r', encoding=encoding, errors=errors)


def read_binary(anchor, *path_names):
    """The bytes of the resource."""
    return _reach(anchor, path_names).read_bytes()


def read_text(anchor, *path_names, encoding=_UTF8_BY_DEFAULT, errors='strict'):
    """The text of the resource, decoded as open_text() does."""
    with open_text(anchor, *path_names, encoding=encoding, errors=errors) as stream:
        return stream.read()


def path(anchor, *path_names):
    """Context manager giving a pathlib.Path of the resource on the file
    system (see as_file())."""
    return as_file(_reach(anchor, path_names))


def is_resource(anchor, *path_names):
    """Whether the resource exists and is a file (directories are not
    resources)."""
    try:
        return _reach(anchor, path_names).is_file()
    except FileNotFoundError:
        return False


def contents(anchor, *path_names):
    """The names of the entries in the resource directory (deprecated:
    use files(anchor).iterdir())."""
    warnings.warn('importlib.resources.contents() is deprecated; '
                  'use files(anchor).iterdir() instead', DeprecationWarning, stacklevel=2)
    return [item.name for item in _reach(anchor, path_names).iterdir()]
