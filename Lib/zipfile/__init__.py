"""Reading and writing ZIP archives.

An archive is a sequence of members, each a local header followed by its
(possibly compressed, possibly encrypted) data, then a central directory
listing every member, closed by an end record.  Archives with more than
65535 members or offsets past 2 GiB use the ZIP64 forms of those records.
"""

import io
import os
import sys
import stat
import time
import struct
import threading
import binascii

__all__ = ["BadZipFile", "BadZipfile", "error",
           "ZIP_STORED", "ZIP_DEFLATED", "ZIP_BZIP2", "ZIP_LZMA", "ZIP_ZSTANDARD",
           "is_zipfile", "ZipInfo", "ZipFile", "LargeZipFile", "Path"]


class BadZipFile(Exception):
    """The data is not a valid ZIP archive or member."""


class LargeZipFile(Exception):
    """The archive would need ZIP64 extensions, which are switched off."""


error = BadZipfile = BadZipFile

ZIP_STORED = 0
ZIP_DEFLATED = 8
ZIP_BZIP2 = 12
ZIP_LZMA = 14
ZIP_ZSTANDARD = 93

# Sizes and offsets past this need the ZIP64 forms.
_BIG = (1 << 31) - 1
_MAX_MEMBERS = (1 << 16) - 1
_MAX_COMMENT = (1 << 16) - 1

# "Version needed to extract" for each feature.
_NEEDS_BASIC = 20
_NEEDS_ZIP64 = 45
_NEEDS_BZIP2 = 46
_NEEDS_LZMA = 63
_NEEDS_BY_METHOD = {ZIP_BZIP2: _NEEDS_BZIP2, ZIP_LZMA: _NEEDS_LZMA,
                    ZIP_ZSTANDARD: _NEEDS_LZMA}

# Record layouts (little-endian).
_LOCAL = struct.Struct("<4sHHHHHLLLHH")
_LOCAL_SIG = b"PK\x03\x04"
_CENTRAL = struct.Struct("<4sBBBBHHHHLLLHHHHHLL")
_CENTRAL_SIG = b"PK\x01\x02"
_END = struct.Struct("<4sHHHHLLH")
_END_SIG = b"PK\x05\x06"
_END64 = struct.Struct("<4sQHHLLQQQQ")
_END64_SIG = b"PK\x06\x06"
_LOCATOR = struct.Struct("<4sLQL")
_LOCATOR_SIG = b"PK\x06\x07"
_DESCRIPTOR_SIG = b"PK\x07\x08"

# General purpose flag bits.
_FLAG_ENCRYPTED = 0x1
_FLAG_LZMA_EOS = 0x2
_FLAG_DESCRIPTOR = 0x8
_FLAG_PATCHED = 0x20
_FLAG_STRONG = 0x40
_FLAG_UTF8 = 0x800

_METHOD_WORDS = {ZIP_STORED: "store", ZIP_DEFLATED: "deflate", ZIP_BZIP2: "bzip2",
                 ZIP_LZMA: "lzma", ZIP_ZSTANDARD: "zstd"}


# ----------------------------------------------------------- end records

def _find_end(fp):
    """(end record fields, archive comment, position of the end record,
    zip64 end fields or None) for the archive in fp, or None."""
    try:
        fp.seek(0, 2)
    except OSError:
        return None
    size = fp.tell()
    span = min(size, _END.size + _MAX_COMMENT)
    if span < _END.size:
        return None
    fp.seek(size - span)
    tail = fp.read(span)
    at = tail.rfind(_END_SIG)
    while at >= 0:
        if len(tail) - at >= _END.size:
            fields = _END.unpack_from(tail, at)
            comment = tail[at + _END.size:at + _END.size + fields[7]]
            if len(comment) == fields[7]:
                break
        at = tail.rfind(_END_SIG, 0, at)
    if at < 0:
        return None
    where = size - span + at
    big = None
    if where >= _LOCATOR.size:
        fp.seek(where - _LOCATOR.size)
        locator = fp.read(_LOCATOR.size)
        if len(locator) == _LOCATOR.size and locator[:4] == _LOCATOR_SIG:
            spot = where - _LOCATOR.size - _END64.size
            if spot >= 0:
                fp.seek(spot)
                raw = fp.read(_END64.size)
                if len(raw) == _END64.size and raw[:4] == _END64_SIG:
                    big = (_END64.unpack(raw), spot)
    return fields, comment, where, big


def is_zipfile(filename):
    """True if filename (a path or a file object) looks like a ZIP archive."""
    try:
        if hasattr(filename, "read"):
            keep = filename.tell()
            try:
                return _find_end(filename) is not None
            finally:
                filename.seek(keep)
        with open(filename, "rb") as fp:
            return _find_end(fp) is not None
    except OSError:
        return False


# ---------------------------------------------------------------- members

def _dos_stamp(date_time):
    year, month, day, hour, minute, second = date_time[:6]
    return ((year - 1980) << 9 | month << 5 | day,
            hour << 11 | minute << 5 | second // 2)


def _without_zip64(extra):
    """extra with any ZIP64 field removed."""
    out = bytearray()
    pos = 0
    while pos + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, pos)
        if tag != 1:
            out += extra[pos:pos + 4 + size]
        pos += 4 + size
    out += extra[pos:]
    return bytes(out)


def _archive_name(text):
    """text cut at its first NUL, with the platform's separators made '/'."""
    text = text.partition("\0")[0]
    for sep in {os.sep, os.altsep} - {None, "/"}:
        text = text.replace(sep, "/")
    return text


# Date range a DOS date field can carry; from_file(strict_timestamps=False)
# pulls a file's time into it.
_EARLIEST = (1980, 1, 1, 0, 0, 0)
_LATEST = (2107, 12, 31, 23, 59, 59)


