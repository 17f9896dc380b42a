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
# is_dir, is_file, open). TraversableResources answers the four
# ResourceReader questions from its files() tree.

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
        with self.open('rb') as stream:
            return stream.read()

    def read_text(self, encoding=None):
        """The whole file as text."""
        with self.open(encoding=encoding) as stream:
            return stream.read()

    def joinpath(self, *descendants):
        """The Traversable reached by walking down `descendants`, each a
        name or several names joined by '/'. Walking uses iterdir(), so a
        name that is not there raises FileNotFoundError."""
        steps = []
        for part in descendants:
            steps.extend(piece for piece in os.fspath(part).split('/') if piece)
        if not steps:
            return self
        here = self
        for depth, step in enumerate(steps):
            for child in here.iterdir():
                if child.name == step:
                    break
            else:
                walked = '/'.join(steps[:depth + 1])
                raise FileNotFoundError(f'{walked!r} is not inside {self.name!r}')
            here = child
        return here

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
        return self.files().joinpath(resource).open('rb')

    def resource_path(self, resource):
        # A Traversable need not be a file on disk; as_file() makes one.
        raise FileNotFoundError(resource)

    def is_resource(self, path):
        return self.files().joinpath(path).is_file()

    def contents(self):
        return (item.name for item in self.files().iterdir())
