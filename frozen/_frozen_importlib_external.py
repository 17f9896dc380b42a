"""Path-based import: the finders and loaders of modules in directories.

`PathFinder` on sys.meta_path walks sys.path (or a package's __path__), asking
the finder of each entry (made by the hooks of sys.path_hooks and kept in
sys.path_importer_cache).  `FileFinder` looks in one directory through a
cache of its listing; `SourceFileLoader` compiles `.py` files and keeps
checked hash-based compiled files in `__pycache__`.

Compiled files are trusted only with a check: a file in `__pycache__` is used
when it is a checked hash-based one whose hash matches the source it was
made from.  Timestamp-based and unchecked files are never loaded; files
without a source (`.pyc` beside the modules) are never loaded from the
standard-library directory.
"""

# Filled by _set_bootstrap_module.
_bootstrap = None
sys = None
_imp = None
_thread = None
_warnings = None
_weakref = None
_os = None
_io = None
marshal = None

path_sep = '/'
path_separators = '/'
_pathseps_with_colon = {':/'}

_PYCACHE = '__pycache__'
_OPT = 'opt-'
SOURCE_SUFFIXES = ['.py']
BYTECODE_SUFFIXES = ['.pyc']
EXTENSION_SUFFIXES = []

# The first four bytes of a compiled file: the magic number and CR LF.
MAGIC_NUMBER = None
_RAW_MAGIC_NUMBER = None

# Flags word of a compiled file's header.
_FLAG_HASH_BASED = 0b01
_FLAG_CHECK_SOURCE = 0b10


def _pack_uint32(x):
    return (int(x) & 0xFFFFFFFF).to_bytes(4, 'little')


def _unpack_uint32(data):
    assert len(data) == 4
    return int.from_bytes(data, 'little')


# ---- Paths -----------------------------------------------------------------------------------

def _path_join(*path_parts):
    result = ''
    for part in path_parts:
        if not part:
            continue
        if part.startswith(path_sep) or not result:
            result = part
        elif result.endswith(path_sep):
            result += part
        else:
            result += path_sep + part
    return result


def _path_split(path):
    head, _, tail = path.rpartition(path_sep)
    return head, tail


def _path_stat(path):
    return _os.stat(path)


def _path_is_mode_type(path, mode):
    try:
        stat_info = _path_stat(path)
    except OSError:
        return False
    return (stat_info.st_mode & 0o170000) == mode


def _path_isfile(path):
    return _path_is_mode_type(path, 0o100000)


def _library_file_listed(path):
    """False for a file inside the verified library that its manifest does not
    list: such a file was never checked, so it is not loaded."""
    check = getattr(_imp, "_library_file_listed", None)
    return check is None or check(path)


def _path_isdir(path):
    if not path:
        path = _os.getcwd()
    return _path_is_mode_type(path, 0o040000)


def _path_isabs(path):
    return path.startswith(path_sep)


def _path_abspath(path):
    if not _path_isabs(path):
        path = _path_join(_os.getcwd(), path)
    return path


def _path_within(path, directory):
    """True when `path` lies in `directory` (or below)."""
    if not directory:
        return False
    directory = directory.rstrip(path_sep)
    return path == directory or path.startswith(directory + path_sep)


def _stdlib_dirs():
    dirs = []
    stdlib = getattr(sys, '_stdlib_dir', None)
    if stdlib:
        dirs.append(stdlib)
    return dirs


def _write_atomic(path, data, mode=0o666):
    """Write `data` to `path` through a temporary file renamed over it, so a
    reader never sees a partial file."""
    path_tmp = f'{path}.{id(path)}.{_thread.get_ident()}'
    fd = _os.open(path_tmp, _os.O_EXCL | _os.O_CREAT | _os.O_WRONLY, mode & 0o666)
    try:
        with _io.FileIO(fd, 'wb') as file:
            view = memoryview(data)
            while view:
                written = file.write(view)
                view = view[written:]
        _os.replace(path_tmp, path)
    except OSError:
        try:
            _os.unlink(path_tmp)
        except OSError:
            pass
        raise


