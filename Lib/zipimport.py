"""Import Python modules and packages from ZIP archives.

A path entry naming a ZIP file, or a folder inside one
(``lib.zip/some/dir``), is searched by a zipimporter; the import system
puts the class first in sys.path_hooks. Source files (.py) and compiled
files (.pyc) are read from stored or deflated members; a folder with no
__init__ file is one portion of a namespace package.
"""

# How this module is laid out
# ---------------------------
# An archive's table of contents is read once into an _Index: a dict from
# member name to _Member (where the member's bytes are and how they are
# packed), and the set of folder names, those only implied by the members'
# names included. Indexes are shared by every zipimporter of the same file
# through _indexes, keyed by the archive path as given; invalidate_caches()
# reads the file again.
#
# The module reads top down:
#   * the public classes: ZipImportError, zipimporter and the resource
#     reader that get_resource_reader() hands out;
#   * deciding which member provides a module (_providers, and
#     zipimporter._resolve, which walks them);
#   * compiled files: header checks and whether one still matches the
#     source next to it in the archive;
#   * the ZIP format itself: the end record, the central directory
#     (_scan_index) and one member's bytes (_member_bytes).
#
# The module is imported during start-up, so only modules loaded by then
# are imported at the top; zlib and time are imported when first needed.

import _frozen_importlib as _core
import _frozen_importlib_external as _external
import _imp
import _io
import _warnings
import marshal
import posix
import sys

__all__ = ['ZipImportError', 'zipimporter']


class ZipImportError(ImportError):
    """An archive cannot be used, or lacks the module asked for."""


class zipimporter:
    """Finder and loader for the modules of one ZIP archive.

    `path` names the archive file, optionally followed by a folder inside
    it; `archive` and `prefix` keep the two parts (the prefix ends in '/'
    unless it is empty)."""

    def __init__(self, path):
        if not isinstance(path, str):
            raise TypeError(f'expected str, not {type(path).__name__}')
        if not path:
            raise ZipImportError('archive path is empty', path=path)
        archive, inside = _split_archive_path(path)
        _index_of(archive)  # fails here for a file that is no archive
        self.archive = archive
        self.prefix = inside

    def __repr__(self):
        return f'<zipimporter object "{self.archive}/{self.prefix}">'

    # -- finding

    def find_spec(self, fullname, target=None):
        """The spec of module `fullname` in this archive folder, a
        namespace portion spec for a folder without __init__, or None."""
        package = self._package_flag(fullname)
        if package is None:
            folder = self.prefix + _last_part(fullname) + '/'
            if folder not in self._index().folders:
                return None
            spec = _core.ModuleSpec(fullname, None, is_package=True)
            spec.submodule_search_locations.append(f'{self.archive}/{folder[:-1]}')
            return spec
        try:
            _, member_name, package = self._resolve(fullname, compile_source=False)
        except ZipImportError:
            # Every member that could provide it is unusable: the spec
            # still names this loader, whose get_code() tells what is wrong.
            return _core.ModuleSpec(fullname, self, is_package=package)
        origin = f'{self.archive}/{member_name}'
        spec = _core.ModuleSpec(fullname, self, origin=origin, is_package=package)
        spec.has_location = True
        if package:
            spec.submodule_search_locations.append(origin.rpartition('/')[0])
        return spec

    def invalidate_caches(self):
        """Forget the archive's table of contents; the next lookup reads
        the file again."""
        _indexes.pop(self.archive, None)

    # -- questions about a module

    def is_package(self, fullname):
        """Whether module `fullname` is a package; ZipImportError when the
        archive has no such module."""
        package = self._package_flag(fullname)
        if package is None:
            raise _not_found(fullname)
        return package

    def get_filename(self, fullname):
        """The path (archive path, '/', member name) of the file that
        provides module `fullname`."""
        _, member_name, _ = self._resolve(fullname, compile_source=False)
        return f'{self.archive}/{member_name}'

    def get_code(self, fullname):
        """The code object of module `fullname`."""
        code, _, _ = self._resolve(fullname, compile_source=True)
        return code

    def get_source(self, fullname):
        """The source text of module `fullname`, or None when the archive
        holds only its compiled file."""
        package = self.is_package(fullname)
        base = self.prefix + _last_part(fullname)
        member = self._index().members.get(base + ('/__init__.py' if package else '.py'))
        if member is None:
            return None
        return _external.decode_source(_member_bytes(self.archive, member))

    def get_data(self, pathname):
        """The bytes of the member `pathname` names, either relative to the
        archive or starting with the archive's path; OSError when there is
        no such member."""
        key = pathname
        lead = self.archive + '/'
        if key.startswith(lead):
            key = key[len(lead):]
        member = self._index().members.get(key)
        if member is None:
            raise OSError(0, '', key)
        return _member_bytes(self.archive, member)

    def get_resource_reader(self, fullname):
        """A reader of the resources beside module `fullname` (inside it,
        for a package)."""
        return _ArchiveResources(self, fullname)

    # -- loading

    def create_module(self, spec):
        """None: the import system makes a plain module."""
        return None

    def exec_module(self, module):
        """Run the module's code in its namespace."""
        spec = getattr(module, '__spec__', None)
        name = module.__name__ if spec is None else spec.name
        exec(self.get_code(name), module.__dict__)

    def load_module(self, fullname):
        """Deprecated (use exec_module()): load `fullname`, or run it again
        in the module sys.modules holds, and return the module."""
        _warnings.warn('zipimport.zipimporter.load_module() is deprecated and slated for '
                       'removal in Python 3.15; use exec_module() instead',
                       DeprecationWarning, stacklevel=2)
        spec = self.find_spec(fullname)
        if spec is None or spec.loader is None:
            raise _not_found(fullname)
        lock = _core._must_hold(fullname)
        try:
            return _core._run_record(spec, sys.modules.get(fullname))
        finally:
            lock.let_go()

    # -- the work behind the methods

    def _index(self):
        return _index_of_quietly(self.archive)

    def _package_flag(self, fullname):
        """True or False by the first member present that could provide
        `fullname` (present, usable or not), None when there is none."""
        members = self._index().members
        for member_name, package, _ in _providers(self.prefix + _last_part(fullname)):
            if member_name in members:
                return package
        return None

    def _resolve(self, fullname, compile_source):
        """(code, member name, is package) for the first member that can
        provide `fullname`. A compiled file is skipped when it is damaged
        or older than the source beside it; a source file is compiled only
        when `compile_source` is true (code is None otherwise)."""
        index = self._index()
        failure = None
        for member_name, package, compiled in _providers(self.prefix + _last_part(fullname)):
            _core._trace(_core._TRACE_PROBES, f'trying {self.archive}/{member_name}')
            member = index.members.get(member_name)
            if member is None:
                continue
            if not compiled:
                if compile_source:
                    # compile() reads \r\n and \r line ends as well as \n.
                    source = _member_bytes(self.archive, member)
                    where = f'{self.archive}/{member_name}'
                    return compile(source, where, 'exec', dont_inherit=True), member_name, package
                return None, member_name, package
            try:
                code = _code_from_compiled(self.archive, index, member_name, fullname)
            except ImportError as e:
                failure = e
                continue
            if code is not None:
                return code, member_name, package
        if failure is not None:
            raise ZipImportError(f'module load failed: {failure}', name=fullname)
        raise _not_found(fullname)


