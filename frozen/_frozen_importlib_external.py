"""The path-based half of the import system, frozen into the executable.

It finds modules in the directories of sys.path and of packages' __path__,
loads source and compiled files, keeps compiled code in __pycache__ and
makes namespace packages. It imports the core itself; the core's
`_install_external_importers` loads it and then puts PathFinder on
sys.meta_path and the FileFinder hook on sys.path_hooks.
"""


# Design
# ------
# State: `_core` is the core module (for ModuleSpec, the locks, the
# frame-dropping call and where compiled files go). Each FileFinder indexes its directory listing into
# stem -> endings (".py", ".pyc", an extension suffix, or "" for a bare
# entry that may be a package directory), rebuilt whenever the directory's
# modification time differs from the one the index was built at. A
# namespace package's __path__ (`_PortionsAlong`) keeps no freshness state:
# every read walks the parent's path again (`_search_entries`), which with
# the indexes is a dict probe and a stat per entry.
#
# Compiled files: only one kind is written and trusted next to a source,
# the "checked hash-based" kind: MAGIC_NUMBER, the flags word 3, the
# 8-byte `_imp.source_hash` of the source, then the marshalled code. Any
# other cached file is ignored and replaced. A compiled file without a
# source (SourcelessFileLoader) may carry any valid header. Both loaders
# take the same verdict on a file (`_compiled_verdict`); the sourceless one
# raises ImportError for every file it cannot use, the source one compiles
# the source instead.
# Inside the verified library directory, a module file its manifest does
# not list is never used (`_imp._library_file_listed`).
#
# Division of work: `PathFinder` searches its path through the functions
# of "Walking path entries" (finders from sys.path_importer_cache and
# sys.path_hooks, namespace portions gathered on the way);
# `FileFinder` looks in one directory and builds the spec of what it found
# itself, telling the loader whether it is a package; the loaders share
# `_FileLoaderBase`. Paths are joined with '/' where they are made;
# `_path_kind` is the one question asked of the file system about a path.

import _frozen_importlib as _core
import _imp
import _io
import _warnings
import marshal
import posix
import sys

SOURCE_SUFFIXES = ['.py']
BYTECODE_SUFFIXES = ['.pyc']
EXTENSION_SUFFIXES = _imp.extension_suffixes()

MAGIC_NUMBER = _imp.pyc_magic_number_token.to_bytes(4, 'little')
# A compiled file is a 16-byte header, then the marshalled code. The header
# holds MAGIC_NUMBER, a flags word telling what kind of file it is, and 8
# bytes whose meaning the kind gives (the source hash of a hash-based file).
_HEADER_LENGTH = 16
# The kinds of file each flags word this version knows stands for; a word
# missing here makes the file unusable.
_KIND_OF_FLAGS = {0: 'timestamp', 1: 'unchecked hash', 2: 'timestamp', 3: 'checked hash'}
# The one kind written and trusted next to a source, and its flags word.
_TRUSTED_KIND = 'checked hash'
_TRUSTED_FLAGS_WORD = (3).to_bytes(4, 'little')
_HASH_KEY = _imp.pyc_magic_number_token

# The type of code objects: that of the code running this module's body.
_CodeType = type(sys._getframe(0).f_code)


# ---------------------------------------------------------------------------
# Paths

_DIR = 'dir'
_FILE = 'file'


def _path_kind(path):
    """_DIR or _FILE for what is at `path`, None for anything else or
    nothing (or a path the system rejects)."""
    try:
        mode = posix.stat(path).st_mode
    except (OSError, ValueError):
        return None
    file_type = mode >> 12
    if file_type == 0o04:
        return _DIR
    if file_type == 0o10:
        return _FILE
    return None


def _loadable_here(path):
    """False for a file of the verified library that was never checked."""
    return _imp._library_file_listed(path)


# ---------------------------------------------------------------------------
# Compiled files
#
# The core decides where the compiled file of a source is kept
# (`_core._compiled_path`); this half checks the public arguments and reads
# the rule backwards. Folders are written as in the core: the part of a path
# up to and including its last '/'.