def _calc_mode(path):
    try:
        mode = _path_stat(path).st_mode
    except OSError:
        mode = 0o666
    # Readable and writable by the owner whatever the source's mode.
    mode |= 0o200
    return mode


# ---- Compiled-file names -----------------------------------------------------------------------

def cache_from_source(path, debug_override=None, *, optimization=None):
    """The path of the compiled file of source file `path`."""
    if debug_override is not None:
        _warnings.warn("the debug_override parameter is deprecated; use 'optimization' instead",
                       DeprecationWarning)
        if optimization is not None:
            raise TypeError('debug_override or optimization must be set to None')
        optimization = '' if debug_override else 1
    path = _os.fspath(path)
    head, tail = _path_split(path)
    base, sep, rest = tail.rpartition('.')
    tag = getattr(getattr(sys, 'implementation', None), 'cache_tag', None)
    if tag is None:
        raise NotImplementedError('sys.implementation.cache_tag is None')
    almost_filename = ''.join([(base if base else rest), sep, tag])
    if optimization is None:
        flags = getattr(sys, 'flags', None)
        level = getattr(flags, 'optimize', 0) if flags is not None else 0
        optimization = '' if level == 0 else level
    optimization = str(optimization)
    if optimization != '':
        if not optimization.isalnum():
            raise ValueError(f'{optimization!r} is not alphanumeric')
        almost_filename = f'{almost_filename}.{_OPT}{optimization}'
    filename = almost_filename + BYTECODE_SUFFIXES[0]
    prefix = getattr(sys, 'pycache_prefix', None)
    if prefix is not None:
        if not _path_isabs(head):
            head = _path_join(_os.getcwd(), head)
        return _path_join(prefix, head.lstrip(path_sep), filename)
    return _path_join(head, _PYCACHE, filename)


def source_from_cache(path):
    """The path of the source file of compiled file `path`."""
    if getattr(getattr(sys, 'implementation', None), 'cache_tag', None) is None:
        raise NotImplementedError('sys.implementation.cache_tag is None')
    path = _os.fspath(path)
    head, pycache_filename = _path_split(path)
    head, pycache = _path_split(head)
    if pycache != _PYCACHE:
        raise ValueError(f'{_PYCACHE} not bottom-level directory in {path!r}')
    dot_count = pycache_filename.count('.')
    if dot_count not in {2, 3}:
        raise ValueError(f'expected only 2 or 3 dots in {pycache_filename!r}')
    elif dot_count == 3:
        optimization = pycache_filename.rsplit('.', 2)[-2]
        if not optimization.startswith(_OPT):
            raise ValueError(f'optimization portion of filename does not start with {_OPT!r}')
        opt_level = optimization[len(_OPT):]
        if not opt_level.isalnum():
            raise ValueError(f'optimization level {optimization!r} is not an alphanumeric value')
    base_filename = pycache_filename.partition('.')[0]
    return _path_join(head, base_filename + SOURCE_SUFFIXES[0])


def _get_sourcefile(bytecode_path):
    if len(bytecode_path) == 0:
        return None
    rest, _, extension = bytecode_path.rpartition('.')
    if not rest or extension.lower()[-3:-1] != 'py':
        return bytecode_path
    try:
        source_path = source_from_cache(bytecode_path)
    except (NotImplementedError, ValueError):
        source_path = bytecode_path[:-1]
    return source_path if _path_isfile(source_path) else bytecode_path


def _get_cached(filename):
    if filename.endswith(tuple(SOURCE_SUFFIXES)):
        try:
            return cache_from_source(filename)
        except NotImplementedError:
            pass
    elif filename.endswith(tuple(BYTECODE_SUFFIXES)):
        return filename
    return None


# ---- Compiled files ----------------------------------------------------------------------------

def _classify_pyc(data, name, exc_details):
    """Check the magic number and flags of a compiled file's header; the
    flags word."""
    magic = data[:4]
    if magic != MAGIC_NUMBER:
        message = f'bad magic number in {name!r}: {magic!r}'
        _bootstrap._verbose_message('{}', message)
        raise ImportError(message, **exc_details)
    if len(data) < 16:
        message = f'reached EOF while reading pyc header of {name!r}'
        _bootstrap._verbose_message('{}', message)
        raise EOFError(message)
    flags = _unpack_uint32(data[4:8])
    if flags & ~0b11:
        message = f'invalid flags {flags!r} in {name!r}'
        raise ImportError(message, **exc_details)
    return flags


