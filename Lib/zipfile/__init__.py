"""Read and write ZIP archives.

ZipFile opens an archive for reading, writing, creating or appending;
ZipInfo describes one member; is_zipfile() tells whether a file holds an
archive.  Members may be stored, deflated, bzip2- or LZMA-compressed, use
the ZIP64 extensions, and (when read) use traditional PKWARE encryption.
"""

# How this module is put together
# -------------------------------
# The module reads top-down: the public names first (constants, errors,
# is_zipfile, ZipFile, PyZipFile, ZipInfo), then the two member streams,
# then the pieces that know the on-disk format, and the command line last.
#
# * A ZipFile keeps its members as ZipInfo objects in `filelist` (archive
#   order) and `NameToInfo` (last member of each name wins).  The file
#   itself sits in an _ArchiveFile that the ZipFile and every member stream
#   it opened hold a claim on; the file is closed (when the ZipFile opened
#   it) as the last claim is dropped, so a stream outlives its ZipFile.
#   The _ArchiveFile also serializes positioned reads and writes, and keeps
#   the write position itself when the file cannot tell it (a pipe).
# * Reading a member: ZipFile.open() checks the local header, then gives a
#   ZipExtFile a _MemberSpan, the member's stored bytes inside the shared
#   file.  ZipExtFile pulls raw chunks, decrypts them (_PkCipher), feeds a
#   decoder from _decoder_for(), and checks the CRC once all is produced.
#   Seeking backwards starts the member over; seeking forward produces
#   and drops data, so the CRC still covers every byte.
# * Writing a member: writestr() and mkdir() have all the data in hand and
#   write header, data and any trailer at once (_put_whole).  A streamed
#   member (_open_writer) gets a header with zero sizes, then its data
#   through an _EntryWriter, and is sealed when that closes (_seal_entry):
#   a trailer after the data when the output only goes forward, else the
#   header rewritten in place.  close() appends the central directory and
#   the end records (_write_directory()).
# * Each fixed-size record of the format is a _Record: its signature and
#   its fields, packed and unpacked by name.

import collections
import io
import os
import stat
import struct
import sys
import threading
import time
import zlib

__all__ = ["BadZipFile", "BadZipfile", "error",
           "ZIP_STORED", "ZIP_DEFLATED", "ZIP_BZIP2", "ZIP_LZMA", "ZIP_ZSTANDARD",
           "is_zipfile", "ZipInfo", "ZipFile", "PyZipFile", "LargeZipFile",
           "Path"]


# -- Public constants and errors ---------------------------------------

ZIP_STORED = 0
ZIP_DEFLATED = 8
ZIP_BZIP2 = 12
ZIP_LZMA = 14
ZIP_ZSTANDARD = 93


class BadZipFile(Exception):
    """The data is not a valid ZIP archive, or a member of it is damaged."""


class LargeZipFile(Exception):
    """The archive would need ZIP64 extensions, but they were turned off."""


error = BadZipfile = BadZipFile


def is_zipfile(filename):
    """True if filename (a path or a binary file object) holds a ZIP archive.

    A file object is left at the position it had."""
    try:
        if hasattr(filename, "read"):
            was = filename.tell()
            try:
                return _looks_like_archive(filename)
            finally:
                filename.seek(was)
        with open(filename, "rb") as fp:
            return _looks_like_archive(fp)
    except OSError:
        return False


# -- ZipFile -----------------------------------------------------------

_HERE = os.path.dirname(__file__)