def _source_folder_of(cache_folder, path):
    """The folder of the sources whose compiled files `cache_folder` holds:
    the part after sys.pycache_prefix for a folder under the prefix, else
    the folder around a __pycache__ folder. ValueError for any other."""
    prefix = sys.pycache_prefix
    if prefix is not None:
        under = prefix.rstrip('/') + '/'
        if cache_folder.startswith(under):
            return cache_folder[len(under) - 1:]
    tail = _core._CACHE_DIR + '/'
    if cache_folder == tail or cache_folder.endswith('/' + tail):
        return cache_folder[:-len(tail)]
    raise ValueError(f'{path!r} is not inside a {_core._CACHE_DIR!r} directory')


def _source_name_of(filename):
    """The source file name that the compiled file name `filename` stands
    for. Such a name reads `stem.tag.pyc`, or `stem.tag.opt-N.pyc` for an
    optimisation level N of letters and digits (PEP 3147, PEP 488); any
    non-empty tag is taken. A stem has no dot but may start with one, as a
    hidden file's does. ValueError for a name of any other shape."""
    hidden = '.' if filename.startswith('.') else ''
    match filename[len(hidden):].split('.'):
        case [stem, tag, 'pyc'] if stem and tag:
            pass
        case [stem, tag, level, 'pyc'] if stem and tag:
            if not (level.startswith('opt-') and level[4:].isalnum()):
                raise ValueError(f'{filename!r}: {level!r} is not an opt-N optimization tag')
        case _:
            raise ValueError(f'{filename!r} does not have the form name.tag[.opt-N].pyc')
    return hidden + stem + SOURCE_SUFFIXES[0]


def cache_from_source(path, debug_override=None, *, optimization=None):
    """The path of the compiled file kept for the source file at `path`."""
    if debug_override is not None:
        _warnings.warn("the debug_override parameter is deprecated; use 'optimization' instead",
                       DeprecationWarning)
        if optimization is not None:
            raise TypeError('debug_override or optimization must be set to None')
        optimization = '' if debug_override else 1
    elif optimization is None:
        optimization = sys.flags.optimize or ''
    level = str(optimization)
    if level and not level.isalnum():
        raise ValueError(f'{level!r} is not alphanumeric')
    return _core._compiled_path(posix.fspath(path), level)


def source_from_cache(path):
    """The source file that the compiled file at `path` was made from."""
    if sys.implementation.cache_tag is None:
        raise NotImplementedError('sys.implementation.cache_tag is None')
    path = posix.fspath(path)
    start = path.rfind('/') + 1
    return _source_folder_of(path[:start], path) + _source_name_of(path[start:])


class _CompiledParts:
    """Compiled-file bytes taken apart at the header: `magic` (the first
    4 bytes), `kind` (from _KIND_OF_FLAGS, None for an unknown flags word),
    `key` (the 8 bytes after the flags word) and `body` (the rest)."""

    __slots__ = ('magic', 'kind', 'key', 'body')

    def __init__(self, view):
        self.magic = bytes(view[:4])
        self.kind = _KIND_OF_FLAGS.get(int.from_bytes(view[4:8], 'little'))
        self.key = bytes(view[8:_HEADER_LENGTH])
        self.body = view[_HEADER_LENGTH:]


def _compiled_verdict(data, digest=None):
    """Whether compiled-file bytes can be used: (code, None) when they can,
    (None, what is wrong) when not. With `digest`, the hash of a source,
    only a checked hash-based file of that very source will do. Both file
    loaders ask this one question."""
    if len(data) < _HEADER_LENGTH:
        return None, 'is too short to hold a compiled-file header'
    parts = _CompiledParts(memoryview(data))
    if parts.magic != MAGIC_NUMBER:
        return None, 'is not a compiled file of this version'
    if parts.kind is None:
        return None, 'has flags this version does not know'
    if digest is not None and (parts.kind != _TRUSTED_KIND or parts.key != digest):
        return None, 'is not a checked compiled file of the current source'
    try:
        code = marshal.loads(parts.body)
    except (EOFError, ValueError, TypeError):
        return None, 'holds damaged marshal data'
    if type(code) is not _CodeType:
        return None, 'holds no code object'
    return code, None