def _validate_hash_pyc(data, source_hash, name, exc_details):
    """The hash recorded in a hash-based compiled file must be `source_hash`."""
    if data[8:16] != source_hash:
        raise ImportError(f'hash in bytecode doesn\'t match hash of source {name!r}', **exc_details)


def _compile_bytecode(data, name=None, bytecode_path=None, source_path=None):
    """The code object marshalled in `data`."""
    code = marshal.loads(data)
    if isinstance(code, type(_compile_bytecode.__code__)):
        _bootstrap._verbose_message('code object from {!r}', bytecode_path)
        if source_path is not None:
            _imp._fix_co_filename(code, source_path)
        return code
    raise ImportError(f'Non-code object in {bytecode_path!r}', name=name, path=bytecode_path)


def _code_to_hash_pyc(code, source_hash, checked=True):
    data = bytearray(MAGIC_NUMBER)
    flags = 0b1 | checked << 1
    data.extend(_pack_uint32(flags))
    assert len(source_hash) == 8
    data.extend(source_hash)
    data.extend(marshal.dumps(code))
    return data


def _code_to_timestamp_pyc(code, mtime=0, source_size=0):
    data = bytearray(MAGIC_NUMBER)
    data.extend(_pack_uint32(0))
    data.extend(_pack_uint32(mtime))
    data.extend(_pack_uint32(source_size))
    data.extend(marshal.dumps(code))
    return data


def decode_source(source_bytes):
    """Source bytes as text: the encoding of its coding declaration (UTF-8
    by default, a UTF-8 signature dropped), with universal newlines."""
    data = bytes(source_bytes)
    encoding = 'utf-8'
    if data.startswith(b'\xef\xbb\xbf'):
        data = data[3:]
        encoding = 'utf-8'
    else:
        declared = _find_coding(data)
        if declared is not None:
            encoding = declared
    text = data.decode(encoding)
    if '\r' in text:
        text = text.replace('\r\n', '\n').replace('\r', '\n')
    return text


def _find_coding(data):
    """The encoding named by a coding declaration on one of the first two
    lines, or None."""
    lines = data.split(b'\n', 2)[:2]
    for index, line in enumerate(lines):
        stripped = line.lstrip(b' \t\f')
        if not stripped.startswith(b'#'):
            if index == 0 and stripped.strip() == b'':
                continue
            return None
        position = stripped.find(b'coding')
        if position < 0:
            continue
        rest = stripped[position + 6:]
        if not rest or rest[:1] not in (b':', b'='):
            continue
        rest = rest[1:].lstrip(b' \t')
        end = 0
        while end < len(rest) and (rest[end:end + 1].isalnum() or rest[end:end + 1] in (b'-', b'_', b'.')):
            end += 1
        if end:
            return rest[:end].decode('ascii')
    return None


# ---- Module specs ------------------------------------------------------------------------------

_POPULATE = object()


def spec_from_file_location(name, location=None, *, loader=None, submodule_search_locations=_POPULATE):
    """A module spec for a file location."""
    if location is None:
        location = '<unknown>'
        if hasattr(loader, 'get_filename'):
            try:
                location = loader.get_filename(name)
            except ImportError:
                pass
    else:
        location = _os.fspath(location)
        try:
            location = _path_abspath(location)
        except OSError:
            pass
    spec = _bootstrap.ModuleSpec(name, loader, origin=location)
    spec._set_fileattr = True
    if loader is None:
        for loader_class, suffixes in _get_supported_file_loaders():
            if location.endswith(tuple(suffixes)):
                loader = loader_class(name, location)
                spec.loader = loader
                break
        else:
            return None
    if submodule_search_locations is _POPULATE:
        if hasattr(loader, 'is_package'):
            try:
                is_package = loader.is_package(name)
            except ImportError:
                pass
            else:
                if is_package:
                    spec.submodule_search_locations = []
    else:
        spec.submodule_search_locations = submodule_search_locations
    if spec.submodule_search_locations == []:
        if location:
            dirname = _path_split(location)[0]
            spec.submodule_search_locations.append(dirname)
    return spec


