"""Import modules from zip archives.

A `zipimporter` serves one path entry that names a zip file, or a directory
inside one ("archive.zip/lib/"); the start-up puts the class first in
sys.path_hooks.  It finds source modules (`.py`), packages and namespace
portions, and compiled files (`.pyc`) that have no source beside them.

Stored members are read as they are and deflated members through zlib;
other compression methods raise ZipImportError.
"""

import _frozen_importlib as _bootstrap
import _frozen_importlib_external as _bootstrap_external
import _imp
import _io
import marshal
import posix
import sys

__all__ = ['ZipImportError', 'zipimporter']

path_sep = '/'
alt_path_sep = ''


class ZipImportError(ImportError):
    pass


def _join(*pieces):
    """The non-empty pieces, each without trailing separators, one
    separator between them."""
    joined = None
    for piece in pieces:
        if piece:
            piece = piece.rstrip(path_sep)
            joined = piece if joined is None else f'{joined}{path_sep}{piece}'
    return joined or ''


# archive path -> table of contents (member name -> entry tuple).
_zip_directory_cache = {}

_module_type = type(sys)

_END_CENTRAL_DIR_SIZE = 22
_END_CENTRAL_DIR_SIGNATURE = b'PK\x05\x06'
_CENTRAL_DIR_SIGNATURE = b'PK\x01\x02'
_LOCAL_HEADER_SIGNATURE = b'PK\x03\x04'
_MAX_COMMENT_LEN = (1 << 16) - 1


class zipimporter:
    """zipimporter(archivepath) -> an importer of the modules in a zip file.

    `archivepath` names a zip file, or a path inside one: the importer then
    looks in that subdirectory of the archive."""

    def __init__(self, path):
        if not isinstance(path, str):
            raise TypeError(f'expected str, not {type(path).__name__}')
        if not path:
            raise ZipImportError('archive path is empty', path=path)
        prefix = []
        while True:
            try:
                st = posix.stat(path)
            except (OSError, ValueError):
                # A path inside the archive: walk up to the file.
                dirname, _, basename = path.rpartition(path_sep)
                if dirname == path or not dirname:
                    raise ZipImportError('not a Zip file', path=path)
                path = dirname
                prefix.append(basename)
            else:
                if (st.st_mode & 0o170000) != 0o100000:
                    raise ZipImportError('not a Zip file', path=path)
                break
        try:
            files = _zip_directory_cache[path]
        except KeyError:
            files = _read_directory(path)
            _zip_directory_cache[path] = files
        self._files = files
        self.archive = path
        self.prefix = _join(*prefix[::-1])
        if self.prefix:
            self.prefix += path_sep

    def find_spec(self, fullname, target=None):
        """The spec of `fullname` in this archive, a namespace portion for
        a directory without __init__, or None."""
        module_info = _get_module_info(self, fullname)
        if module_info is not None:
            return _bootstrap.spec_from_loader(fullname, self, is_package=module_info)
        modpath = _get_module_path(self, fullname)
        if _is_dir(self, modpath):
            path = f'{self.archive}{path_sep}{modpath}'
            spec = _bootstrap.ModuleSpec(name=fullname, loader=None, is_package=True)
            spec.submodule_search_locations.append(path)
            return spec
        return None

    def get_code(self, fullname):
        code, ispackage, modpath = _get_module_code(self, fullname)
        return code

    def get_data(self, pathname):
        """The bytes of a member, named by its path (the archive's path in
        front is accepted)."""
        if alt_path_sep:
            pathname = pathname.replace(alt_path_sep, path_sep)
        key = pathname
        if pathname.startswith(self.archive + path_sep):
            key = pathname[len(self.archive + path_sep):]
        try:
            toc_entry = self._files[key]
        except KeyError:
            raise OSError(0, '', key)
        return _get_data(self.archive, toc_entry)

    def get_filename(self, fullname):
        code, ispackage, modpath = _get_module_code(self, fullname)
        return modpath

    def get_source(self, fullname):
        mi = _get_module_info(self, fullname)
        if mi is None:
            raise ZipImportError(f"can't find module {fullname!r}", name=fullname)
        path = _get_module_path(self, fullname)
        if mi:
            fullpath = _join(path, '__init__.py')
        else:
            fullpath = f'{path}.py'
        try:
            toc_entry = self._files[fullpath]
        except KeyError:
            return None
        return _bootstrap_external.decode_source(_get_data(self.archive, toc_entry))

    def is_package(self, fullname):
        mi = _get_module_info(self, fullname)
        if mi is None:
            raise ZipImportError(f"can't find module {fullname!r}", name=fullname)
        return mi

    def create_module(self, spec):
        return None

    def exec_module(self, module):
        code, ispackage, modpath = _get_module_code(self, module.__spec__.name)
        if ispackage:
            module.__path__ = [_get_module_path_in_archive(self, module.__spec__.name)]
        module.__file__ = modpath
        exec(code, module.__dict__)

    def load_module(self, fullname):
        """Load and return the module (deprecated: use exec_module)."""
        code, ispackage, modpath = _get_module_code(self, fullname)
        mod = sys.modules.get(fullname)
        if mod is None or not isinstance(mod, _module_type):
            mod = _module_type(fullname)
            sys.modules[fullname] = mod
        mod.__loader__ = self
        try:
            if ispackage:
                mod.__path__ = [_get_module_path_in_archive(self, fullname)]
            mod.__file__ = modpath
            exec(code, mod.__dict__)
        except:
            del sys.modules[fullname]
            raise
        return sys.modules[fullname]

    def invalidate_caches(self):
        """Read the archive's directory again."""
        try:
            self._files = _read_directory(self.archive)
            _zip_directory_cache[self.archive] = self._files
        except ZipImportError:
            _zip_directory_cache.pop(self.archive, None)
            self._files = {}

    def __repr__(self):
        return f'<zipimporter object "{self.archive}{path_sep}{self.prefix}">'