def _make_folder(folder):
    """Create `folder` and whichever of its parents are missing; False
    when that cannot be done."""
    try:
        posix.mkdir(folder)
        return True
    except FileExistsError:
        return True
    except FileNotFoundError:
        above = folder.rpartition('/')[0]
        if not above or above == folder or not _make_folder(above):
            return False
    except OSError:
        return False
    try:
        posix.mkdir(folder)
    except FileExistsError:
        pass
    except OSError:
        return False
    return True


def _store(path, data, mode):
    """Write `data` to `path` in one step: into a scratch file beside it
    (named after the file, the process and the thread), then renamed over
    it. Missing folders are made on the first failure to open. OSErrors are
    swallowed: a file that cannot be cached is simply not cached."""
    folder, _, filename = path.rpartition('/')
    scratch = f'{path[:len(path) - len(filename)]}.{filename}.{posix.getpid()}-{_core._thread.get_ident()}'
    flags = posix.O_WRONLY | posix.O_CREAT | posix.O_EXCL
    try:
        try:
            fd = posix.open(scratch, flags, mode)
        except FileNotFoundError:
            if not _make_folder(folder):
                return
            fd = posix.open(scratch, flags, mode)
    except OSError:
        return
    try:
        try:
            rest = memoryview(data)
            while rest:
                rest = rest[posix.write(fd, rest):]
        finally:
            posix.close(fd)
        posix.replace(scratch, path)
    except BaseException as e:
        try:
            posix.unlink(scratch)
        except OSError:
            pass
        if not isinstance(e, OSError):
            raise


def decode_source(source_bytes):
    """Source bytes as text: decoded by their coding cookie (UTF-8 when
    there is none) with every line ending turned into '\\n'."""
    encoding = _declared_encoding(source_bytes)
    decoder = _io.IncrementalNewlineDecoder(None, True)
    return decoder.decode(bytes(source_bytes).decode(encoding), True)


def _declared_encoding(data):
    """The encoding a coding cookie on the first two lines names, else
    'utf-8' ('utf-8-sig' when the bytes start with a UTF-8 BOM)."""
    if data[:3] == b'\xef\xbb\xbf':
        return 'utf-8-sig'
    for line in bytes(data[:400]).split(b'\n')[:2]:
        text = line.decode('latin-1').lstrip(' \t\f')
        if not text.startswith('#'):
            if text.strip():
                break
            continue
        at = text.find('coding')
        while at >= 0:
            rest = text[at + 6:]
            if rest[:1] in (':', '='):
                rest = rest[1:].lstrip(' \t')
                end = 0
                while end < len(rest) and (rest[end].isalnum() or rest[end] in '-_.'):
                    end += 1
                if end:
                    return rest[:end]
            at = text.find('coding', at + 6)
    return 'utf-8'



# ---------------------------------------------------------------------------
# Loaders

class _FileLoaderBase:
    """A loader of module `name` from the one file `path`. Whether the
    module is a package is what a FileFinder saw, when one made the loader
    (it sets `_package`); a loader made elsewhere tells by the file's name."""

    def __init__(self, fullname, path):
        self.name = fullname
        self.path = path
        self._package = None

    def _identity(self):
        return (type(self), self.name, self.path)

    def __eq__(self, other):
        if not isinstance(other, _FileLoaderBase):
            return NotImplemented
        return self._identity() == other._identity()

    def __hash__(self):
        return hash(self._identity())

    def get_filename(self, name=None):
        if name is not None and name != self.name:
            raise ImportError(f'{type(self).__name__} of {self.name!r} was asked for {name!r}',
                              name=name)
        return self.path

    def is_package(self, fullname):
        self.get_filename(fullname)
        if self._package is None:
            self._package = self.path.rpartition('/')[2].partition('.')[0] == '__init__'
        return self._package

    def get_data(self, path):
        """The bytes of a file, read through the code-file hook."""
        with _io.open_code(posix.fspath(path)) as stream:
            return stream.read()

    def create_module(self, spec):
        """None: the import system makes a plain module."""
        return None

    def exec_module(self, module):
        name = module.__name__
        code = self.get_code(name)
        if code is None:
            raise ImportError(f'{type(self).__name__} has no code to run for {name!r}', name=name)
        _core._call_with_frames_removed(exec, code, module.__dict__)

    def load_module(self, fullname):
        """Load and return the module (deprecated: use exec_module)."""
        return _core._deprecated_load_module(self, fullname)