# ---- Loaders -----------------------------------------------------------------------------------

def _check_name(method):
    """The loader method refuses names other than the loader's own."""
    def _check_name_wrapper(self, name=None, *args, **kwargs):
        if name is None:
            name = self.name
        elif self.name != name:
            raise ImportError(f'loader for {self.name} cannot handle {name}', name=name)
        return method(self, name, *args, **kwargs)
    for attr in ('__module__', '__name__', '__qualname__', '__doc__'):
        if hasattr(method, attr):
            setattr(_check_name_wrapper, attr, getattr(method, attr))
    return _check_name_wrapper


class _LoaderBasics:
    """What the source and sourceless loaders share."""

    def is_package(self, fullname):
        filename = _path_split(self.get_filename(fullname))[1]
        filename_base = filename.rsplit('.', 1)[0]
        tail_name = fullname.rpartition('.')[2]
        return filename_base == '__init__' and tail_name != '__init__'

    def create_module(self, spec):
        """The default module."""

    def exec_module(self, module):
        code = self.get_code(module.__name__)
        if code is None:
            raise ImportError(f'cannot load module {module.__name__!r} when get_code() returns None')
        _bootstrap._call_with_frames_removed(exec, code, module.__dict__)


class SourceLoader(_LoaderBasics):
    """A loader of source files, with compiled files as a cache."""

    def path_mtime(self, path):
        raise OSError

    def path_stats(self, path):
        return {'mtime': self.path_mtime(path)}

    def _cache_bytecode(self, source_path, cache_path, data):
        return self.set_data(cache_path, data)

    def set_data(self, path, data):
        """Write a compiled file (nothing by default)."""

    def get_source(self, fullname):
        path = self.get_filename(fullname)
        try:
            source_bytes = self.get_data(path)
        except OSError as exc:
            raise ImportError('source not available through get_data()', name=fullname) from exc
        return decode_source(source_bytes)

    def source_to_code(self, data, path, *, _optimize=-1):
        return _bootstrap._call_with_frames_removed(compile, data, path, 'exec', dont_inherit=True,
                                                    optimize=_optimize)

    def get_code(self, fullname):
        """The code of the module: from a matching checked hash-based
        compiled file when there is one, else compiled from the source (and
        then cached when allowed)."""
        source_path = self.get_filename(fullname)
        source_bytes = None
        source_hash = None
        bytecode_path = None
        try:
            bytecode_path = cache_from_source(source_path)
        except NotImplementedError:
            pass
        if bytecode_path is not None and marshal is not None:
            try:
                data = self.get_data(bytecode_path)
            except OSError:
                pass
            else:
                exc_details = {'name': fullname, 'path': bytecode_path}
                try:
                    flags = _classify_pyc(data, fullname, exc_details)
                    if flags != _FLAG_HASH_BASED | _FLAG_CHECK_SOURCE:
                        raise ImportError('compiled file is not checked against its source', **exc_details)
                    source_bytes = self.get_data(source_path)
                    source_hash = _imp.source_hash(_RAW_MAGIC_NUMBER, source_bytes)
                    _validate_hash_pyc(data, source_hash, fullname, exc_details)
                except (ImportError, EOFError):
                    pass
                else:
                    _bootstrap._verbose_message('{} matches {}', bytecode_path, source_path)
                    try:
                        return _compile_bytecode(memoryview(data)[16:], name=fullname,
                                                 bytecode_path=bytecode_path, source_path=source_path)
                    except (ValueError, EOFError, TypeError, ImportError):
                        # Damaged marshal data: compile the source instead.
                        pass
        if source_bytes is None:
            source_bytes = self.get_data(source_path)
        code_object = self.source_to_code(source_bytes, source_path)
        _bootstrap._verbose_message('code object from {}', source_path)
        if (not getattr(sys, 'dont_write_bytecode', True) and bytecode_path is not None and
                marshal is not None):
            if source_hash is None:
                source_hash = _imp.source_hash(_RAW_MAGIC_NUMBER, source_bytes)
            try:
                data = _code_to_hash_pyc(code_object, source_hash, True)
            except (ValueError, TypeError):
                data = None
            if data is not None:
                try:
                    self._cache_bytecode(source_path, bytecode_path, data)
                except NotImplementedError:
                    pass
        return code_object