# (suffix, is package, is bytecode), in the order they are tried.
_zip_searchorder = (
    (path_sep + '__init__.py', True, False),
    (path_sep + '__init__.pyc', True, True),
    ('.py', False, False),
    ('.pyc', False, True),
)


def _get_module_path(self, fullname):
    return self.prefix + fullname.rpartition('.')[2]


def _get_module_path_in_archive(self, fullname):
    return _join(self.archive, _get_module_path(self, fullname))


def _is_dir(self, path):
    # A directory member ends in a separator.
    return path + path_sep in self._files


def _get_module_info(self, fullname):
    """True for a package, False for a module, None when absent."""
    path = _get_module_path(self, fullname)
    for suffix, isbytecode_pkg, isbytecode in _zip_searchorder:
        if path + suffix in self._files:
            return isbytecode_pkg
    return None


def _unpack_uint16(data, offset):
    return int.from_bytes(data[offset:offset + 2], 'little')


def _unpack_uint32(data, offset):
    return int.from_bytes(data[offset:offset + 4], 'little')


def _read_directory(archive):
    """The table of contents of a zip file: member name -> (path of the
    member, compression, compressed size, size, offset of its local header,
    time, date, crc)."""
    try:
        fp = _io.open_code(archive)
    except OSError:
        raise ZipImportError(f"can't open Zip file: {archive!r}", path=archive)
    with fp:
        try:
            fp.seek(0, 2)
            file_size = fp.tell()
        except OSError:
            raise ZipImportError(f"can't read Zip file: {archive!r}", path=archive)
        # The end-of-directory record is in the last 22 + 65535 bytes.
        max_back = min(file_size, _END_CENTRAL_DIR_SIZE + _MAX_COMMENT_LEN)
        try:
            fp.seek(file_size - max_back)
            tail = fp.read(max_back)
        except OSError:
            raise ZipImportError(f"can't read Zip file: {archive!r}", path=archive)
        pos = tail.rfind(_END_CENTRAL_DIR_SIGNATURE)
        if pos < 0 or len(tail) - pos < _END_CENTRAL_DIR_SIZE:
            raise ZipImportError(f'not a Zip file: {archive!r}', path=archive)
        end = tail[pos:pos + _END_CENTRAL_DIR_SIZE]
        header_position = file_size - max_back + pos
        header_size = _unpack_uint32(end, 12)
        header_offset = _unpack_uint32(end, 16)
        if header_position < header_size:
            raise ZipImportError(f'bad central directory size: {archive!r}', path=archive)
        if header_position < header_offset:
            raise ZipImportError(f'bad central directory offset: {archive!r}', path=archive)
        # Bytes in front of the archive (a prepended stub) shift every offset.
        arc_offset = header_position - header_size - header_offset
        if arc_offset < 0:
            raise ZipImportError(f'bad central directory size or offset: {archive!r}', path=archive)
        try:
            fp.seek(header_position - header_size)
            directory = fp.read(header_size)
        except OSError:
            raise ZipImportError(f"can't read Zip file: {archive!r}", path=archive)
    if len(directory) != header_size:
        raise EOFError('EOF read where not expected')
    files = {}
    p = 0
    while p < len(directory):
        record = directory[p:p + 46]
        if len(record) < 46 or record[:4] != _CENTRAL_DIR_SIGNATURE:
            raise ZipImportError(f'bad central directory: {archive!r}', path=archive)
        flags = _unpack_uint16(record, 8)
        compress = _unpack_uint16(record, 10)
        time = _unpack_uint16(record, 12)
        date = _unpack_uint16(record, 14)
        crc = _unpack_uint32(record, 16)
        data_size = _unpack_uint32(record, 20)
        file_size = _unpack_uint32(record, 24)
        name_size = _unpack_uint16(record, 28)
        extra_size = _unpack_uint16(record, 30)
        comment_size = _unpack_uint16(record, 32)
        file_offset = _unpack_uint32(record, 42) + arc_offset
        name_bytes = directory[p + 46:p + 46 + name_size]
        if len(name_bytes) != name_size:
            raise ZipImportError(f'bad central directory: {archive!r}', path=archive)
        p += 46 + name_size + extra_size + comment_size
        if flags & 0x800:
            name = name_bytes.decode('utf-8', 'surrogateescape')
        else:
            name = name_bytes.decode('latin-1')
        name = name.replace('/', path_sep)
        path = _join(archive, name)
        files[name] = (path, compress, data_size, file_size, file_offset, time, date, crc)
        # Directories implied by member names count as members too.
        parts = name.split(path_sep)[:-1]
        for i in range(1, len(parts) + 1):
            directory_name = path_sep.join(parts[:i]) + path_sep
            files.setdefault(directory_name, (_join(archive, directory_name),
                                              0, 0, 0, 0, 0, 0, 0))
    _bootstrap._trace(_bootstrap._TRACE_LOADS, f'{len(files)} names in zip archive {archive}')
    return files