class ZipInfo:
    """What the archive records about one member."""

    __slots__ = ("orig_filename", "filename", "date_time", "compress_type",
                 "compress_level", "comment", "extra", "create_system",
                 "create_version", "extract_version", "reserved", "flag_bits",
                 "volume", "internal_attr", "external_attr", "header_offset",
                 "CRC", "compress_size", "file_size", "_data_start")

    # Values every fresh record starts from; the host system is added in
    # __init__ because it depends on the platform.
    _FRESH = {"compress_type": ZIP_STORED, "compress_level": None, "comment": b"",
              "extra": b"", "create_version": _NEEDS_BASIC,
              "extract_version": _NEEDS_BASIC, "reserved": 0, "flag_bits": 0,
              "volume": 0, "internal_attr": 0, "external_attr": 0,
              "header_offset": 0, "CRC": 0, "compress_size": 0, "file_size": 0,
              "_data_start": None}

    def __init__(self, filename="NoName", date_time=(1980, 1, 1, 0, 0, 0)):
        if date_time[0] < _EARLIEST[0]:
            raise ValueError("ZIP does not support timestamps before 1980")
        self.orig_filename = filename
        self.filename = _archive_name(filename)
        self.date_time = date_time
        for field, value in self._FRESH.items():
            setattr(self, field, value)
        self.create_system = 0 if sys.platform == "win32" else 3

    def __repr__(self):
        folder = self.is_dir()
        method = self.compress_type
        unix_mode, dos_bits = divmod(self.external_attr, 0x10000)
        shown = [("filename", repr(self.filename))]
        if method != ZIP_STORED:
            shown.append(("compress_type", str(_METHOD_WORDS.get(method, method))))
        if unix_mode:
            shown.append(("filemode", repr(stat.filemode(unix_mode))))
        if dos_bits:
            shown.append(("external_attr", hex(dos_bits)))
        # A directory shows its sizes only when they are not zero; the packed
        # size is left out when it tells nothing beyond file_size.
        if self.file_size or not folder:
            shown.append(("file_size", repr(self.file_size)))
        packed_differs = method != ZIP_STORED or self.compress_size != self.file_size
        if packed_differs and (self.compress_size or not folder):
            shown.append(("compress_size", repr(self.compress_size)))
        body = " ".join("%s=%s" % pair for pair in shown)
        return "<%s %s>" % (type(self).__name__, body)

    def is_dir(self):
        return self.filename.endswith("/")

    @classmethod
    def from_file(cls, filename, arcname=None, *, strict_timestamps=True):
        """A ZipInfo for the file or directory filename on disk."""
        filename = os.fspath(filename)
        st = os.stat(filename)
        when = tuple(time.localtime(st.st_mtime)[:6])
        if not strict_timestamps:
            when = max(_EARLIEST, min(when, _LATEST))
        name = os.path.splitdrive(filename if arcname is None else arcname)[1]
        name = os.path.normpath(name).lstrip(os.sep + (os.altsep or ""))
        folder = stat.S_ISDIR(st.st_mode)
        info = cls(name + "/" if folder else name, when)
        info.external_attr = (st.st_mode & 0xFFFF) << 16 | (0x10 if folder else 0)
        info.file_size = 0 if folder else st.st_size
        return info

    # -- encoding of the records

    def _name_bytes(self):
        try:
            return self.filename.encode("ascii"), self.flag_bits
        except UnicodeEncodeError:
            return self.filename.encode("utf-8"), self.flag_bits | _FLAG_UTF8

    def _local_record(self, zip64):
        name, flags = self._name_bytes()
        date, clock = _dos_stamp(self.date_time)
        if flags & _FLAG_DESCRIPTOR:
            crc = csize = usize = 0
        else:
            crc, csize, usize = self.CRC, self.compress_size, self.file_size
        extra = self.extra
        if zip64:
            extra = struct.pack("<HHQQ", 1, 16, usize, csize) + _without_zip64(extra)
            csize = usize = 0xFFFFFFFF
        return _LOCAL.pack(_LOCAL_SIG, self.extract_version, flags, self.compress_type,
                           clock, date, crc, csize, usize, len(name), len(extra)) + name + extra

    def _central_record(self, base):
        name, flags = self._name_bytes()
        date, clock = _dos_stamp(self.date_time)
        big = []
        usize, csize, offset = self.file_size, self.compress_size, self.header_offset - base
        if usize > _BIG:
            big.append(usize)
            usize = 0xFFFFFFFF
        if csize > _BIG:
            big.append(csize)
            csize = 0xFFFFFFFF
        if offset > _BIG:
            big.append(offset)
            offset = 0xFFFFFFFF
        extra = self.extra
        create, needed = self.create_version, self.extract_version
        if big:
            extra = struct.pack("<HH" + "Q" * len(big), 1, 8 * len(big), *big) + _without_zip64(extra)
            create = max(create, _NEEDS_ZIP64)
            needed = max(needed, _NEEDS_ZIP64)
        return _CENTRAL.pack(_CENTRAL_SIG, create, self.create_system, needed, self.reserved,
                             flags, self.compress_type, clock, date, self.CRC, csize, usize,
                             len(name), len(extra), len(self.comment), 0,
                             self.internal_attr, self.external_attr, offset) \
            + name + extra + self.comment

    def _read_zip64_extra(self):
        extra = self.extra
        pos = 0
        while pos + 4 <= len(extra):
            tag, size = struct.unpack_from("<HH", extra, pos)
            if tag == 1:
                body = extra[pos + 4:pos + 4 + size]
                at = 0
                for attr in ("file_size", "compress_size", "header_offset"):
                    limit = 0xFFFFFFFF
                    if getattr(self, attr) == limit:
                        if at + 8 > len(body):
                            raise BadZipFile("Corrupt extra field %04x (size=%d)" % (tag, size))
                        setattr(self, attr, struct.unpack_from("<Q", body, at)[0])
                        at += 8
                return
            pos += 4 + size