class ZipFile:
    """An open ZIP archive.

    file is a path or a file object; mode is 'r' (read), 'w' (write a new
    archive), 'x' (like 'w' but the file must not exist) or 'a' (add
    members to an existing archive, or append an archive to any file).
    compression and compresslevel are the defaults for members written
    here; allowZip64=False refuses anything that would need ZIP64.
    """

    def __init__(self, file, mode="r", compression=ZIP_STORED, allowZip64=True,
                 compresslevel=None, *, strict_timestamps=True, metadata_encoding=None):
        # The archive counts as closed until a file is bound below, so an
        # instance whose arguments were refused is finalised quietly.
        self.fp = self._file = None
        if mode not in ("r", "w", "x", "a"):
            raise ValueError("ZipFile requires mode 'r', 'w', 'x', or 'a'")
        _codec_module(compression)
        if metadata_encoding and mode != "r":
            raise ValueError("metadata_encoding is only supported for reading files")
        self.mode = mode
        self.compression = compression
        self.compresslevel = compresslevel
        self.metadata_encoding = metadata_encoding
        self.debug = 0
        self.pwd = None
        self.filelist = []
        self.NameToInfo = {}
        self._zip64_ok = allowZip64
        self._exact_times = strict_timestamps
        self._comment = b""
        self._writer = None
        self._dirty = False        # the directory must be written at close
        self._append_at = 0        # where the next member's header goes
        self._data_offset = None

        if isinstance(file, os.PathLike):
            file = os.fspath(file)
        if isinstance(file, str):
            self.filename = file
            self._file = _ArchiveFile(_open_for(file, mode), owned=True)
        else:
            self.filename = getattr(file, "name", None)
            self._file = _ArchiveFile(file, owned=False)
        self.fp = self._file.raw

        try:
            if mode == "r":
                self._load_directory()
            elif mode == "a":
                try:
                    self._load_directory()
                except BadZipFile:
                    # Not an archive: a new one goes after whatever is there,
                    # holding none of the entries read before the fault.
                    self.filelist.clear()
                    self.NameToInfo.clear()
                    self._comment = b""
                    self.fp.seek(0, os.SEEK_END)
                    self._prepare_output()
            else:
                self._prepare_output()
        except BaseException:
            self._unbind().release()
            raise

    def _prepare_output(self):
        # A new archive starts where the file stands.  A file that cannot
        # report its position is written blind: positions are counted from
        # here, and member sizes go in data trailers as nothing is revisited.
        self._dirty = True
        try:
            where = self.fp.tell()
        except (AttributeError, OSError):
            self._file.counted = 0
            self._file.can_seek = False
            return
        self._data_offset = self._append_at = where
        self._file.can_seek = _can_rewind(self.fp)

    # -- life cycle

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        self.close()

    def __del__(self):
        if getattr(self, "_file", None) is None:
            return
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self):
        head = "%s.%s" % (type(self).__module__, type(self).__qualname__)
        if self.fp is None:
            return "<%s [closed]>" % head
        if self._file.owned:
            return "<%s filename=%r mode=%r>" % (head, self.filename, self.mode)
        return "<%s file=%r mode=%r>" % (head, self.fp, self.mode)

    def close(self):
        """Finish the archive (in the writing modes) and let go of the file.

        Member streams still open keep reading from it."""
        if self._file is None:
            return
        if self._writer is not None:
            raise ValueError("Can't close the ZIP file while there is an open writing handle "
                             "on it. Close the writing handle before closing the zip.")
        pending = self._dirty and self.mode != "r"
        held = self._unbind()
        try:
            if pending:
                with held.lock:
                    self._write_directory(held)
        finally:
            held.release()

    def _unbind(self):
        """Mark the archive closed; hand back the file it held for release."""
        held = self._file
        self._file = self.fp = None
        return held

    # -- what the archive holds

    @property
    def comment(self):
        """The archive's comment, bytes of at most 65535."""
        return self._comment

    @comment.setter
    def comment(self, comment):
        if not isinstance(comment, bytes):
            raise TypeError("comment: expected bytes, got %s" % type(comment).__name__)
        if len(comment) > _COMMENT_MAX:
            import warnings
            warnings.warn("Archive comment is too long; truncating to %d bytes" % _COMMENT_MAX,
                          stacklevel=2)
            comment = comment[:_COMMENT_MAX]
        self._comment = comment
        self._dirty = True

    @property
    def data_offset(self):
        """Where the archive's data begins in the file (None if unknown)."""
        return self._data_offset

    def namelist(self):
        """The member names, in archive order."""
        return [info.filename for info in self.filelist]

    def infolist(self):
        """The members' ZipInfo objects, in archive order."""
        return self.filelist

    def getinfo(self, name):
        """The ZipInfo of the member called name; KeyError if there is none."""
        info = self.NameToInfo.get(name)
        if info is None:
            raise KeyError("There is no item named %r in the archive" % name)
        return info

    def printdir(self, file=None):
        """Print a table of the members to file (standard output by default)."""
        print("%-46s %19s %12s" % ("File Name", "Modified    ", "Size"), file=file)
        for info in self.filelist:
            stamp = "%d-%02d-%02d %02d:%02d:%02d" % tuple(info.date_time[:6])
            print("%-46s %s %12d" % (info.filename, stamp, info.file_size), file=file)

    def setpassword(self, pwd):
        """The password used for encrypted members when open() is given none."""
        if pwd and not isinstance(pwd, bytes):
            raise TypeError("pwd: expected bytes, got %s" % type(pwd).__name__)
        self.pwd = pwd or None

    # -- reading

    def testzip(self):
        """Read every member through; the name of the first damaged one, or None."""
        for info in self.filelist:
            try:
                with self.open(info) as stream:
                    while stream.read(ZipExtFile._RAW_CHUNK):
                        pass
            except BadZipFile:
                return info.filename
        return None

    def read(self, name, pwd=None):
        """The whole content of member name (a name or a ZipInfo)."""
        with self.open(name, "r", pwd) as stream:
            return stream.read()

    def open(self, name, mode="r", pwd=None, *, force_zip64=False):
        """A stream over member name (a name or a ZipInfo).

        mode 'r' gives a readable, seekable ZipExtFile; mode 'w' adds a
        member and gives a writable stream.  force_zip64 makes a written
        member ZIP64 from the start, for data that will pass 2 GiB."""
        if mode not in ("r", "w"):
            raise ValueError('open() requires mode "r" or "w"')
        if pwd is not None and not isinstance(pwd, bytes):
            raise TypeError("pwd: expected bytes, got %s" % type(pwd).__name__)
        if pwd and mode == "w":
            raise ValueError("pwd is only supported for reading files")
        if self.fp is None:
            raise ValueError("Attempt to use ZIP archive that was already closed")

        if mode == "w":
            if isinstance(name, ZipInfo):
                info = name
            else:
                info = ZipInfo(name)
                info.compress_type = self.compression
                info.compress_level = self.compresslevel
            return self._open_writer(info, force_zip64)

        if self._writer is not None:
            raise ValueError("Can't read from the ZIP file while there is an open writing "
                             "handle on it. Close the writing handle before trying to read.")
        info = name if isinstance(name, ZipInfo) else self.getinfo(name)
        span = _MemberSpan(self._file, self._data_start(info), info.compress_size)
        try:
            return ZipExtFile(span, "r", info, self._key_for(info, pwd), True)
        except BaseException:
            span.close()
            raise

    def _key_for(self, info, pwd):
        """The password that opens info: pwd, else the archive's own; None
        for a member stored in the clear."""
        if not info.flag_bits & _FLAG_ENCRYPTED:
            return None
        key = pwd or self.pwd
        if key:
            return key
        raise RuntimeError("File %r is encrypted, password required for extraction"
                           % info.filename)

    def _data_start(self, info):
        """Check info's local header; the file position its data starts at."""
        for bit, feature in ((_FLAG_PATCHED, "compressed patched data (flag bit 5)"),
                             (_FLAG_STRONG, "strong encryption (flag bit 6)")):
            if info.flag_bits & bit:
                raise NotImplementedError(feature)
        at = info.header_offset
        head = self._file.read_at(at, _LOCAL_HEAD.size)
        if len(head) < _LOCAL_HEAD.size:
            raise BadZipFile("Truncated file header")
        if not _LOCAL_HEAD.matches(head):
            raise BadZipFile("Bad magic number for file header")
        local = _LOCAL_HEAD.unpack(head)
        at += _LOCAL_HEAD.size
        written = self._file.read_at(at, local.name_len)
        # The local header says how its own name is encoded; the directory's
        # name spelled that way must give the same bytes.
        spelling = "utf-8" if local.flag_bits & _FLAG_UTF8 else self.metadata_encoding or "cp437"
        try:
            same = info.orig_filename.encode(spelling) == written
        except UnicodeError:
            same = False
        if not same:
            raise BadZipFile("File name in directory %r and header %r differ."
                             % (info.orig_filename, written))
        return at + local.name_len + local.extra_len

    def extract(self, member, path=None, pwd=None):
        """Write member (a name or a ZipInfo) under directory path (the
        current one by default); the path of the file or directory made.

        Drive letters, leading slashes and '..' parts of the name are
        dropped, so nothing lands outside path."""
        info = member if isinstance(member, ZipInfo) else self.getinfo(member)
        folder = os.getcwd() if path is None else os.fspath(path)
        return self._extract_one(info, folder, pwd)

    def extractall(self, path=None, members=None, pwd=None):
        """Extract members (all of them by default) under directory path."""
        folder = os.getcwd() if path is None else os.fspath(path)
        for member in self.namelist() if members is None else members:
            info = member if isinstance(member, ZipInfo) else self.getinfo(member)
            self._extract_one(info, folder, pwd)

    def _extract_one(self, info, folder, pwd):
        target = os.path.normpath(os.path.join(folder, *_landing_parts(info.filename)))
        # A folder member is made with any folders above it; a file gets
        # the folders it lands in.
        folder_needed = target if info.is_dir() else os.path.dirname(target)
        if folder_needed:
            os.makedirs(folder_needed, exist_ok=True)
        if info.is_dir():
            return target
        with self.open(info, pwd=pwd) as source, open(target, "wb") as sink:
            for block in iter(lambda: source.read(1 << 16), b""):
                sink.write(block)
        return target

    # -- writing
    #
    # Every member goes out as: local header, stored data, and (when the
    # output cannot be rewound) a trailer with the CRC and sizes.  Whether a
    # member carries ZIP64 size fields is settled before its header is
    # written, since the header cannot grow afterwards.  Members whose data
    # is all in hand (writestr, mkdir) are written in one step; open(..., 'w')
    # and write() stream theirs through an _EntryWriter and are sealed by
    # _seal_entry when it closes.

    def write(self, filename, arcname=None, compress_type=None, compresslevel=None):
        """Add the file or directory filename from disk, as arcname."""
        self._check_writable("")
        info = ZipInfo.from_file(filename, arcname, strict_timestamps=self._exact_times)
        if info.is_dir():
            self.mkdir(info)
            return
        self._apply_method(info, compress_type, compresslevel)
        with open(filename, "rb") as source, self._open_writer(info, False) as sink:
            for block in iter(lambda: source.read(1 << 16), b""):
                sink.write(block)

    def writestr(self, zinfo_or_arcname, data, compress_type=None, compresslevel=None):
        """Add a member holding data (bytes, or str stored as UTF-8).

        A name gets the current time and permissions rw for the owner; a
        ZipInfo is used as it is."""
        self._check_writable()
        payload = data.encode("utf-8") if isinstance(data, str) else data
        if isinstance(zinfo_or_arcname, ZipInfo):
            info = zinfo_or_arcname
        else:
            info = ZipInfo(zinfo_or_arcname, time.localtime()[:6])
            if info.is_dir():
                info.external_attr = (0o40775 << 16) | _DOS_DIRECTORY
            else:
                info.external_attr = 0o600 << 16
        self._apply_method(info, compress_type, compresslevel,
                           inherit=not isinstance(zinfo_or_arcname, ZipInfo))
        info.file_size = len(payload)
        self._check_member(info)
        encoder = _encoder_for(info.compress_type, info.compress_level)
        packed = payload if encoder is None else encoder.compress(payload) + encoder.flush()
        self._put_whole(info, bytes(packed), zlib.crc32(payload))

    def mkdir(self, zinfo_or_directory_name, mode=511):
        """Add a directory member (a name, or a ZipInfo of a directory)."""
        if isinstance(zinfo_or_directory_name, str):
            name = zinfo_or_directory_name
            info = ZipInfo(name if name.endswith("/") else name + "/")
            info.external_attr = (((stat.S_IFDIR | mode) & 0xFFFF) << 16) | _DOS_DIRECTORY
        elif isinstance(zinfo_or_directory_name, ZipInfo):
            info = zinfo_or_directory_name
            if not info.is_dir():
                raise ValueError("The given ZipInfo does not describe a directory")
        else:
            raise TypeError("Expected type str or ZipInfo")
        self._check_writable()
        info.file_size = 0
        self._check_member(info)
        # A directory holds no data, so nothing is compressed and its header
        # is complete as written, whatever the output.
        self._put_whole(info, b"", 0)

    def _apply_method(self, info, method, level, inherit=True):
        """Give info the compression method and level asked for; with inherit,
        the archive's own stand in for those not asked for."""
        if inherit:
            method = self.compression if method is None else method
            level = self.compresslevel if level is None else level
        if method is not None:
            info.compress_type = method
        if level is not None:
            info.compress_level = level

    def _check_writable(self, stop="."):
        """Refuse to add a member unless the archive is open for writing
        and no member stream is being written."""
        if self.fp is None:
            raise ValueError("Attempt to write to ZIP archive that was already closed")
        if self._writer is not None:
            raise ValueError("Can't write to ZIP archive while an open writing handle exists" + stop)
        if self.mode == "r":
            raise ValueError("write() requires mode 'w', 'x', or 'a'")

    def _check_member(self, info):
        """Refuse info if this archive cannot take it; warn on a name taken."""
        _codec_module(info.compress_type)
        if not self._zip64_ok:
            for fault, too_big in (("Files count", len(self.filelist) >= _COUNT_MAX),
                                   ("Filesize", info.file_size > _NARROW_LIMIT),
                                   ("Zipfile size", self._append_at > _NARROW_LIMIT)):
                if too_big:
                    raise LargeZipFile(fault + " would require ZIP64 extensions")
        if info.filename in self.NameToInfo:
            import warnings
            warnings.warn("Duplicate name: %r" % info.filename,
                          skip_file_prefixes=(_HERE,))

    def _layout(self, info, wide, has_data):
        """Settle the header fields of info that depend on how it is written:
        default permissions, the versions a reader needs, flag bits."""
        if has_data and not info.external_attr:
            info.external_attr = _PLAIN_FILE_MODE << 16
        floor = _needed_version(info, wide)
        info.extract_version = max(info.extract_version, floor)
        info.create_version = max(info.create_version, floor)
        # Only members with data carry an LZMA end marker or a size trailer;
        # the trailer is what a file that cannot be revisited relies on.
        facts = ((_FLAG_LZMA_EOS, info.compress_type == ZIP_LZMA),
                 (_FLAG_TRAILER, not self._file.can_seek))
        info.flag_bits = sum(bit for bit, holds in facts if has_data and holds)

    def _header_spot(self, info):
        """Move to where the next member goes and note it in info."""
        self._file.go_to(self._append_at)
        info.header_offset = self._file.tell()

    def _put_whole(self, info, packed, crc):
        info.CRC = crc
        info.compress_size = len(packed)
        wide = max(info.file_size, info.compress_size) > _NARROW_LIMIT
        if wide and not self._zip64_ok:
            raise LargeZipFile("Filesize would require ZIP64 extensions")
        self._layout(info, wide, not info.is_dir())
        trailing = bool(info.flag_bits & _FLAG_TRAILER)
        with self._file.lock:
            self._header_spot(info)
            self._file.write(_local_header(info, wide, not trailing) + packed)
            if trailing:
                self._file.write(_size_trailer(info, wide))
            self._dirty = True
            self._record(info)

    def _open_writer(self, info, force_zip64):
        if self._writer is not None:
            raise ValueError("Can't write to the ZIP file while there is another write "
                             "handle open on it. Close the first handle before opening another.")
        self._check_writable()
        if force_zip64 and not self._zip64_ok:
            raise ValueError("force_zip64 is True, but allowZip64 was False when opening "
                             "the ZIP file.")
        self._check_member(info)
        wide = force_zip64 or (self._zip64_ok and _may_outgrow(info.file_size))
        self._layout(info, wide, True)
        with self._file.lock:
            self._header_spot(info)
            # The sizes are not known yet: the header holds zeros until the
            # member is sealed.
            self._file.write(_local_header(info, wide, False))
        self._dirty = True
        self._writer = _EntryWriter(self, info, wide)
        self._file.writer_open = True
        return self._writer

    def _seal_entry(self, info, wide, outcome):
        """Complete a streamed member once its data is out: outcome holds
        its CRC and sizes, which go in a trailer or into its header."""
        self._writer = None
        self._file.writer_open = False
        info.CRC, info.file_size, info.compress_size = outcome
        if not wide:
            for what, size in (("File size", info.file_size),
                               ("Compressed size", info.compress_size)):
                if size > _NARROW_LIMIT:
                    raise RuntimeError(what + " too large, try using force_zip64")
        with self._file.lock:
            if info.flag_bits & _FLAG_TRAILER:
                self._file.write(_size_trailer(info, wide))
            else:
                self._file.patch(info.header_offset, _local_header(info, wide, True))
            self._record(info)

    def _record(self, info):
        self.filelist.append(info)
        self.NameToInfo[info.filename] = info
        self._append_at = self._file.tell()

    # -- reading and writing the directory

    def _load_directory(self):
        fp = self.fp
        tail = _find_tail(fp)
        if tail is None:
            raise BadZipFile("File is not a zip file")
        # Bytes put in front of the archive after it was made (a launcher
        # stub) shift every recorded offset by the same amount.
        shift = tail.record_at - tail.dir_size - tail.dir_offset
        if shift < 0:
            raise BadZipFile("Bad offset for central directory")
        self._data_offset = shift
        self._comment = tail.comment
        fp.seek(tail.dir_offset + shift)
        blob = fp.read(tail.dir_size)
        if len(blob) != tail.dir_size:
            raise BadZipFile("Truncated central directory")
        for info in _parse_directory(blob, self.metadata_encoding):
            info.header_offset += shift
            self.filelist.append(info)
            self.NameToInfo[info.filename] = info
        self._append_at = tail.dir_offset + shift

    def _write_directory(self, f):
        f.go_to(self._append_at)
        start = f.tell()
        for info in self.filelist:
            f.write(_directory_entry(info))
        size = f.tell() - start
        count = len(self.filelist)

        # Each quantity the classic end record holds, with its ceiling there;
        # the first one past its ceiling names the reason ZIP64 is needed.
        ceilings = (("Files count", count, _COUNT_MAX),
                    ("Central directory offset", start, _NARROW_LIMIT),
                    ("Central directory size", size, _NARROW_LIMIT))
        overflow = [label for label, value, ceiling in ceilings if value > ceiling]
        if overflow and not self._zip64_ok:
            raise LargeZipFile(overflow[0] + " would require ZIP64 extensions")
        if overflow:
            record_at = f.tell()
            f.write(_DIR_END64.pack(record_size=_DIR_END64.size - 12, made_by=_ZIP64_VERSION,
                                    needs=_ZIP64_VERSION, disk=0, dir_disk=0,
                                    disk_count=count, count=count,
                                    dir_size=size, dir_offset=start))
            f.write(_DIR_END64_LOCATOR.pack(dir_disk=0, record_at=record_at, disks=1))
        f.write(_DIR_END.pack(disk=0, dir_disk=0,
                              disk_count=min(count, _COUNT_MAX), count=min(count, _COUNT_MAX),
                              dir_size=min(size, 0xFFFFFFFF), dir_offset=min(start, 0xFFFFFFFF),
                              comment_len=len(self._comment)))
        f.write(self._comment)
        if self.mode == "a" and f.can_seek:
            # Appending may leave the archive shorter than the one it replaced.
            f.raw.truncate()
        flush = getattr(f.raw, "flush", None)
        if flush is not None:
            flush()