class SourceFileLoader(_FileLoaderBase):
    """Loads a module from its source file, through a compiled file in
    __pycache__ when one matches the source."""

    def path_stats(self, path):
        st = posix.stat(path)
        return {'mtime': st.st_mtime, 'size': st.st_size}

    def set_data(self, path, data):
        """Write `data` to `path`, making missing folders on the way. The
        compiled file of this loader's source is made readable by whoever
        may read the source, and writable by its owner."""
        mode = 0o666
        try:
            if path == cache_from_source(self.path):
                mode = (posix.stat(self.path).st_mode & 0o444) | 0o200
        except (NotImplementedError, OSError):
            pass
        _store(path, data, mode)

    def get_source(self, fullname):
        path = self.get_filename(fullname)
        try:
            data = self.get_data(path)
        except OSError as e:
            raise ImportError('source not available through get_data()', name=fullname) from e
        return decode_source(data)

    def source_to_code(self, data, path):
        """Compile source bytes or text read from `path`."""
        return _core._call_with_frames_removed(compile, data, path, 'exec',
                                               dont_inherit=True)

    def get_code(self, fullname):
        source_path = self.get_filename(fullname)
        source = self.get_data(source_path)
        try:
            cache_path = cache_from_source(source_path)
        except NotImplementedError:
            cache_path = None
        if cache_path is None:
            return self.source_to_code(source, source_path)
        digest = _imp.source_hash(_HASH_KEY, source)
        try:
            cached = self.get_data(cache_path)
        except OSError:
            cached = None
        if cached is not None:
            code, _ = _compiled_verdict(cached, digest)
            if code is not None:
                _imp._fix_co_filename(code, source_path)
                _core._trace(_core._TRACE_LOADS, f'code of {fullname} read from {cache_path}')
                return code
        code = self.source_to_code(source, source_path)
        if not sys.dont_write_bytecode:
            data = bytearray(MAGIC_NUMBER)
            data += _TRUSTED_FLAGS_WORD
            data += digest
            data += marshal.dumps(code)
            self.set_data(cache_path, bytes(data))
            _core._trace(_core._TRACE_LOADS, f'code of {fullname} written to {cache_path}')
        return code


class SourcelessFileLoader(_FileLoaderBase):
    """Loads a module from a compiled file that has no source beside it."""

    def get_code(self, fullname):
        path = self.get_filename(fullname)
        data = self.get_data(path)
        code, wrong = _compiled_verdict(data)
        if code is None:
            raise ImportError(f'{path!r} {wrong}', name=fullname, path=path)
        return code

    def get_source(self, fullname):
        return None


class ExtensionFileLoader(_FileLoaderBase):
    """Loader of native extension files. This system loads none (no
    suffix is recognised), so creating a module from one fails."""

    def create_module(self, spec):
        raise ImportError(f'cannot load extension module {spec.name!r}: '
                          'extension modules are not supported', name=spec.name, path=self.path)

    def exec_module(self, module):
        pass

    def get_code(self, fullname):
        return None

    def get_source(self, fullname):
        return None