# ---------------------------------------------------------- compression

def _need_method(method):
    if method == ZIP_STORED or method == ZIP_DEFLATED:
        if method == ZIP_DEFLATED:
            try:
                import zlib  # noqa: F401
            except ImportError:
                raise RuntimeError("Compression requires the (missing) zlib module")
        return
    if method == ZIP_BZIP2:
        try:
            import bz2  # noqa: F401
        except ImportError:
            raise RuntimeError("Compression requires the (missing) bz2 module")
        return
    if method == ZIP_LZMA:
        try:
            import lzma  # noqa: F401
        except ImportError:
            raise RuntimeError("Compression requires the (missing) lzma module")
        return
    if method == ZIP_ZSTANDARD:
        try:
            from compression import zstd  # noqa: F401
        except ImportError:
            raise RuntimeError("Compression requires the (missing) compression.zstd module")
        return
    raise NotImplementedError("That compression method is not supported")


class _LzmaPacker:
    """Raw LZMA1 with the small properties header ZIP puts in front."""

    def __init__(self):
        import lzma
        import _lzma
        self._engine = lzma.LZMACompressor(lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA1}])
        props = _lzma._encode_filter_properties({"id": lzma.FILTER_LZMA1})
        self._head = struct.pack("<BBH", 9, 4, len(props)) + props

    def compress(self, data):
        out = self._engine.compress(data)
        if self._head is not None:
            out = self._head + out
            self._head = None
        return out

    def flush(self):
        out = self._engine.flush()
        if self._head is not None:
            out = self._head + out
            self._head = None
        return out


class _LzmaUnpacker:
    def __init__(self):
        self._engine = None
        self._pending = b""
        self.eof = False

    def decompress(self, data):
        if self._engine is None:
            self._pending += data
            if len(self._pending) < 4:
                return b""
            size = struct.unpack_from("<H", self._pending, 2)[0]
            if len(self._pending) < 4 + size:
                return b""
            import lzma
            import _lzma
            props = self._pending[4:4 + size]
            data = self._pending[4 + size:]
            self._pending = None
            self._engine = lzma.LZMADecompressor(
                lzma.FORMAT_RAW,
                filters=[_lzma._decode_filter_properties(lzma.FILTER_LZMA1, props)])
        out = self._engine.decompress(data)
        self.eof = self._engine.eof
        return out


def _packer(method, level):
    if method == ZIP_DEFLATED:
        import zlib
        return zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION if level is None else level,
                                zlib.DEFLATED, -15)
    if method == ZIP_BZIP2:
        import bz2
        return bz2.BZ2Compressor(9 if level is None else level)
    if method == ZIP_LZMA:
        return _LzmaPacker()
    if method == ZIP_ZSTANDARD:
        from compression import zstd
        return zstd.ZstdCompressor(level)
    return None


def _unpacker(method):
    _need_method(method)
    if method == ZIP_DEFLATED:
        import zlib
        return zlib.decompressobj(-15)
    if method == ZIP_BZIP2:
        import bz2
        return bz2.BZ2Decompressor()
    if method == ZIP_LZMA:
        return _LzmaUnpacker()
    if method == ZIP_ZSTANDARD:
        from compression import zstd
        return zstd.ZstdDecompressor()
    return None


# ------------------------------------------------------ traditional crypto

_CRC_TABLE = None


def _crc_table():
    global _CRC_TABLE
    if _CRC_TABLE is None:
        table = []
        for n in range(256):
            c = n
            for _ in range(8):
                c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
            table.append(c)
        _CRC_TABLE = table
    return _CRC_TABLE


