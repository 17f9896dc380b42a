"""Abstract base classes for the finders and loaders of the import system.

Subclassing one of them gives its documented default methods; the import
system's own finders and loaders are registered with the classes they
implement, so isinstance() and issubclass() answer for them too.
"""

# Design
# ------
# The classes hold no state except FileLoader's `name` and `path`. The
# loaders stack as documented: Loader < InspectLoader < ExecutionLoader,
# and FileLoader and SourceLoader both add ResourceLoader. Running a module
# is InspectLoader.exec_module over get_code(), and compiling goes through
# InspectLoader.source_to_code, so a subclass overriding that one method
# changes how all of them compile. The default get_code() serves
# ExecutionLoader too: the code is named after get_filename() when the
# loader is one and knows the module.
#
# SourceLoader keeps compiled files in the format the path-based loaders
# of this system write and trust (a checked, source-hash header): its
# cache is used only when path_stats() is implemented, and written
# through set_data() unless sys.dont_write_bytecode is set. A compiled file
# is reused only when it was made from the same source bytes under the same
# path; otherwise the source is compiled again and the file rewritten.
# The machinery classes are registered from one table at the end.
#
# The classes importlib.abc once re-exported from importlib.resources.abc
# (ResourceReader, Traversable, TraversableResources) live only there.

import abc
import marshal
import sys
import warnings

import _imp

from . import machinery
from ._bootstrap import _deprecated_load_module
from ._bootstrap_external import (MAGIC_NUMBER, _HASH_KEY, _TRUSTED_FLAGS_WORD,
                                  _compiled_verdict, cache_from_source, decode_source)

__all__ = ['Loader', 'MetaPathFinder', 'PathEntryFinder', 'ResourceLoader',
           'InspectLoader', 'ExecutionLoader', 'FileLoader', 'SourceLoader']


class MetaPathFinder(metaclass=abc.ABCMeta):
    """A finder for sys.meta_path."""

    def invalidate_caches(self):
        """Drop whatever the finder caches; importlib.invalidate_caches()
        calls this. Does nothing by default."""


class PathEntryFinder(metaclass=abc.ABCMeta):
    """A finder for one entry of sys.path or of a package's __path__."""

    def invalidate_caches(self):
        """Drop whatever the finder caches. Does nothing by default."""


class Loader(metaclass=abc.ABCMeta):
    """A loader: makes and runs modules for the import system."""

    def create_module(self, spec):
        """The module object to run `spec` in; None (the default) lets the
        import system make a plain module."""
        return None

    def load_module(self, fullname):
        """Load `fullname` and return the module (deprecated: the import
        system calls exec_module()). Works through exec_module() when the
        loader has one; ImportError otherwise."""
        if not hasattr(self, 'exec_module'):
            raise ImportError(f'{type(self).__name__} cannot load {fullname!r}: '
                              'it has no exec_module()', name=fullname)
        return _deprecated_load_module(self, fullname)


class ResourceLoader(Loader):
    """A loader that reads data files by path (deprecated: use
    importlib.resources.abc.TraversableResources)."""

    def __init__(self):
        # The classes that take get_data() as part of a wider contract
        # are not deprecated themselves.
        if not isinstance(self, (FileLoader, SourceLoader)):
            warnings.warn('importlib.abc.ResourceLoader is deprecated in favour of '
                          'importlib.resources.abc.TraversableResources and will be '
                          'removed in Python 3.16', DeprecationWarning, stacklevel=2)
        super().__init__()

    @abc.abstractmethod
    def get_data(self, path):
        """The bytes of the file at `path`; OSError when it cannot be read."""
        raise OSError


class InspectLoader(Loader):
    """A loader that can show a module's source and code."""

    def get_code(self, fullname):
        """The code of module `fullname`, compiled from get_source()
        (None when there is no source)."""
        source = self.get_source(fullname)
        if source is None:
            return None
        return self.source_to_code(source, _code_file_name(self, fullname))

    @abc.abstractmethod
    def get_source(self, fullname):
        """The source text of module `fullname`, or None; ImportError when
        the loader does not know the module."""
        raise ImportError(name=fullname)

    def is_package(self, fullname):
        """Whether module `fullname` is a package; ImportError when the
        loader does not know the module."""
        raise ImportError(name=fullname)

    @staticmethod
    def source_to_code(data, path='<string>'):
        """Compile source text or bytes to module code, naming `path`."""
        return compile(data, path, 'exec', dont_inherit=True)

    def exec_module(self, module):
        """Run the module's code (from get_code()) in its namespace."""
        name = module.__name__
        code = self.get_code(name)
        if code is None:
            raise ImportError(f"no code to run for module {name!r}: get_code() gave None",
                              name=name)
        exec(code, module.__dict__)


class ExecutionLoader(InspectLoader):
    """An InspectLoader whose modules come from files; the code
    InspectLoader.get_code() compiles is named after that file."""

    @abc.abstractmethod
    def get_filename(self, fullname):
        """The path of the file module `fullname` is read from;
        ImportError when the loader does not know the module."""
        raise ImportError(name=fullname)