class PyZipFile(ZipFile):
    """A ZipFile that can also add Python modules and packages, compiled."""

    def __init__(self, file, mode="r", compression=ZIP_STORED, allowZip64=True, optimize=-1):
        super().__init__(file, mode=mode, compression=compression, allowZip64=allowZip64)
        self._optimize = optimize

    def writepy(self, pathname, basename="", filterfunc=None):
        """Add Python code from pathname as compiled .pyc members.

        A file must end in '.py' and goes in at the top level.  A package
        directory (one with __init__.py) goes in under its name with its
        subpackages; the modules of any other directory go in at the top.
        filterfunc, given each path first, leaves out those it rejects."""
        pathname = os.fspath(pathname)
        if filterfunc is not None and not filterfunc(pathname):
            if self.debug:
                print("writepy: %s left out by filterfunc" % pathname)
            return
        if not os.path.isdir(pathname):
            if not pathname.endswith(".py"):
                raise RuntimeError('Files added with writepy() must end with ".py"')
            self._add_module(pathname, basename)
            return
        entries = sorted(os.listdir(pathname))
        if os.path.isfile(os.path.join(pathname, "__init__.py")):
            package = os.path.basename(os.path.normpath(pathname))
            inside = basename + "/" + package if basename else package
            self._add_module(os.path.join(pathname, "__init__.py"), inside)
            for entry in entries:
                path = os.path.join(pathname, entry)
                if os.path.isdir(path):
                    if os.path.isfile(os.path.join(path, "__init__.py")):
                        self.writepy(path, inside, filterfunc)
                elif entry.endswith(".py") and entry != "__init__.py":
                    if filterfunc is None or filterfunc(path):
                        self._add_module(path, inside)
        else:
            for entry in entries:
                path = os.path.join(pathname, entry)
                if entry.endswith(".py") and os.path.isfile(path):
                    if filterfunc is None or filterfunc(path):
                        self._add_module(path, basename)

    def _add_module(self, source_path, folder):
        """Put the module at source_path into folder as a .pyc member; one
        that does not compile goes in as its source, with a note saying why."""
        stem = os.path.splitext(os.path.basename(source_path))[0]
        place = folder + "/" + stem if folder else stem
        image, failure = _pyc_image(source_path, self._optimize)
        if image is None:
            print("writepy: %s does not compile (%s); adding the source"
                  % (source_path, failure), file=sys.stderr)
            if self.debug:
                print("writepy: adding", place + ".py")
            self.write(source_path, place + ".py")
            return
        if self.debug:
            print("writepy: adding", place + ".pyc")
        info = ZipInfo.from_file(source_path, place + ".pyc",
                                 strict_timestamps=self._exact_times)
        self.writestr(info, image, compress_type=self.compression)