class _Unscrambler:
    """The PKWARE stream cipher ("ZipCrypto") in the decrypting direction."""

    def __init__(self, password):
        self._table = _crc_table()
        self._k0, self._k1, self._k2 = 0x12345678, 0x23456789, 0x34567890
        for byte in password:
            self._mix(byte)

    def _mix(self, byte):
        t = self._table
        k0 = t[(self._k0 ^ byte) & 0xFF] ^ (self._k0 >> 8)
        k1 = ((self._k1 + (k0 & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k2 = t[(self._k2 ^ (k1 >> 24)) & 0xFF] ^ (self._k2 >> 8)
        self._k0, self._k1, self._k2 = k0, k1, k2

    def __call__(self, data):
        out = bytearray(len(data))
        t = self._table
        k0, k1, k2 = self._k0, self._k1, self._k2
        for i, byte in enumerate(data):
            mask = k2 | 2
            byte ^= ((mask * (mask ^ 1)) >> 8) & 0xFF
            out[i] = byte
            k0 = t[(k0 ^ byte) & 0xFF] ^ (k0 >> 8)
            k1 = ((k1 + (k0 & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
            k2 = t[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8)
        self._k0, self._k1, self._k2 = k0, k1, k2
        return bytes(out)


# ------------------------------------------------------------ file access

class _Holders:
    """Counts who still uses an archive's file: the ZipFile itself and each
    member stream it opened.  A file the ZipFile opened from a path is closed
    when the last of them lets go, so a stream keeps working after its
    ZipFile is closed or dropped."""

    def __init__(self, fp, ours):
        self.fp = fp
        self._ours = ours
        self._count = 1

    def join(self):
        self._count += 1

    def leave(self):
        self._count -= 1
        if self._count == 0 and self._ours:
            self.fp.close()


class _Window:
    """A reading position of its own over a file shared by several readers;
    it counts as one holder of that file until released."""

    def __init__(self, holders, start, lock, seekable):
        holders.join()
        self._holders = holders
        self._fp = holders.fp
        self._pos = start
        self._lock = lock
        self.seekable = seekable

    def read(self, n):
        with self._lock:
            self._fp.seek(self._pos)
            data = self._fp.read(n)
            self._pos = self._fp.tell()
        return data

    def move_to(self, pos):
        self._pos = pos

    def release(self):
        holders, self._holders = self._holders, None
        if holders is not None:
            holders.leave()


class ZipExtFile(io.BufferedIOBase):
    """A readable stream over the uncompressed data of one member."""

    _CHUNK = 1 << 16

    def __init__(self, window, mode, zipinfo, pwd=None, close_fileobj=False):
        self._window = window
        self._info = zipinfo
        self.name = zipinfo.filename
        self.mode = mode
        self._password = pwd
        self._start = window._pos
        self._encrypted = bool(zipinfo.flag_bits & _FLAG_ENCRYPTED)
        self._restart()

    def _restart(self):
        info = self._info
        self._window.move_to(self._start)
        self._raw_left = info.compress_size
        self._decrypt = None
        if self._encrypted:
            self._decrypt = _Unscrambler(self._password)
            head = self._decrypt(self._window.read(12))
            self._raw_left -= 12
            if info.flag_bits & _FLAG_DESCRIPTOR:
                check = (_dos_stamp(info.date_time)[1] >> 8) & 0xFF
            else:
                check = (info.CRC >> 24) & 0xFF
            if len(head) < 12 or head[11] != check:
                raise RuntimeError("Bad password for file %r" % info.orig_filename)
        self._engine = _unpacker(info.compress_type)
        self._buffer = b""
        self._offset = 0
        self._position = 0
        self._crc = 0
        self._finished = False

    def _fill(self):
        """Add decompressed data to the buffer; False at the end."""
        while not self._finished:
            raw = b""
            if self._raw_left > 0:
                raw = self._window.read(min(self._CHUNK, self._raw_left))
                if not raw:
                    raise EOFError("Compressed file ended before the end-of-stream marker was reached")
                self._raw_left -= len(raw)
                if self._decrypt is not None:
                    raw = self._decrypt(raw)
            if self._engine is None:
                out = raw
            else:
                out = self._engine.decompress(raw)
                if self._raw_left <= 0 and hasattr(self._engine, "flush"):
                    out += self._engine.flush()
            if self._raw_left <= 0:
                self._finished = True
            if out:
                self._crc = binascii.crc32(out, self._crc)
                if self._offset:
                    self._buffer = self._buffer[self._offset:]
                    self._offset = 0
                self._buffer += out
            if self._finished and self._crc != self._info.CRC:
                raise BadZipFile("Bad CRC-32 for file %r" % self.name)
            if out:
                return True
        return False

    def _available(self):
        return len(self._buffer) - self._offset

    def _take(self, n):
        piece = self._buffer[self._offset:self._offset + n]
        self._offset += len(piece)
        self._position += len(piece)
        return piece

    def readable(self):
        self._check_open()
        return True

    def seekable(self):
        self._check_open()
        return self._window.seekable

    def _check_open(self):
        if self.closed:
            raise ValueError("I/O operation on closed file.")

    def close(self):
        try:
            super().close()
        finally:
            self._window.release()

    def read(self, n=-1):
        self._check_open()
        if n is None or n < 0:
            while self._fill():
                pass
            return self._take(self._available())
        while self._available() < n and self._fill():
            pass
        return self._take(n)

    def read1(self, n=-1):
        self._check_open()
        if not self._available():
            self._fill()
        if n is None or n < 0:
            n = self._available()
        return self._take(n)

    def peek(self, n=1):
        self._check_open()
        if self._available() < n:
            self._fill()
        return self._buffer[self._offset:self._offset + max(n, 512)]

    def readline(self, limit=-1):
        self._check_open()
        while True:
            end = self._buffer.find(b"\n", self._offset)
            if end >= 0:
                size = end + 1 - self._offset
                break
            if limit is not None and 0 <= limit <= self._available():
                size = limit
                break
            if not self._fill():
                size = self._available()
                break
        if limit is not None and limit >= 0:
            size = min(size, limit)
        return self._take(size)

    def tell(self):
        self._check_open()
        return self._position

    def seek(self, offset, whence=0):
        self._check_open()
        if not self._window.seekable:
            raise io.UnsupportedOperation("underlying stream is not seekable")
        if whence == 0:
            target = offset
        elif whence == 1:
            target = self._position + offset
        elif whence == 2:
            target = self._info.file_size + offset
        else:
            raise ValueError("whence must be os.SEEK_SET (0), os.SEEK_CUR (1), or os.SEEK_END (2)")
        target = max(0, min(target, self._info.file_size))
        if target < self._position:
            self._restart()
        while self._position < target:
            if not self._available() and not self._fill():
                break
            self._take(min(target - self._position, self._available()))
        return self._position

    def __repr__(self):
        state = " [closed]" if self.closed else " name=%r mode=%r" % (self.name, self.mode)
        return "<%s.%s%s>" % (type(self).__module__, type(self).__qualname__, state)


class _MemberWriter(io.BufferedIOBase):
    """The writable stream ZipFile.open(..., "w") returns."""

    def __init__(self, archive, info, zip64):
        self._archive = archive
        self._info = info
        self._zip64 = zip64
        self._engine = _packer(info.compress_type, info.compress_level)
        self._crc = 0
        self._in = 0
        self._out = 0
        self.name = info.filename
        self.mode = "wb"

    def writable(self):
        return True

    def write(self, data):
        if self.closed:
            raise ValueError("I/O operation on closed file.")
        if isinstance(data, (bytes, bytearray)):
            size = len(data)
        else:
            data = memoryview(data).cast("B")
            size = data.nbytes
        self._in += size
        self._crc = binascii.crc32(data, self._crc)
        if self._engine is not None:
            data = self._engine.compress(data)
        self._emit(data)
        return size

    def _emit(self, packed):
        if packed:
            self._out += len(packed)
            self._archive._put(packed)

    def close(self):
        if self.closed:
            return
        try:
            super().close()
            if self._engine is not None:
                self._emit(self._engine.flush())
            self._settle_sizes()
            self._archive._seal_member(self._info, self._zip64)
        finally:
            self._archive._writer = None

    def _settle_sizes(self):
        """Store the totals in the record; without ZIP64 they must fit 32 bits."""
        info = self._info
        info.CRC, info.file_size, info.compress_size = self._crc, self._in, self._out
        if self._zip64:
            return
        for label, amount in (("File", self._in), ("Compressed", self._out)):
            if amount > _BIG:
                raise RuntimeError(label + " size too large, try using force_zip64")


# ----------------------------------------------------------------- archive

# How ZipFile opens a path for each of its modes.
_PATH_MODES = {"r": "rb", "w": "w+b", "x": "x+b", "a": "r+b"}


class ZipFile:
    """A ZIP archive opened for reading ("r"), writing ("w"), exclusive
    creation ("x") or appending ("a")."""

    fp = None
    _holders = None

    def __init__(self, file, mode="r", compression=ZIP_STORED, allowZip64=True,
                 compresslevel=None, *, strict_timestamps=True, metadata_encoding=None):
        if mode not in _PATH_MODES:
            raise ValueError("ZipFile requires mode 'r', 'w', 'x', or 'a'")
        _need_method(compression)
        if metadata_encoding and mode != "r":
            raise ValueError("metadata_encoding is only supported for reading files")
        self._allow_zip64 = allowZip64
        self.compression = compression
        self.compresslevel = compresslevel
        self._strict_timestamps = strict_timestamps
        self.metadata_encoding = metadata_encoding
        self.mode = mode
        self.pwd = None
        self.debug = 0
        self.filelist = []
        self.NameToInfo = {}
        self._comment = b""
        self._changed = False
        self._writer = None
        self._lock = threading.RLock()
        self._seekable = True
        self.data_offset = None
        self._base = 0
        self._cursor = 0

        fresh = self._take_file(file, mode)
        try:
            if mode == "r":
                self._read_directory()
            elif mode == "a" and not fresh:
                self._continue_archive()
            else:
                self._start_archive()
        except BaseException:
            self._close_file()
            raise

    def _take_file(self, file, mode):
        """Set fp and filename; True when the archive starts out empty
        because mode "a" had to create the named file."""
        fresh = False
        if isinstance(file, (str, os.PathLike)):
            self.filename = os.fspath(file)
            try:
                fp = io.open(self.filename, _PATH_MODES[mode])
            except OSError:
                if mode != "a":
                    raise
                fp = io.open(self.filename, "w+b")
                fresh = True
            ours = True
        else:
            fp = file
            self.filename = getattr(file, "name", None)
            ours = False
        self.fp = fp
        self._holders = _Holders(fp, ours)
        return fresh

    def _start_archive(self):
        """A new archive begins where the output stands.  An output that
        cannot report or change its position is written front to back:
        _cursor counts the bytes and members carry data descriptors."""
        self._changed = True
        try:
            self._cursor = self.fp.tell()
            self.fp.seek(self._cursor)
        except (AttributeError, OSError):
            self._seekable = False
        self._end_of_data = self._cursor

    def _continue_archive(self):
        """Mode "a": new members replace the old central directory; a file
        that is not an archive keeps its bytes and one is added after them."""
        try:
            self._read_directory()
        except BadZipFile:
            self.fp.seek(0, 2)
            self._end_of_data = self.fp.tell()
            self._changed = True
        self._go_to_end()

    def __repr__(self):
        name = "%s.%s" % (type(self).__module__, type(self).__qualname__)
        if self.fp is None:
            return "<%s [closed]>" % name
        if self.filename is not None:
            return "<%s filename=%r mode=%r>" % (name, self.filename, self.mode)
        return "<%s file=%r mode=%r>" % (name, self.fp, self.mode)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        self.close()

    def __del__(self):
        try:
            self._close_file()
        except Exception:
            pass

    # -- reading the directory

    def _read_directory(self):
        fp = self.fp
        try:
            found = _find_end(fp)
        except OSError:
            raise BadZipFile("File is not a zip file")
        if found is None:
            raise BadZipFile("File is not a zip file")
        end, comment, where, big = found
        dir_size, dir_offset = end[5], end[6]
        if big is not None:
            fields, spot = big
            dir_size, dir_offset = fields[8], fields[9]
            where = spot
        self._comment = comment
        base = where - dir_size - dir_offset
        if base < 0:
            raise BadZipFile("Bad offset for central directory")
        self._base = base
        self.data_offset = base
        start = base + dir_offset
        fp.seek(start)
        blob = fp.read(dir_size)
        if len(blob) != dir_size:
            raise BadZipFile("Truncated central directory")
        pos = 0
        while pos < dir_size:
            if dir_size - pos < _CENTRAL.size:
                raise BadZipFile("Truncated central directory")
            rec = _CENTRAL.unpack_from(blob, pos)
            if rec[0] != _CENTRAL_SIG:
                raise BadZipFile("Bad magic number for central directory")
            pos += _CENTRAL.size
            name = blob[pos:pos + rec[12]]
            pos += rec[12]
            flags = rec[5]
            if flags & _FLAG_UTF8:
                text = name.decode("utf-8")
            else:
                text = name.decode(self.metadata_encoding or "cp437")
            info = ZipInfo(text)
            info.extra = blob[pos:pos + rec[13]]
            pos += rec[13]
            info.comment = blob[pos:pos + rec[14]]
            pos += rec[14]
            (info.create_version, info.create_system, info.extract_version, info.reserved,
             info.flag_bits, info.compress_type) = rec[1:7]
            clock, date = rec[7], rec[8]
            info.CRC, info.compress_size, info.file_size = rec[9:12]
            info.volume, info.internal_attr, info.external_attr = rec[15:18]
            info.header_offset = rec[18]
            info._read_zip64_extra()
            info.header_offset += base
            info.date_time = ((date >> 9) + 1980, (date >> 5) & 0xF, date & 0x1F,
                              clock >> 11, (clock >> 5) & 0x3F, (clock & 0x1F) * 2)
            self.filelist.append(info)
            self.NameToInfo[info.filename] = info
        self._end_of_data = start

    # -- questions

    def namelist(self):
        return [info.filename for info in self.filelist]

    def infolist(self):
        return self.filelist

    def getinfo(self, name):
        info = self.NameToInfo.get(name)
        if info is None:
            raise KeyError("There is no item named %r in the archive" % name)
        return info

    def printdir(self, file=None):
        print("%-46s %19s %12s" % ("File Name", "Modified    ", "Size"), file=file)
        for info in self.filelist:
            stamp = "%d-%02d-%02d %02d:%02d:%02d" % info.date_time[:6]
            print("%-46s %s %12d" % (info.filename, stamp, info.file_size), file=file)

    def testzip(self):
        for info in self.filelist:
            try:
                with self.open(info.filename, "r") as stream:
                    while stream.read(1 << 20):
                        pass
            except BadZipFile:
                return info.filename
        return None

    @property
    def comment(self):
        return self._comment

    @comment.setter
    def comment(self, comment):
        if not isinstance(comment, bytes):
            raise TypeError("comment: expected bytes, got %s" % type(comment).__name__)
        if len(comment) > _MAX_COMMENT:
            import warnings
            warnings.warn("Archive comment is too long; truncating to %d bytes" % _MAX_COMMENT,
                          stacklevel=2)
            comment = comment[:_MAX_COMMENT]
        self._comment = comment
        self._changed = True

    def setpassword(self, pwd):
        if pwd and not isinstance(pwd, bytes):
            raise TypeError("pwd: expected bytes, got %s" % type(pwd).__name__)
        self.pwd = pwd if pwd else None

    # -- reading members

    def read(self, name, pwd=None):
        with self.open(name, "r", pwd) as stream:
            return stream.read()

    def open(self, name, mode="r", pwd=None, *, force_zip64=False):
        if mode not in ("r", "w"):
            raise ValueError('open() requires mode "r" or "w"')
        if pwd and mode == "w":
            raise ValueError("pwd is only supported for reading files")
        if pwd and not isinstance(pwd, bytes):
            raise TypeError("pwd: expected bytes, got %s" % type(pwd).__name__)
        if self.fp is None:
            raise ValueError("Attempt to use ZIP archive that was already closed")
        if mode == "w":
            return self._open_for_writing(name, force_zip64)
        info = name if isinstance(name, ZipInfo) else self.getinfo(name)
        if self._writer is not None:
            raise ValueError("Can't read from the ZIP file while there is an open writing "
                             "handle on it. Close the writing handle before trying to read.")
        with self._lock:
            self.fp.seek(info.header_offset)
            head = self.fp.read(_LOCAL.size)
            if len(head) != _LOCAL.size:
                raise BadZipFile("Truncated file header")
            rec = _LOCAL.unpack(head)
            if rec[0] != _LOCAL_SIG:
                raise BadZipFile("Bad magic number for file header")
            stored_name = self.fp.read(rec[9])
            data_start = info.header_offset + _LOCAL.size + rec[9] + rec[10]
        flags = info.flag_bits
        if flags & _FLAG_PATCHED:
            raise NotImplementedError("compressed patched data (flag bit 5)")
        if flags & _FLAG_STRONG:
            raise NotImplementedError("strong encryption (flag bit 6)")
        expected = info.orig_filename
        try:
            decoded = stored_name.decode("utf-8" if rec[2] & _FLAG_UTF8
                                         else self.metadata_encoding or "cp437")
        except UnicodeDecodeError:
            decoded = None
        if decoded != expected:
            raise BadZipFile("File name in directory %r and header %r differ."
                             % (expected, stored_name))
        password = None
        if flags & _FLAG_ENCRYPTED:
            password = pwd or self.pwd
            if not password:
                raise RuntimeError("File %r is encrypted, password required for extraction"
                                   % info.filename)
        window = _Window(self._holders, data_start, self._lock, self._seekable)
        try:
            return ZipExtFile(window, "r", info, password)
        except BaseException:
            window.release()
            raise

    # -- extraction

    def _target_path(self, info, path):
        name = info.filename
        pieces = []
        for part in name.replace(os.sep, "/").split("/"):
            if part in ("", ".", ".."):
                continue
            if os.sep == "\\":
                part = os.path.splitdrive(part)[1]
            pieces.append(part)
        if not pieces:
            return None
        return os.path.join(path, *pieces)

    def extract(self, member, path=None, pwd=None):
        """Extract one member below path (the current directory by default);
        return the path written."""
        if path is None:
            path = os.getcwd()
        else:
            path = os.fspath(path)
        return self._extract_one(member, path, pwd)

    def extractall(self, path=None, members=None, pwd=None):
        if members is None:
            members = self.namelist()
        if path is None:
            path = os.getcwd()
        else:
            path = os.fspath(path)
        for member in members:
            self._extract_one(member, path, pwd)

    def _extract_one(self, member, path, pwd):
        info = member if isinstance(member, ZipInfo) else self.getinfo(member)
        target = self._target_path(info, path)
        if target is None:
            return path
        folder = os.path.dirname(target)
        if folder and not os.path.isdir(folder):
            os.makedirs(folder, exist_ok=True)
        if info.is_dir():
            if not os.path.isdir(target):
                os.mkdir(target)
            return target
        with self.open(info, "r", pwd) as source, open(target, "wb") as sink:
            while True:
                block = source.read(1 << 16)
                if not block:
                    break
                sink.write(block)
        return target

    # -- writing

    def _check_writable(self, info):
        if info.filename in self.NameToInfo:
            import warnings
            warnings.warn("Duplicate name: %r" % info.filename, stacklevel=3)
        if self.mode not in ("w", "x", "a"):
            raise ValueError("write() requires mode 'w', 'x', or 'a'")
        if self.fp is None:
            raise ValueError("Attempt to write to ZIP archive that was already closed")
        _need_method(info.compress_type)
        if not self._allow_zip64:
            if len(self.filelist) >= _MAX_MEMBERS:
                raise LargeZipFile("Files count would require ZIP64 extensions")
            if info.file_size > _BIG:
                raise LargeZipFile("Filesize would require ZIP64 extensions")
            if info.header_offset > _BIG:
                raise LargeZipFile("Zipfile size would require ZIP64 extensions")

    def _go_to_end(self):
        """Place the output where the next record goes."""
        if self._seekable:
            self.fp.seek(self._end_of_data)
            self._cursor = self._end_of_data

    def _put(self, data):
        self.fp.write(data)
        self._cursor += len(data)

    def _open_for_writing(self, name, force_zip64):
        if force_zip64 and not self._allow_zip64:
            raise ValueError("force_zip64 is True, but allowZip64 was False when opening "
                             "the ZIP file.")
        if self._writer is not None:
            raise ValueError("Can't write to the ZIP file while there is another write "
                             "handle open on it. Close the first handle before opening another.")
        if isinstance(name, ZipInfo):
            info = name
        else:
            info = ZipInfo(name)
            info.compress_type = self.compression
            info.compress_level = self.compresslevel
        info.compress_size = 0
        info.CRC = 0
        info.flag_bits = 0
        if info.compress_type == ZIP_LZMA:
            info.flag_bits |= _FLAG_LZMA_EOS
        if not self._seekable:
            info.flag_bits |= _FLAG_DESCRIPTOR
        if not info.external_attr:
            info.external_attr = 0o600 << 16
        zip64 = force_zip64 or info.file_size * 1.05 > _BIG
        self._go_to_end()
        info.header_offset = self._cursor
        self._check_writable(info)
        self._changed = True
        needed = _NEEDS_BY_METHOD.get(info.compress_type, _NEEDS_BASIC)
        if zip64:
            needed = max(needed, _NEEDS_ZIP64)
        info.extract_version = max(info.extract_version, needed)
        info.create_version = max(info.create_version, needed)
        self._put(info._local_record(zip64))
        self._writer = _MemberWriter(self, info, zip64)
        return self._writer

    def _seal_member(self, info, zip64):
        """Finish a member whose data is written: a data descriptor follows
        it on a forward-only output, else its local header is written again
        with the final sizes and CRC."""
        if info.flag_bits & _FLAG_DESCRIPTOR:
            layout = "<4sLQQ" if zip64 else "<4sLLL"
            self._put(struct.pack(layout, _DESCRIPTOR_SIG, info.CRC,
                                  info.compress_size, info.file_size))
        else:
            self.fp.seek(info.header_offset)
            self.fp.write(info._local_record(zip64))
            self.fp.seek(self._cursor)
        self._end_of_data = self._cursor
        self._record(info)

    def _record(self, info):
        self.filelist.append(info)
        self.NameToInfo[info.filename] = info

    def write(self, filename, arcname=None, compress_type=None, compresslevel=None):
        """Add the file or directory filename to the archive as arcname."""
        if self._writer is not None:
            raise ValueError("Can't write to ZIP archive while an open writing handle exists")
        info = ZipInfo.from_file(filename, arcname, strict_timestamps=self._strict_timestamps)
        if info.is_dir():
            info.compress_size = 0
            info.CRC = 0
            self._write_directory(info)
            return
        info.compress_type = self.compression if compress_type is None else compress_type
        info.compress_level = self.compresslevel if compresslevel is None else compresslevel
        with open(filename, "rb") as source, self.open(info, "w") as sink:
            while True:
                block = source.read(1 << 16)
                if not block:
                    break
                sink.write(block)

    def writestr(self, zinfo_or_arcname, data, compress_type=None, compresslevel=None):
        """Add a member made from data (bytes, or str written as UTF-8)."""
        if isinstance(data, str):
            data = data.encode("utf-8")
        if isinstance(zinfo_or_arcname, ZipInfo):
            info = zinfo_or_arcname
        else:
            info = ZipInfo(zinfo_or_arcname, time.localtime(time.time())[:6])
            info.compress_type = self.compression
            info.compress_level = self.compresslevel
            if info.is_dir():
                info.external_attr = (0o40775 << 16) | 0x10
            else:
                info.external_attr = 0o600 << 16
        if self.fp is None:
            raise ValueError("Attempt to write to ZIP archive that was already closed")
        if self._writer is not None:
            raise ValueError("Can't write to ZIP archive while an open writing handle exists.")
        if self.mode not in ("w", "x", "a"):
            raise ValueError("write() requires mode 'w', 'x', or 'a'")
        if compress_type is not None:
            info.compress_type = compress_type
        if compresslevel is not None:
            info.compress_level = compresslevel
        info.file_size = len(data)
        if info.is_dir() and not data:
            self._write_directory(info)
            return
        with self._lock:
            with self.open(info, "w") as sink:
                sink.write(data)

    def mkdir(self, zinfo_or_directory_name, mode=511):
        """Add a directory member."""
        if isinstance(zinfo_or_directory_name, ZipInfo):
            info = zinfo_or_directory_name
            if not info.is_dir():
                raise ValueError("The given ZipInfo does not describe a directory")
        elif isinstance(zinfo_or_directory_name, str):
            name = zinfo_or_directory_name
            if not name.endswith("/"):
                name += "/"
            info = ZipInfo(name)
            info.external_attr = ((0o40000 | mode) & 0xFFFF) << 16 | 0x10
        else:
            raise TypeError("Expected type str or ZipInfo")
        info.compress_size = 0
        info.CRC = 0
        info.file_size = 0
        self._write_directory(info)

    def _write_directory(self, info):
        if self._writer is not None:
            raise ValueError("Can't write to ZIP archive while an open writing handle exists")
        with self._lock:
            self._go_to_end()
            info.header_offset = self._cursor
            self._check_writable(info)
            info.compress_type = ZIP_STORED
            info.flag_bits &= _FLAG_UTF8
            self._changed = True
            self._put(info._local_record(False))
            self._end_of_data = self._cursor
            self._record(info)

    # -- closing

    def close(self):
        if self.fp is None:
            return
        if self._writer is not None:
            raise ValueError("Can't close the ZIP file while there is an open writing handle "
                             "on it. Close the writing handle before closing the zip.")
        try:
            if self.mode in ("w", "x", "a") and self._changed:
                with self._lock:
                    self._write_directory_records()
        finally:
            self._close_file()

    def _write_directory_records(self):
        self._go_to_end()
        start = self._cursor
        base = self._base
        for info in self.filelist:
            self._put(info._central_record(base))
        end = self._cursor
        count = len(self.filelist)
        size = end - start
        offset = start - base
        if count > _MAX_MEMBERS or size > _BIG or offset > _BIG:
            if not self._allow_zip64:
                if count > _MAX_MEMBERS:
                    reason = "Files count"
                elif offset > _BIG:
                    reason = "Central directory offset"
                else:
                    reason = "Central directory size"
                raise LargeZipFile(reason + " would require ZIP64 extensions")
            self._put(_END64.pack(_END64_SIG, 44, _NEEDS_ZIP64, _NEEDS_ZIP64, 0, 0,
                                 count, count, size, offset))
            self._put(_LOCATOR.pack(_LOCATOR_SIG, 0, end - base, 1))
            count = min(count, 0xFFFF)
            size = min(size, 0xFFFFFFFF)
            offset = min(offset, 0xFFFFFFFF)
        self._put(_END.pack(_END_SIG, 0, 0, count, count, size, offset, len(self._comment)))
        self._put(self._comment)
        if self.mode == "a" and self._seekable:
            self.fp.truncate()
        flush = getattr(self.fp, "flush", None)
        if flush is not None:
            flush()

    def _close_file(self):
        """Give up this ZipFile's hold on the file; member streams still
        open keep a file it opened until they are closed."""
        holders, self._holders = self._holders, None
        self.fp = None
        if holders is not None:
            holders.leave()


def main(args=None):
    """Command line: list, test, extract or create archives."""
    import argparse
    parser = argparse.ArgumentParser(description="A simple command-line interface for zipfile module.")
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("-l", "--list", metavar="<zipfile>", help="Show listing of a zipfile")
    group.add_argument("-e", "--extract", nargs=2, metavar=("<zipfile>", "<output_dir>"),
                       help="Extract zipfile into target dir")
    group.add_argument("-c", "--create", nargs="+", metavar=("<name>", "<file>"),
                       help="Create zipfile from sources")
    group.add_argument("-t", "--test", metavar="<zipfile>", help="Test if a zipfile is valid")
    parser.add_argument("--metadata-encoding", metavar="<encoding>",
                        help="Specify encoding of member names for -l, -e and -t")
    options = parser.parse_args(args)
    encoding = options.metadata_encoding
    if options.test is not None:
        with ZipFile(options.test, "r", metadata_encoding=encoding) as zf:
            bad = zf.testzip()
        if bad:
            print("The following enclosed file is corrupted: {!r}".format(bad))
        print("Done testing")
    elif options.list is not None:
        with ZipFile(options.list, "r", metadata_encoding=encoding) as zf:
            zf.printdir()
    elif options.extract is not None:
        source, target = options.extract
        with ZipFile(source, "r", metadata_encoding=encoding) as zf:
            zf.extractall(target)
    else:
        if encoding:
            parser.error("Non-conforming encodings not supported with -c.")
        name = options.create.pop(0)

        def add(zf, path, arcname):
            if os.path.isfile(path):
                zf.write(path, arcname, ZIP_DEFLATED)
            elif os.path.isdir(path):
                if arcname:
                    zf.write(path, arcname)
                for child in sorted(os.listdir(path)):
                    add(zf, os.path.join(path, child), os.path.join(arcname, child))

        with ZipFile(name, "w") as zf:
            for path in options.create:
                arcname = os.path.basename(path)
                if not arcname:
                    arcname = os.path.basename(os.path.dirname(path))
                if arcname in ("", os.curdir, os.pardir):
                    arcname = ""
                add(zf, path, arcname)


from ._path import Path  # noqa: E402