class _ArchiveResources:
    """Reads the resources of one module folder of an archive: the
    package's own folder, or the folder holding a plain module.  Answers
    come from the archive's index; only files() builds a zipfile.Path."""

    def __init__(self, importer, fullname):
        within = importer.prefix
        if importer.is_package(fullname):
            within += _last_part(fullname) + '/'
        # (archive path, folder inside it ending in '/' or empty)
        self._where = (importer.archive, within)

    def _member(self, name):
        archive, within = self._where
        if not name or name.endswith('/'):
            return None
        return _index_of_quietly(archive).members.get(within + name)

    def files(self):
        """The folder as a zipfile.Path."""
        import zipfile
        return zipfile.Path(*self._where)

    def open_resource(self, resource):
        # The member is read whole: the stream stays usable however long
        # the caller keeps it, and no archive handle is left open.
        member = self._member(resource)
        if member is None:
            archive, within = self._where
            raise FileNotFoundError(f'no resource {resource!r} in {archive}/{within}')
        return _io.BytesIO(_member_bytes(self._where[0], member))

    def resource_path(self, resource):
        # Members have no file of their own on disk.
        raise FileNotFoundError(resource)

    def is_resource(self, path):
        return self._member(path) is not None

    def contents(self):
        # The names directly inside the folder: its files and subfolders.
        archive, within = self._where
        index = _index_of_quietly(archive)
        found = {}
        for name in (*index.members, *index.folders):
            if name.startswith(within) and name != within:
                found.setdefault(name[len(within):].split('/', 1)[0])
        return iter(found)


def _not_found(fullname):
    return ZipImportError(f"can't find module {fullname!r}", name=fullname)


def _last_part(fullname):
    return fullname.rpartition('.')[2]