class FileLoader:
    """A loader of one file path."""

    def __init__(self, fullname, path):
        self.name = fullname
        self.path = path

    def __eq__(self, other):
        return self.__class__ == other.__class__ and self.__dict__ == other.__dict__

    def __hash__(self):
        return hash(self.name) ^ hash(self.path)

    @_check_name
    def get_filename(self, fullname):
        return self.path

    def get_data(self, path):
        with _io.FileIO(path, 'r') as file:
            return file.readall()

    def __repr__(self):
        return f'<{type(self).__module__}.{type(self).__qualname__} object>'


class SourceFileLoader(FileLoader, SourceLoader):
    """Loads modules from `.py` files."""

    def path_stats(self, path):
        st = _path_stat(path)
        return {'mtime': st.st_mtime, 'size': st.st_size}

    def _cache_bytecode(self, source_path, bytecode_path, data):
        mode = _calc_mode(source_path)
        return self.set_data(bytecode_path, data, _mode=mode)

    def set_data(self, path, data, *, _mode=0o666):
        parent, filename = _path_split(path)
        path_parts = []
        while parent and not _path_isdir(parent):
            parent, part = _path_split(parent)
            path_parts.append(part)
        for part in reversed(path_parts):
            parent = _path_join(parent, part)
            try:
                _os.mkdir(parent)
            except FileExistsError:
                continue
            except OSError as exc:
                _bootstrap._verbose_message('could not create {!r}: {!r}', parent, exc)
                return
        try:
            _write_atomic(path, data, _mode)
            _bootstrap._verbose_message('created {!r}', path)
        except OSError as exc:
            _bootstrap._verbose_message('could not create {!r}: {!r}', path, exc)


class SourcelessFileLoader(FileLoader, _LoaderBasics):
    """Loads modules from compiled files that have no source."""

    def get_code(self, fullname):
        path = self.get_filename(fullname)
        for directory in _stdlib_dirs():
            if _path_within(path, directory):
                raise ImportError(f'compiled file without source refused in the library: {path!r}',
                                  name=fullname, path=path)
        if marshal is None:
            raise ImportError('marshal is not available', name=fullname, path=path)
        data = self.get_data(path)
        exc_details = {'name': fullname, 'path': path}
        _classify_pyc(data, fullname, exc_details)
        return _compile_bytecode(memoryview(data)[16:], name=fullname, bytecode_path=path)

    def get_source(self, fullname):
        return None


class ExtensionFileLoader(FileLoader, _LoaderBasics):
    """Extension modules cannot be loaded by this interpreter."""

    def __init__(self, name, path):
        self.name = name
        self.path = path

    def create_module(self, spec):
        raise ImportError(f'extension modules are not supported: {spec.origin!r}',
                          name=spec.name, path=spec.origin)

    def exec_module(self, module):
        raise ImportError('extension modules are not supported', name=module.__name__)

    def is_package(self, fullname):
        file_name = _path_split(self.path)[1]
        return any(file_name == '__init__' + suffix for suffix in EXTENSION_SUFFIXES)

    def get_code(self, fullname):
        return None

    def get_source(self, fullname):
        return None

    @_check_name
    def get_filename(self, fullname):
        return self.path


# ---- Namespace packages ------------------------------------------------------------------------