def _pyc_image(source_path, optimize):
    """(bytes, None): the .pyc file for the source at source_path, compiled
    at the optimize level and stamped with the source's mtime and size.
    (None, reason) when the source does not compile."""
    import importlib.util
    import marshal
    with open(source_path, "rb") as f:
        source = f.read()
    try:
        code = compile(source, source_path, "exec", dont_inherit=True, optimize=optimize)
    except SyntaxError as exc:
        return None, str(exc)
    mtime = int(os.stat(source_path).st_mtime)
    # Magic number, flag word (0: checked against mtime and size), mtime, size.
    stamp = struct.pack("<4sLLL", importlib.util.MAGIC_NUMBER, 0,
                        mtime & 0xFFFFFFFF, len(source) & 0xFFFFFFFF)
    return stamp + marshal.dumps(code), None


# -- ZipInfo -----------------------------------------------------------

class ZipInfo:
    """What an archive records about one member.

    filename is the member's name ('/' separated, ending in '/' for a
    directory) and date_time its modification time as six numbers, from
    1980 on; the other fields follow the central directory entry."""

    __slots__ = ("orig_filename", "filename", "date_time", "compress_type",
                 "compress_level", "comment", "extra", "create_system",
                 "create_version", "extract_version", "reserved", "flag_bits",
                 "volume", "internal_attr", "external_attr", "header_offset",
                 "CRC", "compress_size", "file_size")

    def __init__(self, filename="NoName", date_time=(1980, 1, 1, 0, 0, 0)):
        self.orig_filename = filename
        # A name stops at its first NUL; the platform's separator becomes '/'.
        filename = filename.split("\0", 1)[0]
        if os.sep != "/":
            filename = filename.replace(os.sep, "/")
        self.filename = filename
        if date_time[0] < 1980:
            raise ValueError("ZIP does not support timestamps before 1980")
        self.date_time = date_time
        self.compress_type = ZIP_STORED
        self.compress_level = None
        self.comment = b""
        self.extra = b""
        self.create_system = 0 if sys.platform == "win32" else 3
        self.create_version = _BASE_VERSION
        self.extract_version = _BASE_VERSION
        self.reserved = 0
        self.flag_bits = 0
        self.volume = 0
        self.internal_attr = 0
        self.external_attr = 0
        self.CRC = 0            # the CRC-32 of no data, which an empty member has
        self.compress_size = 0
        self.file_size = 0

    @classmethod
    def from_file(cls, filename, arcname=None, *, strict_timestamps=True):
        """A ZipInfo for the file or directory filename on disk, named arcname
        (filename itself, less any drive and leading separators, by default).

        With strict_timestamps false, times outside 1980-2107 are clamped."""
        filename = os.fspath(filename)
        facts = os.stat(filename)
        is_folder = stat.S_ISDIR(facts.st_mode)
        stamp = time.localtime(facts.st_mtime)[:6]
        if not strict_timestamps:
            if stamp[0] < 1980:
                stamp = (1980, 1, 1, 0, 0, 0)
            elif stamp[0] > 2107:
                stamp = (2107, 12, 31, 23, 59, 59)
        name = os.path.splitdrive(os.fspath(filename if arcname is None else arcname))[1]
        name = os.path.normpath(name).lstrip(os.sep + (os.altsep or ""))
        if is_folder:
            name += "/"
        info = cls(name, stamp)
        info.external_attr = (facts.st_mode & 0xFFFF) << 16
        if is_folder:
            info.external_attr |= _DOS_DIRECTORY
        else:
            info.file_size = facts.st_size
        return info

    def is_dir(self):
        """True for a directory member: its name ends with '/'."""
        return self.filename.endswith("/")

    def __repr__(self):
        shown = ["filename=%r" % self.filename]
        if self.compress_type != ZIP_STORED:
            shown.append("compress_type=%s" % _METHOD_NAMES.get(self.compress_type,
                                                                self.compress_type))
        mode_bits, dos_bits = self.external_attr >> 16, self.external_attr & 0xFFFF
        if mode_bits:
            shown.append("filemode=%r" % stat.filemode(mode_bits))
        if dos_bits:
            shown.append("external_attr=%#x" % dos_bits)
        # A directory shows its sizes only when they are not zero.
        folder = self.is_dir()
        if not folder or self.file_size:
            shown.append("file_size=%r" % self.file_size)
        if (not folder or self.compress_size) and (
                self.compress_type != ZIP_STORED or self.compress_size != self.file_size):
            shown.append("compress_size=%r" % self.compress_size)
        return "<%s %s>" % (type(self).__name__, " ".join(shown))


# -- Member streams ----------------------------------------------------