# Which loader reads a file, by its suffix, in the order a directory is
# searched: extension modules, then source, then compiled files.
_LOADER_OF_SUFFIX = dict.fromkeys(EXTENSION_SUFFIXES, ExtensionFileLoader)
_LOADER_OF_SUFFIX.update(dict.fromkeys(SOURCE_SUFFIXES, SourceFileLoader))
_LOADER_OF_SUFFIX.update(dict.fromkeys(BYTECODE_SUFFIXES, SourcelessFileLoader))


def _spec_at(name, loader, origin, search):
    """The spec of a module read from the file `origin` (None when the
    loader names no file), with its compiled file filled in; `search` is
    the package's finished search list, or None for a plain module."""
    spec = _core.ModuleSpec(name, loader, origin=origin)
    spec.submodule_search_locations = search
    if origin is not None:
        spec.has_location = True
        spec.cached = _core._compiled_form_of(origin)
    return spec


def _file_loader_class(path):
    """The loader class the suffix table gives the file `path`, or None."""
    for suffix, loader_class in _LOADER_OF_SUFFIX.items():
        if path.endswith(suffix):
            return loader_class
    return None


def _absolute(path):
    """`path` from the root; left as it is when the working directory
    cannot be read."""
    if path.startswith('/'):
        return path
    try:
        here = posix.getcwd()
    except OSError:
        return path
    return f'{here}/{path}'


def spec_from_file_location(name, location=None, *, loader=None,
                            submodule_search_locations=None):
    """A spec for module `name` read from the file `location` (asked of the
    loader when not given). Without a loader one is chosen by the file's
    suffix (None when none fits).

    `submodule_search_locations` makes the module a package searching
    those places, taken as given. Left None, it is filled in from the
    loader: its is_package(name) saying True makes a package (a loader
    without one makes a plain module). A package with no place named, an
    empty list passed or one the loader declared, searches the directory
    of its file; the caller's list itself is left empty."""
    if location is None:
        origin = _core._loader_filename(loader, name)
    else:
        origin = _absolute(posix.fspath(location))
    if loader is None:
        chosen = None if origin is None else _file_loader_class(origin)
        if chosen is None:
            return None
        loader = chosen(name, origin)

    places = submodule_search_locations
    if places is None and _core._loader_says_package(loader, name):
        places = []
    if places is not None and len(places) == 0 and origin is not None:
        places = [origin.rpartition('/')[0]]
    return _spec_at(name, loader, origin, places)


# ---------------------------------------------------------------------------
# Finders

class FileFinder:
    """Finds modules and packages in one directory."""

    def __init__(self, path, *loader_details):
        # suffix -> loader class, in the order a directory is searched.
        self._suffix_loaders = {}
        for loader_class, suffixes in loader_details:
            for suffix in suffixes:
                self._suffix_loaders.setdefault(suffix, loader_class)
        if path in ('', '.'):
            path = posix.getcwd()
        elif not path.startswith('/'):
            path = f'{posix.getcwd()}/{path}'
        self.path = path
        self._folder = path.rstrip('/') + '/'
        self._index = {}
        self._index_stamp = None

    def __repr__(self):
        return f'FileFinder({self.path!r})'

    @classmethod
    def path_hook(cls, *loader_details):
        """A sys.path_hooks entry making a FileFinder for each directory."""
        def make_file_finder(path):
            if _path_kind(path) is not _DIR:
                raise ImportError('only directories are supported', path=path)
            return cls(path, *loader_details)
        return make_file_finder

    def invalidate_caches(self):
        """Forget the directory listing."""
        self._index_stamp = None

    def _kinds(self, stem):
        """The endings the directory has for `stem`: '' for a bare entry
        (maybe a package directory), else the rest of the file name from
        its first dot. The index is rebuilt when the directory changes."""
        try:
            stamp = posix.stat(self.path).st_mtime
        except OSError:
            stamp = None
        if stamp is None or stamp != self._index_stamp:
            index = {}
            if stamp is not None:
                try:
                    entries = posix.listdir(self.path)
                except OSError:
                    entries = ()
                for entry in entries:
                    cut = entry.find('.', 1)
                    if cut < 0:
                        index.setdefault(entry, set()).add('')
                    else:
                        index.setdefault(entry[:cut], set()).add(entry[cut:])
            self._index = index
            self._index_stamp = stamp
        return self._index.get(stem)

    def _first_file(self, fullname, base, suffixes, package_dir):
        """The spec of the first usable file `base` + suffix, trying the
        loaders' suffixes in order (only those in `suffixes` when given)."""
        for suffix, loader_class in self._suffix_loaders.items():
            if suffixes is not None and suffix not in suffixes:
                continue
            path = base + suffix
            if _path_kind(path) is not _FILE or not _loadable_here(path):
                continue
            # Loader classes take (fullname, path), as documented; ours are
            # also told what this finder saw.
            loader = loader_class(fullname, path)
            if isinstance(loader, _FileLoaderBase):
                loader._package = package_dir is not None
            return _spec_at(fullname, loader, path,
                            None if package_dir is None else [package_dir])
        return None

    def find_spec(self, fullname, target=None):
        stem = fullname.rpartition('.')[2]
        kinds = self._kinds(stem)
        if not kinds:
            return None
        folder = self._folder + stem
        is_dir = '' in kinds and _path_kind(folder) is _DIR
        if is_dir:
            spec = self._first_file(fullname, folder + '/__init__', None, folder)
            if spec is not None:
                return spec
        spec = self._first_file(fullname, folder, kinds, None)
        if spec is not None or not is_dir:
            return spec
        # A directory without __init__: one portion of a namespace package.
        spec = _core.ModuleSpec(fullname, None)
        spec.submodule_search_locations = [folder]
        return spec


