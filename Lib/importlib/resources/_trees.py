"""How a module's resources are reached: the Traversable tree for an
anchor, and the tree kinds the import system's loaders do not provide."""

# Design
# ------
# `tree_of(module)` picks the tree in this order:
#   1. a resource reader from the loader's get_resource_reader(name): its
#      files() tree when it has one (zipimport's reader gives a
#      zipfile.Path), else a `_FlatReaderTree` over the older
#      ResourceReader questions;
#   2. a namespace package (no file of its own): a `_MergedDirs` over its
#      portions (each a pathlib.Path, or a zipfile.Path for a folder
#      inside a zip file), however many there are; below it every
#      directory is a `_MergedDirs` again and every file is a portion's own;
#   3. a module or package read from a file: the pathlib.Path of the
#      directory holding that file.
# The path-based loaders have no resource readers, so step 3 serves every
# package in a directory. Trees hold only their location; every question
# goes to the file system (or the reader) when asked.

import io
import os
import pathlib
import sys

from .abc import Traversable, _names_in


class _MergedDirs(Traversable):
    """A directory spread over several directories (on disk or in zip
    files), as a namespace package is: its entries are those of all of
    them. The first directory holding a name decides whether it is a file
    (that file is the entry) or a directory (the entry merges every
    directory of that name). Walking down is Traversable.joinpath(), which
    goes through iterdir()."""

    def __init__(self, name, dirs):
        self._name = name
        self._dirs = tuple(dirs)

    @property
    def name(self):
        return self._name

    def is_dir(self):
        return True

    def is_file(self):
        return False

    def open(self, mode='r', *args, **kwargs):
        raise IsADirectoryError(f'{self!r} is a directory')

    def iterdir(self):
        by_name = {}  # name -> a file, or the list of directories so named
        for folder in self._dirs:
            for entry in folder.iterdir():
                kept = by_name.setdefault(entry.name, [] if entry.is_dir() else entry)
                if type(kept) is list and entry.is_dir():
                    kept.append(entry)
        for name, kept in by_name.items():
            yield _MergedDirs(name, kept) if type(kept) is list else kept

    def __eq__(self, other):
        if not isinstance(other, _MergedDirs):
            return NotImplemented
        return (self._name, self._dirs) == (other._name, other._dirs)

    def __hash__(self):
        return hash((self._name, self._dirs))

    def __repr__(self):
        shown = ', '.join(repr(str(folder)) for folder in self._dirs)
        return f'<merged resource directory {self._name!r} of {shown}>'


class _FlatReaderTree(Traversable):
    """The resources of a reader that only answers the older, flat
    questions (contents, is_resource, open_resource). `entry` is None for
    the package itself, else the name of one of its entries."""

    def __init__(self, reader, package, entry=None):
        self._reader = reader
        self._package = package
        self._entry = entry

    @property
    def name(self):
        return self._package.rpartition('.')[2] if self._entry is None else self._entry

    def is_file(self):
        return self._entry is not None and self._reader.is_resource(self._entry)

    def is_dir(self):
        if self._entry is None:
            return True
        return not self.is_file() and self._entry in self._reader.contents()

    def iterdir(self):
        if self._entry is not None:
            return iter(())
        return (_FlatReaderTree(self._reader, self._package, entry)
                for entry in self._reader.contents())

    def joinpath(self, *descendants):
        steps = _names_in(descendants)
        if not steps:
            return self
        if self._entry is not None or len(steps) > 1:
            raise FileNotFoundError(f'resources of {self._package!r} have no '
                                    f'subdirectories: {"/".join(steps)!r}')
        return _FlatReaderTree(self._reader, self._package, steps[0])

    def __truediv__(self, child):
        return self.joinpath(child)

    def open(self, mode='r', *args, **kwargs):
        if self._entry is None:
            raise IsADirectoryError(f'{self._package!r} is a directory')
        stream = self._reader.open_resource(self._entry)
        if mode == 'rb':
            return stream
        if mode == 'r':
            return io.TextIOWrapper(stream, *args, **kwargs)
        raise ValueError(f'resources open only for reading, not in mode {mode!r}')

    def __repr__(self):
        where = self._package if self._entry is None else f'{self._package}: {self._entry}'
        return f'<resource of {where}>'


def _portion_tree(place):
    """The tree of one namespace portion: a directory, or a folder inside
    a zip file (a path entry zipimport accepts)."""
    if os.path.isdir(place):
        return pathlib.Path(place)
    import zipimport
    try:
        importer = zipimport.zipimporter(place)
    except ImportError:
        return pathlib.Path(place)
    import zipfile
    return zipfile.Path(importer.archive, importer.prefix)


def tree_of(module):
    """The Traversable of the resources of `module`: the package's own
    directory, or the directory holding a plain module."""
    name = module.__name__
    spec = getattr(module, '__spec__', None)
    if spec is None:
        # A script run as __main__ has no spec, but has its file.
        location = getattr(module, '__file__', None)
        if location is None:
            raise ValueError(f'module {name!r} has no location to read resources from')
        return pathlib.Path(location).parent
    loader = spec.loader
    ask = getattr(loader, 'get_resource_reader', None)
    reader = None if ask is None else ask(spec.name)
    if reader is not None:
        files = getattr(reader, 'files', None)
        if files is not None:
            return files()
        return _FlatReaderTree(reader, spec.name)
    places = spec.submodule_search_locations
    if places is not None and not spec.has_location:
        dirs = [_portion_tree(place) for place in places]
        if not dirs:
            raise ValueError(f'namespace package {name!r} has no directories left')
        return _MergedDirs(name.rpartition('.')[2], dirs)
    if spec.origin is None or not spec.has_location:
        raise ValueError(f'module {name!r} has no location to read resources from')
    return pathlib.Path(spec.origin).parent


def caller_module_name(depth):
    """The __name__ of the module whose code is running `depth` frames
    above the caller."""
    return sys._getframe(depth + 1).f_globals['__name__']