class ZipExtFile(io.BufferedIOBase):
    """A member being read: the bytes it held before it was stored.

    fileobj gives the member's stored bytes from its current position on
    (and is rewound to that position to seek backwards); pwd decrypts an
    encrypted member; close_fileobj closes fileobj with the stream."""

    _RAW_CHUNK = 1 << 16

    def __init__(self, fileobj, mode, zipinfo, pwd=None, close_fileobj=False):
        super().__init__()
        self._raw = fileobj
        self._closes_raw = close_fileobj
        self._info = zipinfo
        self.name = zipinfo.filename
        self.mode = mode
        self._method = zipinfo.compress_type
        self._pwd = pwd
        try:
            self._origin = fileobj.tell()
            self._can_seek = fileobj.seekable() if hasattr(fileobj, "seekable") else True
        except (AttributeError, OSError):
            self._origin, self._can_seek = None, False
        self._begin()

    def _begin(self):
        """Set up to produce the member from its first byte."""
        info = self._info
        self._left = info.compress_size     # stored bytes not yet pulled
        self._cipher = None
        if self._pwd and info.flag_bits & _FLAG_ENCRYPTED:
            self._cipher = _PkCipher(self._pwd)
            head = self._cipher.decrypt(self._raw.read(_CIPHER_HEADER))
            self._left -= _CIPHER_HEADER
            if info.flag_bits & _FLAG_TRAILER:
                # The CRC was not known when the header was written: the
                # check byte is the high byte of the DOS time instead.
                expected = (_dos_time(info.date_time) >> 8) & 0xFF
            else:
                expected = (info.CRC >> 24) & 0xFF
            if len(head) != _CIPHER_HEADER or head[-1] != expected:
                raise RuntimeError("Bad password for file %r" % info.orig_filename)
        self._decoder = _decoder_for(self._method)
        self._crc = 0
        self._done = False
        self._checked = False
        self._held = b""        # produced, not yet handed out
        self._at = 0            # how much of _held was handed out
        self._pos = 0           # position of the next byte handed out

    def __repr__(self):
        head = "%s.%s" % (type(self).__module__, type(self).__qualname__)
        if self.closed:
            return "<%s [closed]>" % head
        text = "<%s name=%r mode=%r" % (head, self.name, self.mode)
        if self._method != ZIP_STORED:
            text += " compress_type=%s" % _METHOD_NAMES.get(self._method, self._method)
        return text + ">"

    def _live(self):
        if self.closed:
            raise ValueError("I/O operation on closed file.")

    # -- producing

    def _produce(self):
        """Turn one more raw chunk into data in _held (maybe none); sets _done."""
        raw = b""
        if self._left > 0:
            raw = self._raw.read(min(self._RAW_CHUNK, self._left))
            if not raw:
                raise EOFError("Compressed file ended before the end-of-stream marker was reached")
            self._left -= len(raw)
            if self._cipher is not None:
                raw = self._cipher.decrypt(raw)
        decoder = self._decoder
        if decoder is None:
            data = raw
            finished = self._left <= 0
        else:
            data = decoder.decompress(raw) if raw else b""
            finished = decoder.eof
            if self._left <= 0 and not finished:
                tail = getattr(decoder, "flush", None)
                if tail is not None:
                    data += tail()
                finished = decoder.eof or self._produced() + len(data) >= self._info.file_size
                if not finished:
                    raise EOFError("Compressed file ended before the end-of-stream marker "
                                   "was reached")
        if data:
            self._crc = zlib.crc32(data, self._crc)
            self._held = self._held[self._at:] + data if self._at < len(self._held) else data
            self._at = 0
        if finished:
            self._done = True

    def _check_end(self):
        # Every byte of the member passes through _produce, seeks forward
        # included, so once the end is produced the running CRC covers it
        # all.  The comparison waits for the next read, never a seek, and
        # is made once.
        if self._done and not self._checked:
            self._checked = True
            if self._crc != self._info.CRC:
                raise BadZipFile("Bad CRC-32 for file %r" % self.name)

    def _produced(self):
        return self._pos + len(self._held) - self._at

    def _ready(self):
        return len(self._held) - self._at

    def _take(self, n):
        self._check_end()
        out = self._held[self._at:self._at + n]
        self._at += len(out)
        self._pos += len(out)
        return out

    # -- reading

    def readable(self):
        self._live()
        return True

    def read(self, n=-1):
        """Up to n bytes (all that is left if n is negative or None)."""
        self._live()
        if n is None or n < 0:
            while not self._done:
                self._produce()
            return self._take(self._ready())
        while self._ready() < n and not self._done:
            self._produce()
        return self._take(n)

    def read1(self, n=-1):
        """Up to n bytes, pulling at most one more raw chunk when none are held."""
        self._live()
        while not self._ready() and not self._done:
            self._produce()
        return self._take(self._ready() if n is None or n < 0 else n)

    def peek(self, n=1):
        """Bytes ahead of the position (at least n unless the end comes first),
        without moving it."""
        self._live()
        while self._ready() < max(n, 1) and not self._done:
            self._produce()
        self._check_end()
        return self._held[self._at:]

    def readline(self, limit=-1):
        """The next line, ending with b'\\n' unless the data ends first; at
        most limit bytes when limit is not negative."""
        self._live()
        if limit is None:
            limit = -1
        searched = 0
        while True:
            cut = self._held.find(b"\n", self._at + searched)
            if cut >= 0:
                size = cut + 1 - self._at
                return self._take(size if limit < 0 else min(size, limit))
            if 0 <= limit <= self._ready() or self._done:
                return self._take(self._ready() if limit < 0 else limit)
            searched = self._ready()
            self._produce()

    # -- position

    def seekable(self):
        self._live()
        return self._can_seek

    def tell(self):
        self._live()
        return self._pos

    def seek(self, offset, whence=os.SEEK_SET):
        # The stream holds a window of the member, _held, whose first byte
        # sits at position _pos - _at.  A goal inside the window only moves
        # _at; one past it drops the window and produces further, chunk by
        # chunk; one before it starts over.
        self._live()
        if not self._can_seek:
            raise io.UnsupportedOperation("underlying stream is not seekable")
        if whence not in (os.SEEK_SET, os.SEEK_CUR, os.SEEK_END):
            raise ValueError("whence must be os.SEEK_SET (0), os.SEEK_CUR (1), or os.SEEK_END (2)")
        size = self._info.file_size
        origin = (0, self._pos, size)[whence]
        goal = min(max(origin + offset, 0), size)
        if goal < self._pos - self._at:
            self._raw.seek(self._origin)
            self._begin()
        while True:
            window_at = self._pos - self._at
            window_end = window_at + len(self._held)
            if goal <= window_end or self._done:
                self._pos = min(goal, window_end)
                self._at = self._pos - window_at
                return self._pos
            self._pos, self._held, self._at = window_end, b"", 0
            self._produce()

    def close(self):
        try:
            if self._closes_raw and not self.closed:
                self._raw.close()
        finally:
            super().close()


class _EntryWriter(io.BufferedIOBase):
    """The writable stream ZipFile.open(..., 'w') returns.  It encodes and
    counts what it is given; closing it hands the member's CRC and sizes
    to the archive, which seals the member."""

    def __init__(self, archive, info, wide):
        super().__init__()
        self._archive = archive
        self._info = info
        self._wide = wide
        self._encoder = _encoder_for(info.compress_type, info.compress_level)
        self._tally = [0, 0, 0]     # CRC, bytes given, bytes stored

    @property
    def name(self):
        return self._info.filename

    @property
    def mode(self):
        return "wb"

    def writable(self):
        return True

    def _store(self, stored):
        if stored:
            self._tally[2] += len(stored)
            self._archive._file.write(stored)

    def write(self, data):
        if self.closed:
            raise ValueError("I/O operation on closed file.")
        view = memoryview(data).cast("B")
        tally = self._tally
        tally[0] = zlib.crc32(view, tally[0])
        tally[1] += len(view)
        self._store(view.tobytes() if self._encoder is None else self._encoder.compress(view))
        return len(view)

    def close(self):
        if self.closed:
            return
        trouble = None
        if self._encoder is not None:
            try:
                self._store(self._encoder.flush())
            except BaseException as exc:
                trouble = exc
        # Whatever the encoder did, the stream takes no more data and the
        # archive gets the member, so its directory stays whole; a failure
        # of the encoder is raised after that.
        super().close()
        self._archive._seal_entry(self._info, self._wide, tuple(self._tally))
        if trouble is not None:
            raise trouble


# -- The shared archive file -------------------------------------------

class _ArchiveFile:
    """The file an archive lives in, claimed by its ZipFile and the member
    streams opened from it.  Reads and writes go through here under one lock."""

    def __init__(self, raw, owned):
        self.raw = raw
        self.owned = owned          # opened by ZipFile: closed with the last claim
        self.claims = 1
        self.lock = threading.RLock()
        self.writer_open = False
        self.can_seek = True
        self.counted = None         # the write position, when raw cannot tell it

    def claim(self):
        with self.lock:
            self.claims += 1
        return self

    def release(self):
        with self.lock:
            self.claims -= 1
            if self.claims == 0 and self.owned:
                self.raw.close()

    def read_at(self, where, size):
        with self.lock:
            if self.writer_open:
                raise ValueError("Can't read from the ZIP file while there is an open writing "
                                 "handle on it. Close the writing handle before trying to read.")
            self.raw.seek(where)
            return self.raw.read(size)

    def tell(self):
        return self.raw.tell() if self.counted is None else self.counted

    def go_to(self, where):
        if self.can_seek:
            self.raw.seek(where)

    def write(self, data):
        with self.lock:
            self.raw.write(data)
            if self.counted is not None:
                self.counted += len(data)

    def patch(self, where, data):
        """Overwrite the bytes at where with data and come back to the end
        of what was written; only used on a file that can seek."""
        with self.lock:
            back = self.raw.tell()
            self.raw.seek(where)
            self.raw.write(data)
            self.raw.seek(back)