class PathFinder:
    """The sys.meta_path finder for sys.path and packages' __path__."""

    @staticmethod
    def invalidate_caches():
        """Clear the caches of the cached finders; forget the entries that
        have no finder or are not absolute directory names."""
        cache = sys.path_importer_cache
        stale = [entry for entry, finder in cache.items()
                 if finder is None or not (isinstance(entry, str) and entry.startswith('/'))]
        for entry in stale:
            del cache[entry]
        for finder in list(cache.values()):
            clear = getattr(finder, 'invalidate_caches', None)
            if clear is not None:
                clear()

    @classmethod
    def find_spec(cls, fullname, path=None, target=None):
        """The spec of `fullname` along `path` (sys.path when None)."""
        if path is not None and iter(path) is path:
            # A one-shot iterator: a namespace package reads its path again.
            path = list(path)
        spec, portions = _search_entries(fullname, sys.path if path is None else path, target)
        if spec is None and portions:
            spec = _namespace_spec(fullname, path)
        return spec


def _reading(method):
    """A method of _PortionsAlong that answers from the portions found now."""
    def answer(self, *args):
        return getattr(self._now(), method)(*args)
    answer.__name__ = method
    return answer


class _PortionsAlong:
    """The __path__ of a namespace package. It holds no portions of its
    own: every read searches the path the package was found along (`along`,
    the parent package's __path__ object, or None for whatever sys.path is
    then) and shows the directories that make up the package there now, in
    path order and up to a regular package of the same name if one has
    appeared. So it grows and shrinks with that path and is empty once no
    portion is left. Entries the program appends come after those."""

    def __init__(self, name, along):
        self._name = name
        self._along = along
        self._appended = []

    def _now(self):
        entries = sys.path if self._along is None else self._along
        return _search_entries(self._name, entries)[1] + self._appended

    __iter__ = _reading('__iter__')
    __len__ = _reading('__len__')
    __getitem__ = _reading('__getitem__')
    __contains__ = _reading('__contains__')

    def append(self, entry):
        self._appended.append(entry)

    def __repr__(self):
        return f'<namespace search path of {self._name!r}: {self._now()!r}>'