def _code_file_name(loader, fullname):
    """The file name compiled code of `fullname` carries: the loader's
    file for it when the loader is an ExecutionLoader that knows one, else
    the name compile() gives source from a string."""
    if isinstance(loader, ExecutionLoader):
        try:
            return loader.get_filename(fullname)
        except ImportError:
            pass
    return '<string>'


# Stands for a module name left out of FileLoader.get_filename().
_OWN_MODULE = object()


class FileLoader(ResourceLoader, ExecutionLoader):
    """Loads one module from one file; `name` and `path` are kept."""

    def __init__(self, fullname, path):
        self.name = fullname
        self.path = path

    def __eq__(self, other):
        if type(self) is not type(other):
            return NotImplemented
        return (self.name, self.path) == (other.name, other.path)

    def __hash__(self):
        return hash((type(self), self.name, self.path))

    def load_module(self, fullname):
        """Load this loader's module (deprecated: use exec_module())."""
        return super().load_module(fullname)

    def get_filename(self, fullname=_OWN_MODULE):
        """The path this loader reads. A module name, when given, must be
        the loader's own; any other is refused with ImportError."""
        if fullname is not _OWN_MODULE and fullname != self.name:
            raise ImportError(f"{type(self).__name__} loads {self.name!r}, not {fullname!r}",
                              name=fullname)
        return self.path

    def get_data(self, path):
        """The bytes of the file at `path`."""
        with open(path, 'rb') as stream:
            return stream.read()


class SourceLoader(ResourceLoader, ExecutionLoader):
    """Loads modules from source, found with get_filename() and read with
    get_data(); compiled files are cached when path_stats() and set_data()
    are implemented."""

    def path_mtime(self, path):
        """The modification time of the source at `path` (deprecated in
        favour of path_stats()); OSError by default."""
        raise OSError

    def path_stats(self, path):
        """A dict of facts about the source at `path`: 'mtime' (required)
        and 'size'. By default built from path_mtime()."""
        return {'mtime': self.path_mtime(path)}

    def set_data(self, path, data):
        """Write bytes to `path` (a compiled file); does nothing by
        default, so nothing is cached."""

    def get_source(self, fullname):
        """The decoded text of the module's source file."""
        where = self.get_filename(fullname)
        try:
            raw = self.get_data(where)
        except OSError as e:
            raise ImportError(f'cannot read the source of {fullname!r} from {where!r}',
                              name=fullname) from e
        return decode_source(raw)

    def is_package(self, fullname):
        """True when the file's name without its suffix is __init__ and
        the module's own last name is not."""
        stem = self.get_filename(fullname).rpartition('/')[2].partition('.')[0]
        return stem == '__init__' and fullname.rpartition('.')[2] != '__init__'

    def get_code(self, fullname):
        """The module's code: from its compiled file when that was made
        from the current source at the same path, else compiled from the
        source (and the compiled file written through set_data())."""
        source_path = self.get_filename(fullname)
        source = self.get_data(source_path)
        try:
            self.path_stats(source_path)
        except OSError:
            # No stats, no cache: this loader keeps no compiled files.
            return self.source_to_code(source, source_path)
        compiled_path = cache_from_source(source_path)
        digest = _imp.source_hash(_HASH_KEY, source)
        code = self._reuse_compiled(compiled_path, digest, source_path)
        if code is None:
            code = self.source_to_code(source, source_path)
            if not sys.dont_write_bytecode:
                self.set_data(compiled_path, b''.join(
                    (MAGIC_NUMBER, _TRUSTED_FLAGS_WORD, digest, marshal.dumps(code))))
        return code

    def _reuse_compiled(self, compiled_path, digest, source_path):
        """The code held in the compiled file at `compiled_path` when it
        was compiled from source with hash `digest` under the name
        `source_path`; None when it is missing or stale."""
        try:
            data = self.get_data(compiled_path)
        except OSError:
            return None
        code, _ = _compiled_verdict(data, digest)
        # A source moved to another path is compiled again, so that the
        # code names the file it now comes from.
        if code is None or code.co_filename != source_path:
            return None
        return code


# What the import system's own finders and loaders implement.
_IMPLEMENTED_BY_MACHINERY = (
    (machinery.BuiltinImporter, (MetaPathFinder, InspectLoader)),
    (machinery.FrozenImporter, (MetaPathFinder, InspectLoader)),
    (machinery.PathFinder, (MetaPathFinder,)),
    (machinery.FileFinder, (PathEntryFinder,)),
    (machinery.NamespaceLoader, (InspectLoader,)),
    (machinery.SourceFileLoader, (SourceLoader, FileLoader)),
    (machinery.SourcelessFileLoader, (FileLoader,)),
    (machinery.ExtensionFileLoader, (FileLoader,)),
)
for _concrete, _interfaces in _IMPLEMENTED_BY_MACHINERY:
    for _interface in _interfaces:
        _interface.register(_concrete)
del _concrete, _interfaces, _interface