class _MemberSpan:
    """A member's stored bytes: a window of the shared file with its own
    position, holding a claim on the file until closed."""

    def __init__(self, archive_file, start, length):
        self._file = archive_file.claim()
        self._start = start
        self._length = length
        self._pos = 0

    def read(self, n=-1):
        left = self._length - self._pos
        n = left if n is None or n < 0 else min(n, left)
        if n <= 0:
            return b""
        data = self._file.read_at(self._start + self._pos, n)
        self._pos += len(data)
        return data

    def tell(self):
        return self._pos

    def seek(self, where):
        self._pos = where
        return where

    def seekable(self):
        return True

    def close(self):
        held, self._file = self._file, None
        if held is not None:
            held.release()


def _open_for(path, mode):
    """Open the file at path for an archive in mode."""
    if mode == "r":
        return open(path, "rb")
    if mode == "a":
        # Read and write in place, making the file when there is none.
        return open(path, "r+b", opener=_making_if_absent)
    # A new archive is written read-write, so members can be read back
    # before it is closed; something that is not a plain file (a device,
    # a pipe) may only take writes, and gets opened for that alone.
    return open(path, mode + ("b" if _is_special_file(path) else "+b"))


def _making_if_absent(path, flags):
    return os.open(path, flags | os.O_CREAT, 0o666)


def _is_special_file(path):
    try:
        kind = os.stat(path).st_mode
    except (OSError, ValueError):
        return False
    return not (stat.S_ISREG(kind) or stat.S_ISDIR(kind))


def _can_rewind(raw):
    """Whether raw can go back to rewrite a header: its own answer when it
    has a seekable() to ask, else whether it has a seek() at all."""
    ask = getattr(raw, "seekable", None)
    if ask is None:
        return callable(getattr(raw, "seek", None))
    try:
        return bool(ask())
    except OSError:
        return False


# Characters a Windows file name may not hold (besides the separators).
_WINDOWS_REFUSED = {ord(char): "_" for char in '<>:"|?*'}


def _windows_name(part):
    """part made storable on Windows: each refused character turns into
    '_', and the trailing dots Windows would silently drop are dropped
    here ('_' stands in for a part left with nothing)."""
    return part.translate(_WINDOWS_REFUSED).rstrip(".") or "_"


def _landing_parts(name):
    """The path parts a member called name is extracted to, under the
    extraction folder: a drive goes, and empty, '.' and '..' parts are
    dropped so nothing lands outside the folder."""
    # Either separator of the platform splits the name.
    unified = name.replace(os.sep, "/") if os.sep != "/" else name
    tail = os.path.splitdrive(unified)[1]
    tidy = _windows_name if os.name == "nt" else str
    return [tidy(part) for part in tail.split("/")
            if part not in ("", os.curdir, os.pardir)]


# -- The on-disk format ------------------------------------------------

_BASE_VERSION = 20          # what a reader needs for stored and deflated data
_ZIP64_VERSION = 45
# Sizes and offsets above 2 GiB - 1 are written in ZIP64 fields (the 32-bit
# fields are read as signed by some tools).
_NARROW_LIMIT = 0x7FFFFFFF
_COUNT_MAX = 0xFFFF
_COMMENT_MAX = 0xFFFF
_DOS_DIRECTORY = 0x10

_FLAG_ENCRYPTED = 0x1
_FLAG_LZMA_EOS = 0x2        # LZMA data ends with an end-of-stream marker
_FLAG_TRAILER = 0x8         # CRC and sizes follow the data
_PLAIN_FILE_MODE = 0o600      # permissions given a streamed member that has none
_FLAG_PATCHED = 0x20
_FLAG_STRONG = 0x40
_FLAG_UTF8 = 0x800

_CIPHER_HEADER = 12
_ZIP64_TAG = 0x0001


class _Record:
    """A fixed-size record of the format: a 4-byte signature, then fields."""

    def __init__(self, signature, fields):
        self.signature = signature
        self._names = [name for name, _ in fields]
        self._struct = struct.Struct("<4s" + "".join(code for _, code in fields))
        self.size = self._struct.size
        self._shape = collections.namedtuple("Fields", self._names)

    def matches(self, data, at=0):
        return data[at:at + 4] == self.signature

    def unpack(self, data, at=0):
        return self._shape._make(self._struct.unpack_from(data, at)[1:])

    def pack(self, **values):
        return self._struct.pack(self.signature, *[values[name] for name in self._names])


_LOCAL_HEAD = _Record(b"PK\x03\x04", [
    ("extract_version", "B"), ("reserved", "B"), ("flag_bits", "H"),
    ("compress_type", "H"), ("time", "H"), ("date", "H"), ("crc", "L"),
    ("compress_size", "L"), ("file_size", "L"), ("name_len", "H"), ("extra_len", "H")])

_DIR_ENTRY = _Record(b"PK\x01\x02", [
    ("create_version", "B"), ("create_system", "B"), ("extract_version", "B"),
    ("reserved", "B"), ("flag_bits", "H"), ("compress_type", "H"), ("time", "H"),
    ("date", "H"), ("crc", "L"), ("compress_size", "L"), ("file_size", "L"),
    ("name_len", "H"), ("extra_len", "H"), ("comment_len", "H"), ("volume", "H"),
    ("internal_attr", "H"), ("external_attr", "L"), ("header_offset", "L")])

_DIR_END = _Record(b"PK\x05\x06", [
    ("disk", "H"), ("dir_disk", "H"), ("disk_count", "H"), ("count", "H"),
    ("dir_size", "L"), ("dir_offset", "L"), ("comment_len", "H")])

_DIR_END64 = _Record(b"PK\x06\x06", [
    ("record_size", "Q"), ("made_by", "H"), ("needs", "H"), ("disk", "L"),
    ("dir_disk", "L"), ("disk_count", "Q"), ("count", "Q"), ("dir_size", "Q"),
    ("dir_offset", "Q")])

_DIR_END64_LOCATOR = _Record(b"PK\x06\x07", [
    ("dir_disk", "L"), ("record_at", "Q"), ("disks", "L")])

_TRAILER = _Record(b"PK\x07\x08", [
    ("crc", "L"), ("compress_size", "L"), ("file_size", "L")])

_TRAILER64 = _Record(b"PK\x07\x08", [
    ("crc", "L"), ("compress_size", "Q"), ("file_size", "Q")])