def _split_archive_path(path):
    """(archive, prefix): the longest leading part of `path` that is a
    regular file, and the rest as a folder name inside it ('' or ending in
    '/'). ZipImportError when no leading part is a file."""
    place = path
    inside = []
    while True:
        try:
            mode = posix.stat(place).st_mode
        except (OSError, ValueError):
            mode = None
        if mode is not None:
            if mode & 0o170000 != 0o100000:
                raise ZipImportError('not a Zip file', path=place)
            break
        cut = place.rfind('/')
        if cut < 0 or place == '/':
            raise ZipImportError('not a Zip file', path=place)
        if place[cut + 1:]:
            inside.append(place[cut + 1:])
        place = place[:cut] or '/'
    prefix = '/'.join(reversed(inside))
    return place, prefix + '/' if prefix else ''


# ---------------------------------------------------------------------------
# Which member provides a module

def _providers(base):
    """(member name, is package, is compiled) for each member that can
    provide the module whose name inside the archive is `base`, in the order
    they are tried: the package's __init__, then a plain module; the
    compiled file before the source in both."""
    for package, stem in ((True, base + '/__init__'), (False, base)):
        yield stem + '.pyc', package, True
        yield stem + '.py', package, False


# ---------------------------------------------------------------------------
# Compiled files
#
# A compiled file starts with a 16-byte header: the magic number, a flags
# word (bit 0: the file is checked by a hash of its source, not by the
# source's time stamp; bit 1: that hash is to be checked), then either the
# source's time stamp and size (4 bytes each) or the 8-byte hash.

_HEADER_SIZE = 16
_HASH_BASED = 0b01
_CHECK_SOURCE = 0b10


def _code_from_compiled(archive, index, member_name, fullname):
    """The code of the compiled member `member_name`, or None when it does
    not match the source beside it in the archive. ImportError when the
    file cannot be used at all; TypeError when it holds no code."""
    where = f'{archive}/{member_name}'
    data = _member_bytes(archive, index.members[member_name])
    if len(data) < _HEADER_SIZE:
        raise ImportError(f'{where!r} ends inside its compiled-file header', name=fullname, path=where)
    if data[:4] != _external.MAGIC_NUMBER:
        raise ImportError(f'{where!r} is not a compiled file of this version', name=fullname, path=where)
    flags = int.from_bytes(data[4:8], 'little')
    if flags & ~(_HASH_BASED | _CHECK_SOURCE):
        raise ImportError(f'{where!r} has flags this version does not know', name=fullname, path=where)
    source = index.members.get(member_name[:-1])
    if source is not None and not _matches_source(archive, source, data, flags):
        _core._trace(_core._TRACE_LOADS, f'{where} does not match its source')
        return None
    try:
        code = marshal.loads(memoryview(data)[_HEADER_SIZE:])
    except (EOFError, ValueError, TypeError):
        raise ImportError(f'{where!r} holds damaged marshal data', name=fullname, path=where)
    if not isinstance(code, _external._CodeType):
        raise TypeError(f'compiled module {where!r} is not a code object')
    return code


def _matches_source(archive, source, header, flags):
    """Whether the compiled file whose first bytes are `header` was made
    from the member `source`. A hash-based file is checked when its flags
    ask for it and _imp.check_hash_based_pycs allows, or always when that
    says 'always'; a time-stamped one must carry the source's size and its
    time stamp to within a second (archives keep times in 2-second steps)."""
    if flags & _HASH_BASED:
        mode = _imp.check_hash_based_pycs
        if mode == 'never' or (mode != 'always' and not flags & _CHECK_SOURCE):
            return True
        digest = _imp.source_hash(_imp.pyc_magic_number_token, _member_bytes(archive, source))
        return header[8:16] == digest
    stamp = int.from_bytes(header[8:12], 'little')
    size = int.from_bytes(header[12:16], 'little')
    return size == source.size & 0xFFFFFFFF and abs(stamp - _local_seconds(source.when)) <= 1


def _local_seconds(when):
    """Seconds since the epoch for an MS-DOS date and time (date in the
    high 16 bits), read as local time as ZIP tools write them."""
    import time
    date, clock = when >> 16, when & 0xFFFF
    fields = (1980 + (date >> 9), (date >> 5) & 0xF, date & 0x1F,
              clock >> 11, (clock >> 5) & 0x3F, (clock & 0x1F) * 2, 0, 0, -1)
    try:
        return int(time.mktime(fields))
    except (OverflowError, ValueError):
        return -1