def _get_data(archive, toc_entry):
    """The bytes of a member."""
    datapath, compress, data_size, file_size, file_offset, time, date, crc = toc_entry
    if data_size < 0:
        raise ZipImportError('negative data size')
    with _io.open_code(archive) as fp:
        try:
            fp.seek(file_offset)
        except OSError:
            raise ZipImportError(f"can't read Zip file: {archive!r}", path=archive)
        header = fp.read(30)
        if len(header) != 30:
            raise EOFError('EOF read where not expected')
        if header[:4] != _LOCAL_HEADER_SIGNATURE:
            raise ZipImportError(f'bad local file header: {archive!r}', path=archive)
        name_size = _unpack_uint16(header, 26)
        extra_size = _unpack_uint16(header, 28)
        header_size = 30 + name_size + extra_size
        try:
            fp.seek(file_offset + header_size)
        except OSError:
            raise ZipImportError(f"can't read Zip file: {archive!r}", path=archive)
        raw_data = fp.read(data_size)
        if len(raw_data) != data_size:
            raise OSError("zipimport: can't read data")
    if compress == 0:
        return raw_data
    if compress != 8:
        raise ZipImportError(f"can't decompress data: compression method {compress} is not supported",
                             path=archive)
    try:
        decompress = _get_decompress_func()
    except Exception:
        raise ZipImportError("can't decompress data; zlib not available")
    return decompress(raw_data, -15)


_importing_zlib = False


def _get_decompress_func():
    """zlib.decompress, imported on first use (the import itself must not
    come back here through a zip path entry)."""
    global _importing_zlib
    if _importing_zlib:
        raise ZipImportError("can't decompress data; zlib not available")
    _importing_zlib = True
    try:
        from zlib import decompress
    except Exception:
        raise ZipImportError("can't decompress data; zlib not available")
    finally:
        _importing_zlib = False
    return decompress


def _unmarshal_code(self, pathname, fullpath, fullname, data):
    if data[:4] != _bootstrap_external.MAGIC_NUMBER:
        raise ImportError(f'{fullpath!r} is not a compiled file of this version',
                          name=fullname, path=fullpath)
    if len(data) < 16:
        raise EOFError(f'{fullpath!r} ends inside its compiled-file header')
    if int.from_bytes(data[4:8], 'little') & ~0b11:
        raise ImportError(f'{fullpath!r} has flags this version does not know',
                          name=fullname, path=fullpath)
    code = marshal.loads(memoryview(data)[16:])
    if not isinstance(code, type(_unmarshal_code.__code__)):
        raise TypeError(f'compiled module {pathname!r} is not a code object')
    return code


def _compile_source(pathname, source):
    return compile(source, pathname, 'exec', dont_inherit=True)


def _get_module_code(self, fullname):
    """(code, is package, path of the member) of a module in the archive."""
    path = _get_module_path(self, fullname)
    import_error = None
    for suffix, isbytecode_pkg, isbytecode in _zip_searchorder:
        fullpath = path + suffix
        _bootstrap._trace(_bootstrap._TRACE_PROBES, f'trying {self.archive}{path_sep}{fullpath}')
        try:
            toc_entry = self._files[fullpath]
        except KeyError:
            continue
        modpath = toc_entry[0]
        data = _get_data(self.archive, toc_entry)
        code = None
        if isbytecode:
            # A compiled member is used only without a source beside it.
            source_name = fullpath[:-1]
            if source_name in self._files:
                continue
            try:
                code = _unmarshal_code(self, modpath, fullpath, fullname, data)
            except ImportError as exc:
                import_error = exc
        else:
            code = _compile_source(modpath, data)
        if code is None:
            continue
        return code, isbytecode_pkg, modpath
    if import_error:
        raise ZipImportError(f"module load failed: {import_error}", name=fullname) from import_error
    raise ZipImportError(f"can't find module {fullname!r}", name=fullname)