def _dos_time(date_time):
    return (date_time[3] << 11) | (date_time[4] << 5) | (date_time[5] // 2)


def _dos_date(date_time):
    return ((date_time[0] - 1980) << 9) | (date_time[1] << 5) | date_time[2]


def _from_dos(date, clock):
    return ((date >> 9) + 1980, (date >> 5) & 0xF, date & 0x1F,
            clock >> 11, (clock >> 5) & 0x3F, (clock & 0x1F) * 2)


def _split_extra(blob):
    """An extra block as (fields, rest): fields lists the (tag, payload)
    pairs read whole from its front, rest the bytes from the first point
    where no whole field starts (a short tail, or a field whose size runs
    past the block)."""
    fields = []
    view = memoryview(blob)
    while len(view) >= 4:
        tag, size = struct.unpack_from("<HH", view)
        if 4 + size > len(view):
            break
        fields.append((tag, bytes(view[4:4 + size])))
        view = view[4 + size:]
    return fields, bytes(view)


def _rebuilt_extra(blob, zip64_values=()):
    """The extra block a header carries for a member whose own block is
    blob: its fields other than ZIP64 ones, bytes unchanged, then a ZIP64
    field holding zip64_values (none when there are none), then whatever
    trailed the whole fields."""
    fields, rest = _split_extra(blob)
    fields = [field for field in fields if field[0] != _ZIP64_TAG]
    if zip64_values:
        fields.append((_ZIP64_TAG, struct.pack("<%dQ" % len(zip64_values), *zip64_values)))
    return b"".join(struct.pack("<HH", tag, len(payload)) + payload
                    for tag, payload in fields) + rest


def _header_flags(info, stored_name):
    """info's flag bits as a header carries them: a name stored as UTF-8
    beyond ASCII is announced by its own bit."""
    return info.flag_bits if stored_name.isascii() else info.flag_bits | _FLAG_UTF8


def _needed_version(info, zip64):
    version = _CODECS.get(info.compress_type, (None, _BASE_VERSION))[1]
    return max(version, _ZIP64_VERSION) if zip64 else version


def _may_outgrow(size_hint):
    """Whether a member announced as size_hint bytes could end up with a
    size past the 32-bit fields once stored: compressed data of
    incompressible input comes out a little larger than it went in."""
    margin = (size_hint >> 4) + (1 << 16)
    return size_hint + margin > _NARROW_LIMIT


def _local_header(info, wide, known):
    """The local header of info.  With wide the sizes go in a ZIP64 field;
    unless known, the CRC and sizes are written as zeros (they come later,
    in a trailer or by rewriting this header)."""
    name = info.filename.encode("utf-8")
    figures = (info.CRC, info.compress_size, info.file_size) if known else (0, 0, 0)
    crc, packed, plain = figures
    extra = _rebuilt_extra(info.extra, (plain, packed) if wide else ())
    if wide:
        packed = plain = 0xFFFFFFFF
    return _LOCAL_HEAD.pack(
        extract_version=info.extract_version, reserved=info.reserved,
        flag_bits=_header_flags(info, name),
        compress_type=info.compress_type, time=_dos_time(info.date_time),
        date=_dos_date(info.date_time), crc=crc, compress_size=packed,
        file_size=plain, name_len=len(name), extra_len=len(extra)) + name + extra


def _size_trailer(info, wide):
    """The record after a member's data giving its CRC and sizes."""
    layout = _TRAILER64 if wide else _TRAILER
    return layout.pack(crc=info.CRC, compress_size=info.compress_size,
                       file_size=info.file_size)


def _directory_entry(info):
    """The central directory entry of info, with a ZIP64 field holding
    whichever of its sizes and offset do not fit the 32-bit fields."""
    name = info.filename.encode("utf-8")
    # The three 32-bit columns, in the order the ZIP64 field lists them: a
    # value too big goes to that field and its column holds 0xFFFFFFFF.
    values = (info.file_size, info.compress_size, info.header_offset)
    overflow = [value for value in values if value > _NARROW_LIMIT]
    plain, packed, offset = [0xFFFFFFFF if value > _NARROW_LIMIT else value
                             for value in values]
    extra = _rebuilt_extra(info.extra, overflow)
    needs = _needed_version(info, bool(overflow))
    date_time = info.date_time
    # Positional, in the order of the _DIR_ENTRY fields: this runs per member.
    return _DIR_ENTRY._struct.pack(
        _DIR_ENTRY.signature, max(info.create_version, needs), info.create_system,
        max(info.extract_version, needs), info.reserved, _header_flags(info, name),
        info.compress_type, _dos_time(date_time), _dos_date(date_time), info.CRC, packed,
        plain, len(name), len(extra), len(info.comment), info.volume, info.internal_attr,
        info.external_attr, offset) + name + extra + info.comment


def _parse_directory(blob, encoding):
    """The ZipInfo of each entry in a central directory's bytes."""
    # This loop runs once per member, so it unpacks positionally.
    layout = _DIR_ENTRY._struct
    fixed = layout.size
    signature = _DIR_ENTRY.signature
    fallback = encoding or "cp437"
    at = 0
    end = len(blob)
    while at < end:
        if at + fixed > end:
            raise BadZipFile("Truncated central directory")
        (tag, made_by, system, needs, reserved, flags, method, clock, date, crc,
         packed, plain, name_len, extra_len, comment_len, volume, internal,
         external, offset) = layout.unpack_from(blob, at)
        if tag != signature:
            raise BadZipFile("Bad magic number for central directory")
        at += fixed
        raw_name = blob[at:at + name_len]
        at += name_len
        extra = blob[at:at + extra_len]
        at += extra_len
        comment = blob[at:at + comment_len]
        at += comment_len
        if at > end:
            raise BadZipFile("Truncated central directory")
        name = raw_name.decode("utf-8" if flags & _FLAG_UTF8 else fallback)
        info = ZipInfo(name, _from_dos(date, clock))
        info.extra = extra
        info.comment = comment
        info.create_version = made_by
        info.create_system = system
        info.extract_version = needs
        info.reserved = reserved
        info.flag_bits = flags
        info.compress_type = method
        info.CRC = crc
        info.compress_size = packed
        info.file_size = plain
        info.volume = volume
        info.internal_attr = internal
        info.external_attr = external
        info.header_offset = offset
        if 0xFFFFFFFF in (plain, packed, offset):
            _widen(info)
        yield info


def _widen(info):
    """Take the true sizes and offset of info from its ZIP64 field, for
    each one whose 32-bit field is saturated."""
    saturated = [attr for attr in ("file_size", "compress_size", "header_offset")
                 if getattr(info, attr) == 0xFFFFFFFF]
    if not saturated:
        return
    fields, rest = _split_extra(info.extra)
    found = [payload for tag, payload in fields if tag == _ZIP64_TAG]
    if not found:
        # No ZIP64 field among the whole ones: a broken field after them
        # may have been meant to be it.
        if len(rest) >= 4:
            raise BadZipFile("Corrupt extra field %04x (size=%d)"
                             % struct.unpack_from("<HH", rest))
        return
    payload = found[0]
    if len(payload) < 8 * len(saturated):
        raise BadZipFile("Corrupt extra field %04x (size=%d)" % (_ZIP64_TAG, len(payload)))
    values = struct.unpack_from("<%dQ" % len(saturated), payload)
    for attr, value in zip(saturated, values):
        setattr(info, attr, value)


class _Tail:
    """What the end records say: where the central directory is, how big,
    the archive comment, and where the first end record starts."""

    def __init__(self, record, comment, record_at):
        self.count = record.count
        self.dir_size = record.dir_size
        self.dir_offset = record.dir_offset
        self.comment = comment
        self.record_at = record_at


def _find_tail(fp):
    """Read the end records of the archive in fp; None if there are none."""
    fp.seek(0, os.SEEK_END)
    size = fp.tell()
    span = min(size, _DIR_END.size + _COMMENT_MAX)
    fp.seek(size - span)
    data = fp.read(span)
    # The record is searched for from the back.  One whose comment runs
    # exactly to the end of the file is taken at once; otherwise the last
    # one that fits in the file.
    found = None
    at = len(data)
    while True:
        at = data.rfind(_DIR_END.signature, 0, at)
        if at < 0:
            break
        if at + _DIR_END.size <= len(data):
            record = _DIR_END.unpack(data, at)
            stop = at + _DIR_END.size + record.comment_len
            if stop == len(data):
                found = (at, record)
                break
            if stop < len(data) and found is None:
                found = (at, record)
    if found is None:
        return None
    at, record = found
    start = at + _DIR_END.size
    tail = _Tail(record, data[start:start + record.comment_len], size - span + at)

    # A ZIP64 end record sits right before its locator, which sits right
    # before the end record just found.
    locator_at = tail.record_at - _DIR_END64_LOCATOR.size
    big_at = locator_at - _DIR_END64.size
    if big_at >= 0:
        fp.seek(big_at)
        near = fp.read(_DIR_END64.size + _DIR_END64_LOCATOR.size)
        if (_DIR_END64_LOCATOR.matches(near, _DIR_END64.size)
                and _DIR_END64.matches(near)):
            big = _DIR_END64.unpack(near)
            tail.count = big.count
            tail.dir_size = big.dir_size
            tail.dir_offset = big.dir_offset
            tail.record_at = big_at
    return tail


def _looks_like_archive(fp):
    tail = _find_tail(fp)
    if tail is None:
        return False
    if tail.count == 0 and tail.dir_size == 0:
        return True
    where = tail.record_at - tail.dir_size
    if where < 0:
        return False
    fp.seek(where)
    return _DIR_ENTRY.matches(fp.read(4))


# -- Compression methods and encryption --------------------------------

_METHOD_NAMES = {
    0: "store", 1: "shrink", 2: "reduce", 3: "reduce", 4: "reduce", 5: "reduce",
    6: "implode", 7: "tokenize", 8: "deflate", 9: "deflate64", 10: "implode",
    12: "bzip2", 14: "lzma", 18: "terse", 19: "lz77", 93: "zstd", 97: "wavpack",
    98: "ppmd",
}

# Method: (module that implements it, version a reader needs for it).
_CODECS = {
    ZIP_STORED: (None, _BASE_VERSION),
    ZIP_DEFLATED: ("zlib", 20),
    ZIP_BZIP2: ("bz2", 46),
    ZIP_LZMA: ("lzma", 63),
    ZIP_ZSTANDARD: ("compression.zstd", 63),
}


def _codec_module(method):
    """The module behind method (None for stored), or the error to report."""
    if method not in _CODECS:
        raise NotImplementedError("That compression method is not supported")
    module = _CODECS[method][0]
    if module is None:
        return None
    try:
        __import__(module)
    except ImportError:
        raise RuntimeError("Compression requires the (missing) %s module" % module) from None
    return sys.modules[module]


def _encoder_for(method, level):
    """An object with compress() and flush() producing method's data."""
    module = _codec_module(method)
    if method == ZIP_DEFLATED:
        return module.compressobj(module.Z_DEFAULT_COMPRESSION if level is None else level,
                                  module.DEFLATED, -15)
    if method == ZIP_BZIP2:
        return module.BZ2Compressor(9 if level is None else level)
    if method == ZIP_LZMA:
        return _LzmaWithProperties(module)
    if method == ZIP_ZSTANDARD:
        return module.ZstdCompressor() if level is None else module.ZstdCompressor(level)
    return None


def _decoder_for(method):
    """An object with decompress() and eof that undoes method (None: stored)."""
    module = _codec_module(method)
    if method == ZIP_DEFLATED:
        return module.decompressobj(-15)
    if method == ZIP_BZIP2:
        return module.BZ2Decompressor()
    if method == ZIP_LZMA:
        return _LzmaAfterProperties(module)
    if method == ZIP_ZSTANDARD:
        return module.ZstdDecompressor()
    return None


# LZMA data in a ZIP member is raw LZMA1 after a 4-byte header (the LZMA
# SDK version, two bytes, then the length of the properties that follow)
# and the 5 properties bytes: (pb * 5 + lp) * 9 + lc, then the dictionary
# size, little-endian.  Members written here use lc=3, lp=0, pb=2 and an
# 8 MiB dictionary.

_LZMA_SHAPE = {"lc": 3, "lp": 0, "pb": 2, "dict_size": 1 << 23}
_LZMA_ZIP_HEAD = (bytes((9, 20, 5, 0,
                         (_LZMA_SHAPE["pb"] * 5 + _LZMA_SHAPE["lp"]) * 9 + _LZMA_SHAPE["lc"]))
                  + _LZMA_SHAPE["dict_size"].to_bytes(4, "little"))


class _LzmaWithProperties:
    """Compresses to a ZIP LZMA stream: the header goes before the first output."""

    def __init__(self, lzma):
        self._inner = lzma.LZMACompressor(
            lzma.FORMAT_RAW, filters=[dict(_LZMA_SHAPE, id=lzma.FILTER_LZMA1)])
        self._started = False

    def _out(self, produced):
        if self._started:
            return produced
        self._started = True
        return _LZMA_ZIP_HEAD + produced

    def compress(self, data):
        return self._out(self._inner.compress(data))

    def flush(self):
        return self._out(self._inner.flush())


class _LzmaAfterProperties:
    """Decompresses a ZIP LZMA stream: input is gathered until the header
    and properties are whole, which set up the raw LZMA1 decoder."""

    def __init__(self, lzma):
        self._lzma = lzma
        self._gathered = bytearray()
        self._inner = None

    @property
    def eof(self):
        return self._inner is not None and self._inner.eof

    def _setup(self):
        head = self._gathered
        if len(head) < 4 or len(head) < 4 + int.from_bytes(head[2:4], "little"):
            return False
        props = bytes(head[4:4 + int.from_bytes(head[2:4], "little")])
        if len(props) < 5:
            raise BadZipFile("LZMA properties are too short")
        lc = props[0] % 9
        lp = props[0] // 9 % 5
        pb = props[0] // 45
        lzma = self._lzma
        spec = {"id": lzma.FILTER_LZMA1, "lc": lc, "lp": lp, "pb": pb,
                "dict_size": int.from_bytes(props[1:5], "little")}
        self._inner = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=[spec])
        return True

    def decompress(self, data):
        if self._inner is None:
            self._gathered += data
            if not self._setup():
                return b""
            data = bytes(self._gathered[4 + int.from_bytes(self._gathered[2:4], "little"):])
            self._gathered = None
        if self._inner.eof:
            return b""
        return self._inner.decompress(data)