class NamespaceLoader:
    """The loader of namespace packages. Such a package has no file and
    runs no code, so this loader's answers are fixed; its portions belong to
    its spec (`submodule_search_locations`, the module's __path__). The
    arguments are those of the documented signature and are not kept."""

    # Read by the core's module repr, which shows such a module's portions.
    _namespace_kind = True

    def __init__(self, name, path, path_finder):
        pass

    # The module is a plain one and nothing runs in it.

    def create_module(self, spec):
        return None

    def exec_module(self, module):
        pass

    # What the package is made of: no file, an empty body.

    def is_package(self, fullname):
        return True

    def get_code(self, fullname):
        return compile('', f'<namespace package {fullname}>', 'exec')

    def get_source(self, fullname):
        return ''

    def load_module(self, fullname):
        """Deprecated (use exec_module()): the namespace package `fullname`
        as sys.modules has it, made and registered there first if missing."""
        _warnings.warn('NamespaceLoader.load_module() is deprecated and slated for '
                       'removal in Python 3.15; use exec_module() instead',
                       DeprecationWarning, stacklevel=2)
        module = sys.modules.get(fullname)
        if module is None:
            parent, dot, _ = fullname.rpartition('.')
            along = (getattr(sys.modules.get(parent), '__path__', None) or ()) if dot else None
            module = _core.module_from_spec(_namespace_spec(fullname, along, self))
            sys.modules[fullname] = module
        return module


def _namespace_spec(fullname, along, loader=None):
    """The spec of namespace package `fullname` found along the path `along`
    (None for sys.path), which its __path__ keeps searching."""
    search = _PortionsAlong(fullname, along)
    if loader is None:
        loader = NamespaceLoader(fullname, search, PathFinder.find_spec)
    spec = _core.ModuleSpec(fullname, loader)
    spec.submodule_search_locations = search
    return spec


# ---------------------------------------------------------------------------
# Walking path entries
#
# A path entry is a key of sys.path_importer_cache (`_entry_key`); the
# cache holds each key's finder, made on first sight of the key by the
# first hook of sys.path_hooks that accepts it (`_first_hooked_finder`),
# or None when none does. `_search_entries` asks those finders in path
# order (`_spec_at_entry` for one entry) and reads their answers as PEP 420
# says.

_UNSEEN = object()


def _entry_key(entry):
    """The key of the path entry `entry` in sys.path_importer_cache, or
    None when it has none: an entry that is not a str is passed over, and
    '' stands for the current directory, which may no longer exist."""
    if not isinstance(entry, str):
        return None
    if entry:
        return entry
    try:
        return posix.getcwd()
    except FileNotFoundError:
        return None


def _first_hooked_finder(key):
    """The finder the first accepting hook of sys.path_hooks makes for
    `key` (a hook refuses by raising ImportError), or None."""
    hooks = sys.path_hooks
    if hooks is not None and not hooks:
        _warnings.warn('sys.path_hooks is empty', ImportWarning)
    for hook in hooks or ():
        try:
            return hook(key)
        except ImportError:
            continue
    return None


def _spec_at_entry(fullname, entry, target):
    """The spec the finder of path entry `entry` gives for `fullname`, or
    None: an entry without a finder, a finder that finds nothing, or a spec
    that names neither a loader nor a place to search."""
    key = _entry_key(entry)
    if key is None:
        return None
    cache = sys.path_importer_cache
    finder = cache.get(key, _UNSEEN)
    if finder is _UNSEEN:
        finder = cache[key] = _first_hooked_finder(key)
    look = getattr(finder, 'find_spec', None)
    spec = None if look is None else look(fullname, target)
    if spec is not None and (spec.loader is not None
                             or spec.submodule_search_locations is not None):
        return spec
    return None


def _search_entries(fullname, entries, target=None):
    """Look for `fullname` along `entries`. Returns (spec, portions): the
    first spec that has a loader (None when no entry has one), and the
    namespace portions, directories without __init__, of the entries
    before it. With no spec those portions make a namespace package."""
    portions = []
    for entry in entries:
        spec = _spec_at_entry(fullname, entry, target)
        if spec is None:
            continue
        if spec.loader is not None:
            return spec, portions
        portions += spec.submodule_search_locations
    return None, portions