# ---------------------------------------------------------------------------
# The ZIP format
#
# An archive ends with an end record that says where the central directory
# is and how long it is; a ZIP64 archive has a larger end record (and a
# locator pointing to it) just before it. The central directory lists every
# member: its name, packing method, sizes, time stamp and the offset of its
# local header, which precedes the member's data. Offsets count from the
# start of the archive proper, so when something is prepended to it (a
# launcher stub) all of them are shifted by the stub's length.

_END_RECORD = b'PK\x05\x06'
_END_RECORD_SIZE = 22
_ZIP64_END_RECORD = b'PK\x06\x06'
_ZIP64_END_RECORD_SIZE = 56
_ZIP64_LOCATOR = b'PK\x06\x07'
_ZIP64_LOCATOR_SIZE = 20
_DIRECTORY_ENTRY = b'PK\x01\x02'
_DIRECTORY_ENTRY_SIZE = 46
_LOCAL_HEADER = b'PK\x03\x04'
_LOCAL_HEADER_SIZE = 30
_LONGEST_COMMENT = 0xFFFF
_UTF8_NAME = 0x800
_ZIP64_EXTRA = 0x0001
_STORED = 0
_DEFLATED = 8


class _Member:
    """Where a member's bytes are: `offset` of its local header (stub
    included), `method` and `packed` size as stored, `size` unpacked, and
    `when`, its MS-DOS date and time (date in the high 16 bits)."""

    __slots__ = ('offset', 'method', 'packed', 'size', 'when')

    def __init__(self, offset, method, packed, size, when):
        self.offset = offset
        self.method = method
        self.packed = packed
        self.size = size
        self.when = when


class _Index:
    """An archive's table of contents: `members` maps each member name to
    its _Member; `folders` holds every folder name (ending in '/') that a
    member has or lies in."""

    __slots__ = ('members', 'folders')

    def __init__(self, members):
        self.members = members
        folders = set()
        for name in members:
            cut = name.rfind('/', 0, len(name) - 1)
            while cut >= 0:
                folder = name[:cut + 1]
                if folder in folders:
                    break
                folders.add(folder)
                cut = name.rfind('/', 0, cut)
            if name.endswith('/'):
                folders.add(name)
        self.folders = folders


_EMPTY_INDEX = _Index({})

# archive path -> _Index, shared by all the importers of an archive.
_indexes = {}


def _index_of(archive):
    index = _indexes.get(archive)
    if index is None:
        index = _indexes[archive] = _scan_index(archive)
    return index


def _index_of_quietly(archive):
    """The index of `archive`; an empty one while it cannot be read."""
    try:
        return _index_of(archive)
    except ZipImportError:
        return _EMPTY_INDEX


def _u16(data, at):
    return data[at] | data[at + 1] << 8


def _u32(data, at):
    return int.from_bytes(data[at:at + 4], 'little')


def _u64(data, at):
    return int.from_bytes(data[at:at + 8], 'little')


def _opened(archive):
    # The archive file, open for reading; an import error when it cannot be.
    try:
        return _io.open_code(archive)
    except OSError:
        raise ZipImportError(f"can't open Zip file: {archive!r}", path=archive)


def _scan_index(archive):
    """Read the table of contents of the archive file `archive`."""
    with _opened(archive) as stream:
        try:
            members = _central_directory_members(stream, archive)
        except OSError:
            raise ZipImportError(f"can't read Zip file: {archive!r}", path=archive)
    _core._trace(_core._TRACE_LOADS, f'{len(members)} names in zip archive {archive}')
    return _Index(members)