# The cipher stirs its keys with single steps of CRC-32 taken without the
# usual inversions: step(k, byte) = STEPS[(k ^ byte) & 0xFF] ^ (k >> 8).
# zlib computes the same step (with the inversions), so each table entry is
# zlib's CRC of one zero byte started from the entry's index.
_CRC_STEPS = tuple(zlib.crc32(b"\0", index ^ 0xFFFFFFFF) ^ 0xFFFFFFFF
                   for index in range(256))


class _PkCipher:
    """The traditional PKWARE cipher, decrypting: three 32-bit keys, set
    from the password and stirred by every plain byte."""

    def __init__(self, password):
        self._keys = (0x12345678, 0x23456789, 0x34567890)
        self._steps = _CRC_STEPS
        self._stir(password)

    def _stir(self, plain):
        steps = self._steps
        a, b, c = self._keys
        for byte in plain:
            a = steps[(a ^ byte) & 0xFF] ^ (a >> 8)
            b = ((b + (a & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
            c = steps[(c ^ (b >> 24)) & 0xFF] ^ (c >> 8)
        self._keys = (a, b, c)

    def decrypt(self, data):
        steps = self._steps
        a, b, c = self._keys
        out = bytearray(len(data))
        for index, byte in enumerate(data):
            mix = (c | 2) & 0xFFFF
            byte ^= ((mix * (mix ^ 1)) >> 8) & 0xFF
            out[index] = byte
            a = steps[(a ^ byte) & 0xFF] ^ (a >> 8)
            b = ((b + (a & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
            c = steps[(c ^ (b >> 24)) & 0xFF] ^ (c >> 8)
        self._keys = (a, b, c)
        return bytes(out)


# -- Command line ------------------------------------------------------

def _cli_entries(source):
    """(disk path, member name) for everything -c puts in for source, in
    the order it goes in: a directory, then each of its entries by name,
    a subdirectory followed at once by all it holds."""
    source = os.path.normpath(source)
    if os.path.basename(source) in ("", os.curdir, os.pardir):
        # '.', '..' or a root: it has no name of its own, so its contents
        # go in at the top.
        base = source
    else:
        base = os.path.dirname(source) or os.curdir

    def visit(path):
        if path != base:
            yield path, os.path.relpath(path, base)
        if os.path.isdir(path):
            for entry in sorted(os.listdir(path)):
                yield from visit(os.path.join(path, entry))

    return visit(source)


def main(args=None):
    """The command line: list (-l), test (-t), extract (-e) or create (-c) archives."""
    import argparse
    parser = argparse.ArgumentParser(description="A simple command-line interface for zipfile module.")
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("-l", "--list", metavar="<zipfile>",
                       help="Show listing of a zipfile")
    group.add_argument("-e", "--extract", nargs=2, metavar=("<zipfile>", "<output_dir>"),
                       help="Extract zipfile into target dir")
    group.add_argument("-c", "--create", nargs="+", metavar=("<name>", "<file>"),
                       help="Create zipfile from sources")
    group.add_argument("-t", "--test", metavar="<zipfile>",
                       help="Test if a zipfile is valid")
    parser.add_argument("--metadata-encoding", metavar="<encoding>",
                        help="Specify encoding of member names for -l, -e and -t")
    options = parser.parse_args(args)
    encoding = options.metadata_encoding

    if options.create is not None:
        if encoding:
            parser.error("Non-conforming encodings not supported with -c.")
        target, *sources = options.create
        with ZipFile(target, "w") as archive:
            for source in sources:
                for path, name in _cli_entries(source):
                    # Files are deflated; a directory becomes a directory
                    # member; anything else on disk is passed over.
                    if os.path.isfile(path):
                        archive.write(path, name, ZIP_DEFLATED)
                    elif os.path.isdir(path):
                        archive.write(path, name)
        return

    # The other actions read one archive.
    if options.extract is not None:
        source, destination = options.extract
    else:
        source = options.list if options.list is not None else options.test
    with ZipFile(source, "r", metadata_encoding=encoding) as archive:
        if options.extract is not None:
            archive.extractall(destination)
        elif options.list is not None:
            archive.printdir()
        else:
            damaged = archive.testzip()
            if damaged:
                print("The following enclosed file is corrupted: {!r}".format(damaged))
    if options.test is not None:
        print("Done testing")


from ._path import Path  # noqa: E402  (Path builds on ZipFile)