class _NamespacePath:
    """The __path__ of a namespace package: recomputed when the parent's
    path changes or the caches are invalidated."""

    _epoch = 0

    def __init__(self, name, path, path_finder):
        self._name = name
        self._path = path
        self._last_parent_path = tuple(self._get_parent_path())
        self._last_epoch = self._epoch
        self._path_finder = path_finder

    def _find_parent_path_names(self):
        parent, dot, me = self._name.rpartition('.')
        if dot == '':
            return 'sys', 'path'
        return parent, '__path__'

    def _get_parent_path(self):
        parent_module_name, path_attr_name = self._find_parent_path_names()
        return getattr(sys.modules[parent_module_name], path_attr_name)

    def _recalculate(self):
        parent_path = tuple(self._get_parent_path())
        if parent_path != self._last_parent_path or self._epoch != self._last_epoch:
            spec = self._path_finder(self._name, parent_path)
            if spec is not None and spec.loader is None:
                if spec.submodule_search_locations:
                    self._path = spec.submodule_search_locations
            self._last_parent_path = parent_path
            self._last_epoch = self._epoch
        return self._path

    def __iter__(self):
        return iter(self._recalculate())

    def __getitem__(self, index):
        return self._recalculate()[index]

    def __setitem__(self, index, path):
        self._path[index] = path

    def __len__(self):
        return len(self._recalculate())

    def __repr__(self):
        return f'_NamespacePath({self._path!r})'

    def __contains__(self, item):
        return item in self._recalculate()

    def append(self, item):
        self._path.append(item)


class NamespaceLoader:
    """The loader of namespace packages: nothing to run."""

    def __init__(self, name, path, path_finder):
        self._path = _NamespacePath(name, path, path_finder)

    def is_package(self, fullname):
        return True

    def get_source(self, fullname):
        return ''

    def get_code(self, fullname):
        return compile('', '<string>', 'exec', dont_inherit=True)

    def create_module(self, spec):
        """The default module."""

    def exec_module(self, module):
        pass


# ---- Finders -----------------------------------------------------------------------------------

class PathFinder:
    """The meta path finder over sys.path and packages' __path__."""

    @staticmethod
    def invalidate_caches():
        for name, finder in list(sys.path_importer_cache.items()):
            if finder is None or not _path_isabs(name):
                del sys.path_importer_cache[name]
            elif hasattr(finder, 'invalidate_caches'):
                finder.invalidate_caches()
        _NamespacePath._epoch += 1

    @staticmethod
    def _path_hooks(path):
        if sys.path_hooks is not None and not sys.path_hooks:
            _warnings.warn('sys.path_hooks is empty', ImportWarning)
        for hook in sys.path_hooks:
            try:
                return hook(path)
            except ImportError:
                continue
        return None

    @classmethod
    def _path_importer_cache(cls, path):
        if path == '':
            try:
                path = _os.getcwd()
            except FileNotFoundError:
                return None
        try:
            finder = sys.path_importer_cache[path]
        except KeyError:
            finder = cls._path_hooks(path)
            sys.path_importer_cache[path] = finder
        return finder

    @classmethod
    def _get_spec(cls, fullname, path, target=None):
        namespace_path = []
        for entry in path:
            if not isinstance(entry, str):
                continue
            finder = cls._path_importer_cache(entry)
            if finder is not None:
                spec = finder.find_spec(fullname, target)
                if spec is None:
                    continue
                if spec.loader is not None:
                    return spec
                portions = spec.submodule_search_locations
                if portions is None:
                    raise ImportError('spec missing loader')
                namespace_path.extend(portions)
        spec = _bootstrap.ModuleSpec(fullname, None)
        spec.submodule_search_locations = namespace_path
        return spec

    @classmethod
    def find_spec(cls, fullname, path=None, target=None):
        """The spec of `fullname` on `path` (sys.path by default), a
        namespace package when only directories without __init__ match."""
        if path is None:
            path = sys.path
        spec = cls._get_spec(fullname, path, target)
        if spec is None:
            return None
        if spec.loader is None:
            namespace_path = spec.submodule_search_locations
            if namespace_path:
                spec.origin = None
                loader = NamespaceLoader(fullname, namespace_path, cls._get_spec)
                spec.submodule_search_locations = loader._path
                spec.loader = loader
                return spec
            return None
        return spec


