"""Abstract classes for reading the resources that packages carry.

Traversable is the path-like interface files() hands out;
TraversableResources is what a loader's resource reader implements to
supply one; ResourceReader is the older file-by-file reader interface.
"""

# Design
# ------
# The three classes carry no state of their own. Traversable is a
# runtime-checkable protocol, so a pathlib.Path or a zipfile.Path counts as
# one without registering; its concrete methods (joinpath, /, read_bytes,
# read_text) are written only in terms of the abstract ones (name, iterdir,
# is_dir, is_file, open). Walking down a tree is one function,
# `_walk_down`, that finds each name through iterdir(); joinpath() and
# TraversableResources' answers to the older ResourceReader questions
# both use it, so a missing name is FileNotFoundError for every kind of
# tree, pathlib.Path included.

import abc
import os
from typing import Protocol, runtime_checkable

__all__ = ['ResourceReader', 'Traversable', 'TraversableResources']


class ResourceReader(metaclass=abc.ABCMeta):
    """Reads the resources of one package, named by plain file names."""

    @abc.abstractmethod
    def open_resource(self, resource):
        """A binary stream over `resource`; FileNotFoundError when the
        package has no such resource."""

    @abc.abstractmethod
    def resource_path(self, resource):
        """The file-system path of `resource`; FileNotFoundError when it
        has none."""

    @abc.abstractmethod
    def is_resource(self, path):
        """Whether the package holds a resource file named `path`."""

    @abc.abstractmethod
    def contents(self):
        """The names of everything in the package."""


@runtime_checkable
class Traversable(Protocol):
    """A file or directory of a package's resources, with the part of
    pathlib.Path's interface needed to walk and read it."""

    @abc.abstractmethod
    def iterdir(self):
        """The Traversables directly inside this directory."""

    @abc.abstractmethod
    def is_dir(self):
        """Whether this is a directory."""

    @abc.abstractmethod
    def is_file(self):
        """Whether this is a file."""

    @abc.abstractmethod
    def open(self, mode='r', *args, **kwargs):
        """Open the file: mode 'r' gives text (arguments as for
        io.TextIOWrapper), 'rb' gives bytes."""

    @property
    @abc.abstractmethod
    def name(self):
        """The last part of this path."""

    def read_bytes(self):
        """The whole file as bytes."""
        return _read_whole(self, 'rb')

    def read_text(self, encoding=None):
        """The whole file as text, decoded with `encoding` (the locale's
        when None)."""
        return _read_whole(self, 'r', encoding=encoding)

    def joinpath(self, *descendants):
        """The Traversable reached by walking down `descendants`, each a
        name or several names joined by '/'. Walking uses iterdir(), so a
        name that is not there raises FileNotFoundError."""
        return _walk_down(self, _names_in(descendants))

    def __truediv__(self, child):
        """self.joinpath(child)."""
        return self.joinpath(child)


class TraversableResources(ResourceReader):
    """A resource reader that supplies a Traversable tree through files()
    and answers the older reader questions from it."""

    @abc.abstractmethod
    def files(self):
        """The Traversable of the package's own directory."""

    def open_resource(self, resource):
        """A binary stream over the file `resource` of files()."""
        return _walk_down(self.files(), _names_in([resource])).open('rb')

    def resource_path(self, resource):
        """Always FileNotFoundError: a Traversable need not be on the
        file system; importlib.resources.as_file() gives a real path."""
        raise FileNotFoundError(f'resource {resource!r} has no file-system path here; '
                                'use importlib.resources.as_file()')

    def is_resource(self, path):
        """Whether the entry `path` of files() is a file;
        FileNotFoundError when there is no such entry."""
        return _walk_down(self.files(), _names_in([path])).is_file()

    def contents(self):
        """The names of the entries of files(), as a list."""
        return [entry.name for entry in self.files().iterdir()]


def _read_whole(traversable, mode, **options):
    with traversable.open(mode, **options) as stream:
        return stream.read()


def _names_in(parts):
    """The names along the path `parts`: each part (str or os.PathLike)
    split at '/', with empty names dropped."""
    return [name for part in parts for name in os.fspath(part).split('/') if name]


def _walk_down(start, names):
    """The Traversable reached from `start` through the entries `names`,
    each found by iterdir(); FileNotFoundError at the first name missing."""
    here = start
    for depth, name in enumerate(names):
        here = next((entry for entry in here.iterdir() if entry.name == name), None)
        if here is None:
            walked = '/'.join(names[:depth + 1])
            raise FileNotFoundError(f'{walked!r} is not inside {start.name!r}')
    return here