def _central_directory_members(stream, archive):
    """The members listed in the central directory of the open archive."""
    def bad(what):
        return ZipImportError(f'{what}: {archive!r}', path=archive)

    length = stream.seek(0, 2)
    window = min(length, _END_RECORD_SIZE + _LONGEST_COMMENT)
    stream.seek(length - window)
    tail = stream.read(window)
    # The last end record that fits; the archive comment follows it.
    at = tail.rfind(_END_RECORD, 0, len(tail) - _END_RECORD_SIZE + len(_END_RECORD))
    if at < 0:
        raise bad('not a Zip file')
    record_start = length - window + at
    size = _u32(tail, at + 12)
    offset = _u32(tail, at + 16)
    directory_end = record_start
    zip64 = _zip64_end_record(stream, record_start)
    if zip64 is not None:
        directory_end, record = zip64
        size = _u64(record, 40)
        offset = _u64(record, 48)

    if directory_end < size:
        raise bad('bad central directory size')
    if directory_end < offset:
        raise bad('bad central directory offset')
    directory_start = directory_end - size
    shift = directory_start - offset
    if shift < 0:
        raise bad('bad central directory size or offset')

    stream.seek(directory_start)
    directory = stream.read(size)
    if len(directory) != size:
        raise bad('bad central directory')
    members = {}
    pos = 0
    while pos < size:
        if pos + _DIRECTORY_ENTRY_SIZE > size or directory[pos:pos + 4] != _DIRECTORY_ENTRY:
            raise bad('bad central directory')
        flags = _u16(directory, pos + 8)
        method = _u16(directory, pos + 10)
        when = _u32(directory, pos + 12)  # time low, date high
        packed = _u32(directory, pos + 20)
        unpacked = _u32(directory, pos + 24)
        name_end = pos + _DIRECTORY_ENTRY_SIZE + _u16(directory, pos + 28)
        extra_end = name_end + _u16(directory, pos + 30)
        entry_end = extra_end + _u16(directory, pos + 32)
        header = _u32(directory, pos + 42)
        if entry_end > size:
            raise bad('bad central directory')
        if 0xFFFFFFFF in (packed, unpacked, header):
            unpacked, packed, header = _zip64_sizes(directory[name_end:extra_end], unpacked, packed, header)
        name = _member_name(directory[pos + _DIRECTORY_ENTRY_SIZE:name_end], flags)
        members[name] = _Member(header + shift, method, packed, unpacked, when)
        pos = entry_end
    return members


def _zip64_end_record(stream, record_start):
    """(start, bytes) of the ZIP64 end record when a locator precedes the
    end record at `record_start`, else None."""
    locator_start = record_start - _ZIP64_LOCATOR_SIZE
    if locator_start < 0:
        return None
    stream.seek(locator_start)
    locator = stream.read(_ZIP64_LOCATOR_SIZE)
    if locator[:4] != _ZIP64_LOCATOR:
        return None
    # Normally written right before the locator; otherwise where the
    # locator says (which is off by the length of any stub).
    for start in (locator_start - _ZIP64_END_RECORD_SIZE, _u64(locator, 8)):
        if start < 0:
            continue
        stream.seek(start)
        record = stream.read(_ZIP64_END_RECORD_SIZE)
        if len(record) == _ZIP64_END_RECORD_SIZE and record[:4] == _ZIP64_END_RECORD:
            return start, record
    return None


def _zip64_sizes(extra, unpacked, packed, header):
    """The values a ZIP64 extra field gives for those of `unpacked`,
    `packed` and `header` (in that order) that are 0xFFFFFFFF."""
    pos = 0
    while pos + 4 <= len(extra):
        kind = _u16(extra, pos)
        end = pos + 4 + _u16(extra, pos + 2)
        if kind == _ZIP64_EXTRA:
            at = pos + 4
            values = [unpacked, packed, header]
            for i, value in enumerate(values):
                if value == 0xFFFFFFFF and at + 8 <= end:
                    values[i] = _u64(extra, at)
                    at += 8
            return values
        pos = end
    return unpacked, packed, header


def _member_name(raw, flags):
    """A member name: UTF-8 when the entry's flags say so, else code page
    437 as the ZIP format defines (plain ASCII read directly)."""
    if flags & _UTF8_NAME:
        try:
            return raw.decode('utf-8')
        except UnicodeDecodeError:
            pass
    try:
        return raw.decode('ascii')
    except UnicodeDecodeError:
        pass
    try:
        return raw.decode('cp437')
    except LookupError:
        return raw.decode('latin-1')


def _member_bytes(archive, member):
    """The unpacked bytes of `member` of the archive file `archive`."""
    with _opened(archive) as stream:
        try:
            stream.seek(member.offset)
            header = stream.read(_LOCAL_HEADER_SIZE)
            if len(header) != _LOCAL_HEADER_SIZE or header[:4] != _LOCAL_HEADER:
                raise ZipImportError(f'bad local file header: {archive!r}', path=archive)
            # The local header's own name and extra field lengths count:
            # they may differ from those of the central directory.
            stream.seek(member.offset + _LOCAL_HEADER_SIZE + _u16(header, 26) + _u16(header, 28))
            raw = stream.read(member.packed)
        except OSError:
            raise ZipImportError(f"can't read Zip file: {archive!r}", path=archive)
    if len(raw) != member.packed:
        raise OSError("zipimport: can't read data")
    if member.method == _STORED:
        return raw
    if member.method != _DEFLATED:
        raise ZipImportError(f"can't decompress data: compression method {member.method} is not supported")
    try:
        from zlib import decompress
    except Exception:
        raise ZipImportError("can't decompress data; zlib not available")
    return decompress(raw, -15)