class FileFinder:
    """Finds modules in one directory, through a cache of its listing that
    is read again when the directory's modification time changes."""

    def __init__(self, path, *loader_details):
        loaders = []
        for loader, suffixes in loader_details:
            loaders.extend((suffix, loader) for suffix in suffixes)
        self._loaders = loaders
        if not path or path == '.':
            self.path = _os.getcwd()
        else:
            self.path = _path_abspath(path)
        self._path_mtime = -1
        self._path_cache = set()

    def invalidate_caches(self):
        self._path_mtime = -1

    def _get_spec(self, loader_class, fullname, path, smsl, target):
        loader = loader_class(fullname, path)
        return spec_from_file_location(fullname, path, loader=loader, submodule_search_locations=smsl)

    def find_spec(self, fullname, target=None):
        is_namespace = False
        tail_module = fullname.rpartition('.')[2]
        try:
            mtime = _path_stat(self.path or _os.getcwd()).st_mtime
        except OSError:
            mtime = -1
        if mtime != self._path_mtime:
            self._fill_cache()
            self._path_mtime = mtime
        cache = self._path_cache
        base_path = _path_join(self.path, tail_module)
        if tail_module in cache:
            for suffix, loader_class in self._loaders:
                full_path = _path_join(base_path, '__init__' + suffix)
                _bootstrap._verbose_message('trying {}', full_path, verbosity=2)
                if _path_isfile(full_path) and _library_file_listed(full_path):
                    return self._get_spec(loader_class, fullname, full_path, [base_path], target)
            is_namespace = _path_isdir(base_path)
        for suffix, loader_class in self._loaders:
            if tail_module + suffix in cache:
                full_path = _path_join(self.path, tail_module + suffix)
                _bootstrap._verbose_message('trying {}', full_path, verbosity=2)
                if _path_isfile(full_path) and _library_file_listed(full_path):
                    return self._get_spec(loader_class, fullname, full_path, None, target)
        if is_namespace:
            _bootstrap._verbose_message('possible namespace for {}', base_path)
            spec = _bootstrap.ModuleSpec(fullname, None)
            spec.submodule_search_locations = [base_path]
            return spec
        return None

    def _fill_cache(self):
        try:
            contents = _os.listdir(self.path or _os.getcwd())
        except (FileNotFoundError, PermissionError, NotADirectoryError):
            contents = []
        self._path_cache = set(contents)

    @classmethod
    def path_hook(cls, *loader_details):
        """A path hook that makes a FileFinder for directories."""
        def path_hook_for_FileFinder(path):
            if not _path_isdir(path):
                raise ImportError('only directories are supported', path=path)
            return cls(path, *loader_details)
        return path_hook_for_FileFinder

    def __repr__(self):
        return f'FileFinder({self.path!r})'


# ---- Installation ------------------------------------------------------------------------------

def _get_supported_file_loaders():
    """(loader, suffixes) pairs of the file-based loaders."""
    extensions = ExtensionFileLoader, _imp.extension_suffixes()
    source = SourceFileLoader, SOURCE_SUFFIXES
    bytecode = SourcelessFileLoader, BYTECODE_SUFFIXES
    return [extensions, source, bytecode]


def all_suffixes():
    return SOURCE_SUFFIXES + BYTECODE_SUFFIXES + EXTENSION_SUFFIXES


def _set_bootstrap_module(_bootstrap_module):
    global _bootstrap, sys, _imp, _thread, _warnings, _weakref, _os, _io, marshal
    global MAGIC_NUMBER, _RAW_MAGIC_NUMBER, EXTENSION_SUFFIXES
    _bootstrap = _bootstrap_module
    sys = _bootstrap.sys
    _imp = _bootstrap._imp
    _thread = _bootstrap._thread
    _warnings = _bootstrap._warnings
    _weakref = _bootstrap._weakref
    modules = sys.modules

    def native(name):
        if name in modules:
            return modules[name]
        return _bootstrap._builtin_from_name(name)

    _os = native('posix')
    _io = native('_io')
    try:
        marshal = native('marshal')
    except ImportError:
        # Without marshal no compiled file is read or written.
        marshal = None
    _RAW_MAGIC_NUMBER = _imp.pyc_magic_number_token
    MAGIC_NUMBER = _RAW_MAGIC_NUMBER.to_bytes(4, 'little')
    EXTENSION_SUFFIXES = _imp.extension_suffixes()


def _install(_bootstrap_module):
    """Install the path-based finder and the directory hook."""
    _set_bootstrap_module(_bootstrap_module)
    supported_loaders = _get_supported_file_loaders()
    sys.path_hooks.extend([FileFinder.path_hook(*supported_loaders)])
    sys.meta_path.append(PathFinder)
