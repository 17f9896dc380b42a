"""Read and write tar archives.

An archive is a sequence of 512-byte header blocks, each followed by the
member's data rounded up to whole blocks, and closed by two zero blocks.
This module reads the three common header dialects (POSIX ustar, GNU with
its long-name pseudo members and base-256 numbers, and pax with its
key=value records) and writes any of them; pax is the default.  Archives
may be plain or compressed with gzip, bzip2 or xz, opened either as
seekable files ("r:gz", "w:xz") or as forward-only streams ("r|*",
"w|bz2").  Extraction passes every member through a filter; data_filter,
the default, keeps everything inside the destination directory.
"""

import builtins
import io
import os
import stat
import sys
import time

__all__ = ["TarFile", "TarInfo", "is_tarfile", "TarError", "ReadError",
           "CompressionError", "StreamError", "ExtractError", "HeaderError",
           "ENCODING", "USTAR_FORMAT", "GNU_FORMAT", "PAX_FORMAT",
           "DEFAULT_FORMAT", "open", "fully_trusted_filter", "data_filter",
           "tar_filter", "FilterError", "AbsoluteLinkError",
           "OutsideDestinationError", "SpecialFileError", "AbsolutePathError",
           "LinkOutsideDestinationError", "LinkFallbackError"]

# ---------------------------------------------------------------------------
# Format constants

NUL = b"\0"
BLOCKSIZE = 512
RECORDSIZE = BLOCKSIZE * 20
GNU_MAGIC = b"ustar  \0"
POSIX_MAGIC = b"ustar\x0000"

LENGTH_NAME = 100
LENGTH_LINK = 100
LENGTH_PREFIX = 155

REGTYPE = b"0"
AREGTYPE = b"\0"
LNKTYPE = b"1"
SYMTYPE = b"2"
CHRTYPE = b"3"
BLKTYPE = b"4"
DIRTYPE = b"5"
FIFOTYPE = b"6"
CONTTYPE = b"7"
GNUTYPE_LONGNAME = b"L"
GNUTYPE_LONGLINK = b"K"
GNUTYPE_SPARSE = b"S"
XHDTYPE = b"x"
XGLTYPE = b"g"
SOLARIS_XHDTYPE = b"X"

USTAR_FORMAT = 0
GNU_FORMAT = 1
PAX_FORMAT = 2
DEFAULT_FORMAT = PAX_FORMAT

# What each known type byte stands for.  A type missing here is read and
# extracted as a regular file.  "gnu-meta" headers only describe the
# member after them; they and old GNU sparse headers use the ustar prefix
# area for other things.
_TYPE_ROLE = {
    REGTYPE: "file", AREGTYPE: "file", CONTTYPE: "file",
    GNUTYPE_SPARSE: "sparse", LNKTYPE: "hardlink", SYMTYPE: "symlink",
    DIRTYPE: "dir", FIFOTYPE: "fifo", CHRTYPE: "chardev",
    BLKTYPE: "blockdev", GNUTYPE_LONGNAME: "gnu-meta",
    GNUTYPE_LONGLINK: "gnu-meta",
}


def _role_of(info):
    return _TYPE_ROLE.get(info.type, "other")


def _carries_data(info):
    """Whether the member's data blocks follow its header."""
    return _role_of(info) in ("file", "sparse", "other")


# The pax keywords applied to a member: the attribute each sets and how
# its text converts.  Keys read as str may be stored in the archive's own
# encoding when hdrcharset is BINARY.
_PAX_APPLY = {"path": ("name", str), "linkpath": ("linkname", str),
              "uname": ("uname", str), "gname": ("gname", str),
              "uid": ("uid", int), "gid": ("gid", int),
              "size": ("size", int), "mtime": ("mtime", float)}

ENCODING = sys.getfilesystemencoding()

# File-type bits that go with each member type when showing a mode.
_IFMT_OF_TYPE = {
    DIRTYPE: stat.S_IFDIR, SYMTYPE: stat.S_IFLNK, FIFOTYPE: stat.S_IFIFO,
    CHRTYPE: stat.S_IFCHR, BLKTYPE: stat.S_IFBLK,
}

# ---------------------------------------------------------------------------
# Exceptions


class TarError(Exception):
    """Base class of every error this module raises."""


class ExtractError(TarError):
    """A member could not be extracted completely (non-fatal)."""


class ReadError(TarError):
    """The data is not a readable tar archive."""


class CompressionError(TarError):
    """A compression method is unknown or unavailable."""


class StreamError(TarError):
    """An operation a forward-only stream cannot do."""


class HeaderError(TarError):
    """A header block could not be decoded."""


class EmptyHeaderError(HeaderError):
    """No data where a header block was expected."""


class TruncatedHeaderError(HeaderError):
    """Fewer than 512 bytes where a header block was expected."""


class EOFHeaderError(HeaderError):
    """An all-zero block: the end-of-archive marker."""


class InvalidHeaderError(HeaderError):
    """A header block with a bad checksum or a malformed field."""


class SubsequentHeaderError(HeaderError):
    """A broken header after a GNU or pax extension header."""


class FilterError(TarError):
    """An extraction filter refused a member."""

    @property
    def tarinfo(self):
        return self._member


class AbsolutePathError(FilterError):
    def __init__(self, tarinfo):
        self._member = tarinfo
        super().__init__("refusing to extract %r: its path is absolute"
                         % (tarinfo.name,))


class OutsideDestinationError(FilterError):
    def __init__(self, tarinfo, path):
        self._member = tarinfo
        self._where = path
        super().__init__("refusing to extract %r: it would land at %r, "
                         "outside the destination" % (tarinfo.name, path))

    @property
    def path(self):
        return self._where


class SpecialFileError(FilterError):
    def __init__(self, tarinfo):
        self._member = tarinfo
        super().__init__("refusing to extract %r: it is a device or pipe"
                         % (tarinfo.name,))


class AbsoluteLinkError(FilterError):
    def __init__(self, tarinfo):
        self._member = tarinfo
        super().__init__("refusing to extract %r: it links to an absolute "
                         "path" % (tarinfo.name,))


class LinkOutsideDestinationError(FilterError):
    def __init__(self, tarinfo, path):
        self._member = tarinfo
        self._where = path
        super().__init__("refusing to extract %r: it links to %r, outside "
                         "the destination" % (tarinfo.name, path))

    @property
    def path(self):
        return self._where


class LinkFallbackError(FilterError):
    def __init__(self, tarinfo, path):
        self._member = tarinfo
        self._where = path
        super().__init__("refusing to extract %r: copying its link target "
                         "%r instead is not allowed" % (tarinfo.name, path))

    @property
    def path(self):
        return self._where


# ---------------------------------------------------------------------------
# Header field codecs


def _padded(n):
    """Bytes that n bytes of member data occupy in the archive."""
    return -(-n // BLOCKSIZE) * BLOCKSIZE


def _text_field(raw, encoding, errors):
    end = raw.find(NUL)
    if end >= 0:
        raw = raw[:end]
    return raw.decode(encoding, errors)


def _bytes_field(text, width, encoding, errors):
    data = text.encode(encoding, errors)
    return data[:width].ljust(width, NUL)


def _read_number(raw):
    """Decode an octal or base-256 numeric field."""
    lead = raw[0] if raw else 0
    if lead == 0x80:
        return int.from_bytes(raw[1:], "big")
    if lead == 0xFF:
        return int.from_bytes(raw, "big", signed=True)
    end = raw.find(NUL)
    if end >= 0:
        raw = raw[:end]
    digits = raw.strip(b" ")
    if not digits:
        return 0
    try:
        return int(digits.decode("ascii"), 8)
    except (ValueError, UnicodeDecodeError):
        raise InvalidHeaderError("invalid header") from None


def _write_number(value, width, fmt):
    """Encode value into a field of width bytes: octal when it fits, else
    base-256 in the GNU format."""
    value = int(value)
    if 0 <= value < 8 ** (width - 1):
        return b"%0*o" % (width - 1, value) + NUL
    limit = 256 ** (width - 1)
    if fmt == GNU_FORMAT and -limit <= value < limit:
        lead = b"\x80" if value >= 0 else b"\xff"
        return lead + (value % limit).to_bytes(width - 1, "big")
    raise ValueError("overflow in number field")


def _header_sum(block):
    """The header checksum: the sum of its bytes, counting the checksum
    field itself as eight spaces."""
    return 256 + sum(block[:148]) + sum(block[156:])


def _checked_block(buf):
    """The checksum stored in header block buf, after making sure buf is a
    whole, non-zero header whose checksum holds.  Some old writers summed
    the bytes as signed values, so that sum is accepted as well."""
    if len(buf) != BLOCKSIZE:
        if not buf:
            raise EmptyHeaderError("empty header")
        raise TruncatedHeaderError("truncated header")
    if not buf.strip(NUL):
        raise EOFHeaderError("end of file header")
    stored = _read_number(buf[148:156])
    unsigned = _header_sum(buf)
    high = sum(1 for b in buf[:148] + buf[156:] if b > 127)
    if stored not in (unsigned, unsigned - 256 * high):
        raise InvalidHeaderError("bad checksum")
    return stored


# The keys of TarInfo.get_info(), in header order.
_INFO_KEYS = ("name", "mode", "uid", "gid", "size", "mtime", "chksum", "type",
              "linkname", "uname", "gname", "devmajor", "devminor")


# Header fields decoded by position: attribute, first byte, end, text or number.
_HEADER_FIELDS = (
    ("name", 0, 100, True), ("mode", 100, 108, False),
    ("uid", 108, 116, False), ("gid", 116, 124, False),
    ("size", 124, 136, False), ("mtime", 136, 148, False),
    ("linkname", 157, 257, True), ("uname", 265, 297, True),
    ("gname", 297, 329, True), ("devmajor", 329, 337, False),
    ("devminor", 337, 345, False),
)


def _seal(block):
    """Fill in the checksum of a 512-byte header built with a blank one."""
    total = _header_sum(block)
    return block[:148] + b"%06o" % total + NUL + block[155:]


def _pax_record(key, value):
    body = b" " + key + b"=" + value + b"\n"
    size = len(body) + 1
    while len(str(size)) + len(body) != size:
        size = len(str(size)) + len(body)
    return str(size).encode("ascii") + body


def _parse_pax(data, encoding, errors):
    """Split an extended header's data into a dict of records."""
    found = {}
    binary = False
    pos = 0
    end = len(data)
    while pos < end and data[pos] != 0:
        space = data.find(b" ", pos)
        if space < 0:
            raise SubsequentHeaderError("invalid header")
        try:
            size = int(data[pos:space])
        except ValueError:
            raise SubsequentHeaderError("invalid header") from None
        if size <= 0 or pos + size > end or data[pos + size - 1] != 0x0A:
            raise SubsequentHeaderError("invalid header")
        key, eq, value = data[space + 1:pos + size - 1].partition(b"=")
        if not eq:
            raise SubsequentHeaderError("invalid header")
        key = key.decode("utf-8", "surrogateescape")
        if key == "hdrcharset":
            binary = value == b"BINARY"
        if binary and _PAX_APPLY.get(key, (None, None))[1] is str:
            found[key] = value.decode(encoding, errors)
        else:
            found[key] = value.decode("utf-8", "surrogateescape")
        pos += size
    return found


# ---------------------------------------------------------------------------
# Members


class TarInfo:
    """One archive member: its header fields and where its data lies."""

    def __init__(self, name=""):
        self.name = name
        self.mode = 0o644
        self.uid = 0
        self.gid = 0
        self.size = 0
        self.mtime = 0
        self.chksum = 0
        self.type = REGTYPE
        self.linkname = ""
        self.uname = ""
        self.gname = ""
        self.devmajor = 0
        self.devminor = 0
        self.offset = 0
        self.offset_data = 0
        self.sparse = None
        self.pax_headers = {}

    @property
    def path(self):
        return self.name

    @path.setter
    def path(self, value):
        self.name = value

    @property
    def linkpath(self):
        return self.linkname

    @linkpath.setter
    def linkpath(self, value):
        self.linkname = value

    def __repr__(self):
        return "<%s %r at %#x>" % (type(self).__name__, self.name, id(self))

    _REPLACEABLE = frozenset(("name", "mtime", "mode", "linkname", "uid",
                              "gid", "uname", "gname"))

    def replace(self, *, deep=True, **changes):
        """A copy with some fields changed."""
        for key in changes:
            if key not in self._REPLACEABLE:
                raise TypeError("replace() got an unexpected keyword "
                                "argument %r" % (key,))
        import copy
        twin = copy.deepcopy(self) if deep else copy.copy(self)
        for key, value in changes.items():
            setattr(twin, key, value)
        return twin

    # -- type tests --
    def isreg(self):
        return _role_of(self) in ("file", "sparse")

    isfile = isreg

    def isdir(self):
        return self.type == DIRTYPE

    def issym(self):
        return self.type == SYMTYPE

    def islnk(self):
        return self.type == LNKTYPE

    def ischr(self):
        return self.type == CHRTYPE

    def isblk(self):
        return self.type == BLKTYPE

    def isfifo(self):
        return self.type == FIFOTYPE

    def issparse(self):
        return self.sparse is not None

    def isdev(self):
        return _role_of(self) in ("chardev", "blockdev", "fifo")

    # -- writing --
    def get_info(self):
        """The header fields as a dict, normalised for writing."""
        fields = {key: getattr(self, key) for key in _INFO_KEYS}
        # Unset numbers are written as zero and unset owner names as empty.
        for key, blank in (("uid", 0), ("gid", 0), ("mtime", 0), ("mode", 0),
                           ("uname", ""), ("gname", "")):
            if not fields[key]:
                fields[key] = blank
        fields["mode"] &= 0o7777
        if self.type == DIRTYPE and not fields["name"].endswith("/"):
            fields["name"] += "/"
        return fields

    def tobuf(self, format=DEFAULT_FORMAT, encoding=ENCODING,
              errors="surrogateescape"):
        """The header blocks that describe this member."""
        info = self.get_info()
        if format == USTAR_FORMAT:
            return self._ustar_blocks(info, encoding, errors)
        if format == GNU_FORMAT:
            return self._gnu_blocks(info, encoding, errors)
        if format == PAX_FORMAT:
            return self._pax_blocks(info, encoding)
        raise ValueError("invalid format")

    @staticmethod
    def _block(info, fmt, encoding, errors, prefix=b""):
        magic = GNU_MAGIC if fmt == GNU_FORMAT else POSIX_MAGIC
        parts = (
            _bytes_field(info["name"], 100, encoding, errors),
            _write_number(info["mode"] & 0o7777, 8, fmt),
            _write_number(info["uid"], 8, fmt),
            _write_number(info["gid"], 8, fmt),
            _write_number(info["size"], 12, fmt),
            _write_number(info["mtime"], 12, fmt),
            b" " * 8,
            info["type"],
            _bytes_field(info["linkname"], 100, encoding, errors),
            magic,
            _bytes_field(info["uname"], 32, encoding, errors),
            _bytes_field(info["gname"], 32, encoding, errors),
            _write_number(info["devmajor"], 8, fmt),
            _write_number(info["devminor"], 8, fmt),
            prefix.ljust(155, NUL),
        )
        return _seal(b"".join(parts).ljust(BLOCKSIZE, NUL))

    @classmethod
    def _ustar_blocks(cls, info, encoding, errors):
        name = info["name"].encode(encoding, errors)
        prefix = b""
        if len(name) > LENGTH_NAME:
            # Move leading directories into the prefix field.
            cut = name.rfind(b"/", 0, min(LENGTH_PREFIX + 1, len(name) - 1))
            if cut <= 0 or len(name) - cut - 1 > LENGTH_NAME:
                raise ValueError("name is too long")
            prefix, name = name[:cut], name[cut + 1:]
        if len(info["linkname"].encode(encoding, errors)) > LENGTH_LINK:
            raise ValueError("linkname is too long")
        info = dict(info, name=name.decode(encoding, errors))
        return cls._block(info, USTAR_FORMAT, encoding, errors, prefix)

    @classmethod
    def _gnu_blocks(cls, info, encoding, errors):
        out = []
        for field, kind in (("linkname", GNUTYPE_LONGLINK),
                            ("name", GNUTYPE_LONGNAME)):
            data = info[field].encode(encoding, errors)
            if len(data) > 100:
                out.append(cls._extension(data + NUL, "././@LongLink", kind,
                                          GNU_FORMAT))
        out.append(cls._block(info, GNU_FORMAT, encoding, errors))
        return b"".join(out)

    @classmethod
    def _extension(cls, payload, name, kind, fmt):
        head = {"name": name, "mode": 0, "uid": 0, "gid": 0,
                "size": len(payload), "mtime": 0, "type": kind,
                "linkname": "", "uname": "", "gname": "",
                "devmajor": 0, "devminor": 0}
        block = cls._block(head, fmt, "ascii", "replace")
        pad = _padded(len(payload)) - len(payload)
        return block + payload + NUL * pad

    @classmethod
    def _pax_records(cls, records):
        raw = []
        binary = False
        for key, value in records.items():
            try:
                raw.append((key, value.encode("utf-8", "strict")))
            except UnicodeEncodeError:
                binary = True
                raw.append((key, value.encode("utf-8", "surrogateescape")))
        lines = [_pax_record(b"hdrcharset", b"BINARY")] if binary else []
        for key, value in raw:
            lines.append(_pax_record(key.encode("utf-8"), value))
        return b"".join(lines)

    def _pax_blocks(self, info, encoding):
        records = dict(self.pax_headers)
        for field, key, width in (("name", "path", 100),
                                  ("linkname", "linkpath", 100),
                                  ("uname", "uname", 32),
                                  ("gname", "gname", 32)):
            if key in records:
                continue
            value = info[field]
            if not value.isascii() or len(value) > width:
                records[key] = value
        for field, width in (("uid", 8), ("gid", 8), ("size", 12),
                             ("mtime", 12)):
            if field in records:
                info[field] = 0
                continue
            value = info[field]
            fits = 0 <= value < 8 ** (width - 1)
            if not fits or isinstance(value, float):
                records[field] = str(value)
            if not fits:
                info[field] = 0
        head = b""
        if records:
            head = self._extension(self._pax_records(records),
                                   "././@PaxHeader", XHDTYPE, PAX_FORMAT)
        return head + self._block(info, PAX_FORMAT, "ascii", "replace")

    @classmethod
    def create_pax_global_header(cls, pax_headers):
        return cls._extension(cls._pax_records(pax_headers),
                              "././@PaxHeader", XGLTYPE, PAX_FORMAT)

    # -- reading --
    @classmethod
    def frombuf(cls, buf, encoding, errors):
        """Decode one 512-byte header block."""
        stored = _checked_block(buf)
        info = cls()
        for attr, start, stop, is_text in _HEADER_FIELDS:
            raw = buf[start:stop]
            if is_text:
                setattr(info, attr, _text_field(raw, encoding, errors))
            else:
                setattr(info, attr, _read_number(raw))
        info.chksum = stored
        info.type = buf[156:157]
        # The ustar prefix holds the leading part of a long name, except in
        # GNU headers, which keep other data there.
        if buf[257:265] == POSIX_MAGIC and _role_of(info) not in ("gnu-meta", "sparse"):
            prefix = _text_field(buf[345:500], encoding, errors)
            if prefix:
                info.name = "%s/%s" % (prefix, info.name)
        # Old archives mark a directory only by a slash after its name.
        if info.type == AREGTYPE and info.name.endswith("/"):
            info.type = DIRTYPE
        if info.type == DIRTYPE:
            info.name = info.name.rstrip("/")
        return info

    @classmethod
    def fromtarfile(cls, tarfile):
        """Read the next member of tarfile, following any GNU or pax
        extension headers in front of it."""
        src = tarfile.fileobj
        start = src.tell()
        records = {}
        long_name = long_link = None
        extended = False
        while True:
            try:
                block = src.read(BLOCKSIZE)
                info = cls.frombuf(block, tarfile.encoding, tarfile.errors)
            except HeaderError as exc:
                if extended:
                    raise SubsequentHeaderError(str(exc)) from None
                raise
            if info.type in (GNUTYPE_LONGNAME, GNUTYPE_LONGLINK, XHDTYPE,
                             SOLARIS_XHDTYPE, XGLTYPE):
                payload = src.read(_padded(info.size))
                if len(payload) < info.size:
                    raise SubsequentHeaderError("truncated header")
                payload = payload[:info.size]
                if info.type == GNUTYPE_LONGNAME:
                    long_name = _text_field(payload, tarfile.encoding,
                                            tarfile.errors)
                elif info.type == GNUTYPE_LONGLINK:
                    long_link = _text_field(payload, tarfile.encoding,
                                            tarfile.errors)
                elif info.type == XGLTYPE:
                    tarfile.pax_headers.update(
                        _parse_pax(payload, tarfile.encoding, tarfile.errors))
                else:
                    records.update(
                        _parse_pax(payload, tarfile.encoding, tarfile.errors))
                extended = True
                continue
            break
        info.offset = start
        stored = info.size
        if info.type == GNUTYPE_SPARSE:
            info._read_gnu_sparse(block, src)
        info.offset_data = src.tell()
        if long_name is not None:
            info.name = long_name.rstrip("/") if info.isdir() else long_name
        if long_link is not None:
            info.linkname = long_link
        merged = dict(tarfile.pax_headers)
        merged.update(records)
        if merged:
            info._take_pax(merged)
            try:
                stored = info._pax_sparse(merged, src, info.size)
            except ValueError:
                raise SubsequentHeaderError("invalid header") from None
        if _carries_data(info):
            tarfile.offset = info.offset_data + _padded(stored)
        else:
            tarfile.offset = info.offset_data
        return info

    def _take_pax(self, records):
        for key, text in records.items():
            attr, convert = _PAX_APPLY.get(key, (None, None))
            if attr is None:
                continue
            try:
                value = convert(text)
            except ValueError:
                continue
            if attr == "name" and self.isdir():
                value = value.rstrip("/")
            setattr(self, attr, value)
        self.pax_headers = records

    def _read_gnu_sparse(self, block, src):
        """Old GNU sparse member: the data map sits in the header (four
        entries) and in continuation blocks of 21 entries each."""
        pieces = []

        def collect(area, count):
            for i in range(count):
                entry = area[i * 24:i * 24 + 24]
                if not entry.strip(NUL):
                    break
                pieces.append((_read_number(entry[:12]),
                               _read_number(entry[12:])))

        collect(block[386:482], 4)
        more = block[482]
        real = _read_number(block[483:495])
        while more:
            ext = src.read(BLOCKSIZE)
            if len(ext) < BLOCKSIZE:
                raise SubsequentHeaderError("truncated header")
            collect(ext, 21)
            more = ext[504]
        self.sparse = pieces
        self.size = real

    def _pax_sparse(self, records, src, stored):
        """Sparse members in the pax dialects 0.1 (map in a record) and
        1.0 (map in front of the data).  Returns the bytes of data left
        after the map."""
        if "GNU.sparse.map" in records:
            nums = [int(x) for x in records["GNU.sparse.map"].split(",")
                    if x]
        elif (records.get("GNU.sparse.major"),
              records.get("GNU.sparse.minor")) == ("1", "0"):
            text = b""
            fields = []
            while not fields or len(fields) < 1 + 2 * int(fields[0]):
                chunk = src.read(BLOCKSIZE)
                if len(chunk) < BLOCKSIZE:
                    raise SubsequentHeaderError("truncated header")
                text += chunk
                fields = text.split(b"\n")[:-1]
            count = int(fields[0])
            nums = [int(x) for x in fields[1:1 + 2 * count]]
            self.offset_data += len(text)
            stored -= len(text)
        else:
            return stored
        self.sparse = list(zip(nums[0::2], nums[1::2]))
        if "GNU.sparse.name" in records:
            self.name = records["GNU.sparse.name"]
        for key in ("GNU.sparse.realsize", "GNU.sparse.size"):
            if key in records:
                self.size = int(records[key])
        return stored


# ---------------------------------------------------------------------------
# Byte sources


class _MemberReader(io.RawIOBase):
    """Raw, seekable view of one member's data inside the archive file.
    A sparse member reads as zeros between its stored pieces."""

    def __init__(self, source, start, size, name, sparse=None):
        super().__init__()
        # (start in member, length, start in archive); holes are gaps.
        self._pieces = None
        if sparse is not None:
            self._pieces = []
            where = start
            for offset, length in sparse:
                self._pieces.append((offset, length, where))
                where += length
        self._src = source
        self._start = start
        self._size = size
        self._at = 0
        self.name = name

    def readable(self):
        return True

    def seekable(self):
        return True

    def tell(self):
        return self._at

    def seek(self, pos, whence=io.SEEK_SET):
        if whence == io.SEEK_SET:
            target = pos
        elif whence == io.SEEK_CUR:
            target = self._at + pos
        elif whence == io.SEEK_END:
            target = self._size + pos
        else:
            raise ValueError("invalid whence")
        self._at = min(max(target, 0), self._size)
        return self._at

    def readinto(self, buf):
        want = min(len(buf), self._size - self._at)
        if want <= 0:
            return 0
        if self._pieces is not None:
            return self._sparse_into(buf, want)
        self._src.seek(self._start + self._at)
        data = self._src.read(want)
        if len(data) != want:
            raise ReadError("unexpected end of data")
        buf[:want] = data
        self._at += want
        return want

    def _sparse_into(self, buf, want):
        at = self._at
        for offset, length, where in self._pieces:
            if at < offset:
                # In a hole: zeros up to the next stored piece.
                count = min(want, offset - at)
                buf[:count] = bytes(count)
                break
            if at < offset + length:
                count = min(want, offset + length - at)
                self._src.seek(where + at - offset)
                data = self._src.read(count)
                if len(data) != count:
                    raise ReadError("unexpected end of data")
                buf[:count] = data
                break
        else:
            count = want
            buf[:count] = bytes(count)
        self._at += count
        return count


class ExFileObject(io.BufferedReader):
    """File object returned by TarFile.extractfile()."""

    def __init__(self, tarfile, tarinfo):
        super().__init__(_MemberReader(tarfile.fileobj, tarinfo.offset_data,
                                       tarinfo.size, tarinfo.name,
                                       tarinfo.sparse))


class _GzipChain:
    """Decompress concatenated gzip members."""

    def __init__(self):
        import zlib
        self._zlib = zlib
        self._d = zlib.decompressobj(16 + zlib.MAX_WBITS)

    def decompress(self, data):
        out = []
        while data:
            out.append(self._d.decompress(data))
            if not self._d.eof:
                break
            data = self._d.unused_data
            self._d = self._zlib.decompressobj(16 + self._zlib.MAX_WBITS)
        return b"".join(out)


# Stream kinds: the complaint for data that is not of the kind, and the
# leading bytes that identify it.
_STREAM_KINDS = {
    "gz": ("not a gzip file", b"\x1f\x8b\x08"),
    "bz2": ("not a bzip2 file", b"BZh"),
    "xz": ("not an lzma file", b"\xfd7zXZ\x00"),
}


class _Pipe:
    """A forward-only byte stream, compressed or not, over a file object:
    what TarFile uses in the "r|" and "w|" modes."""

    def __init__(self, name, mode, kind, fileobj, bufsize, level=9):
        self._owned = fileobj is None
        if fileobj is None:
            fileobj = builtins.open(name, "rb" if mode == "r" else "wb")
        self.name = name if name is not None else getattr(fileobj, "name",
                                                          None)
        self.mode = mode
        self._raw = fileobj
        self._chunk = bufsize
        self._pos = 0
        self._held = bytearray()
        self._eof = False
        self.closed = False
        self._codec = None
        self._head = b""
        self._complaint = "bad data"
        try:
            if mode == "r":
                if kind == "*":
                    self._head = fileobj.read(bufsize)
                    kind = "tar"
                    for key, (msg, magic) in _STREAM_KINDS.items():
                        if self._head.startswith(magic):
                            kind = key
                if kind in _STREAM_KINDS:
                    self._complaint = _STREAM_KINDS[kind][0]
                if kind == "gz":
                    self._codec = _GzipChain()
                elif kind == "bz2":
                    import bz2
                    self._codec = bz2.BZ2Decompressor()
                elif kind == "xz":
                    import lzma
                    self._codec = lzma.LZMADecompressor()
            elif kind == "gz":
                import zlib
                self._codec = zlib.compressobj(level, zlib.DEFLATED,
                                               16 + zlib.MAX_WBITS)
            elif kind == "bz2":
                import bz2
                self._codec = bz2.BZ2Compressor(level)
            elif kind == "xz":
                import lzma
                self._codec = lzma.LZMACompressor()
        except ImportError:
            self.close()
            raise CompressionError("%s module is not available" % kind)

    def tell(self):
        return self._pos

    def _fill(self, want):
        while len(self._held) < want and not self._eof:
            chunk = self._head or self._raw.read(self._chunk)
            self._head = b""
            if not chunk:
                self._eof = True
                break
            if self._codec is not None:
                try:
                    chunk = self._codec.decompress(chunk)
                except EOFError:
                    chunk = b""
                except Exception as exc:
                    raise ReadError(self._complaint) from exc
            self._held += chunk

    def read(self, size=-1):
        if size is None or size < 0:
            self._fill(sys.maxsize)
            size = len(self._held)
        else:
            self._fill(size)
        data = bytes(self._held[:size])
        del self._held[:size]
        self._pos += len(data)
        return data

    def seek(self, pos):
        if pos < self._pos:
            raise StreamError("seeking backwards is not allowed")
        while self._pos < pos:
            if not self.read(min(pos - self._pos, self._chunk)):
                break
        return self._pos

    def write(self, data):
        self._pos += len(data)
        if self._codec is not None:
            data = self._codec.compress(data)
        if data:
            self._raw.write(data)
        return len(data)

    def close(self):
        if self.closed:
            return
        self.closed = True
        try:
            if self.mode == "w" and self._codec is not None:
                self._raw.write(self._codec.flush())
        finally:
            if self._owned:
                self._raw.close()


# ---------------------------------------------------------------------------
# Extraction filters


def _within(path, root):
    return os.path.commonpath([path, root]) == root


def _vet(member, dest_path, strict):
    changes = {}
    root = os.path.realpath(dest_path)
    name = member.name
    bare = name.lstrip("/" + os.sep)
    if bare != name:
        changes["name"] = name = bare
    if os.path.isabs(name):
        raise AbsolutePathError(member)
    landing = os.path.realpath(os.path.join(root, name))
    if not _within(landing, root):
        raise OutsideDestinationError(member, landing)
    mode = member.mode
    if mode is not None:
        mode &= 0o755
    if strict:
        if member.isdev():
            raise SpecialFileError(member)
        if member.isreg() or member.islnk():
            if mode is not None:
                mode |= 0o600
                if not mode & stat.S_IXUSR:
                    mode &= ~0o111
        else:
            mode = None
        for field in ("uid", "gid", "uname", "gname"):
            if getattr(member, field) is not None:
                changes[field] = None
        if member.islnk() or member.issym():
            link = member.linkname
            if os.path.isabs(link):
                raise AbsoluteLinkError(member)
            base = root
            if member.issym():
                base = os.path.join(root, os.path.dirname(name))
            goal = os.path.realpath(os.path.join(base, link))
            if not _within(goal, root):
                raise LinkOutsideDestinationError(member, goal)
    if mode != member.mode:
        changes["mode"] = mode
    if not changes:
        return member
    return member.replace(deep=False, **changes)


def fully_trusted_filter(member, dest_path):
    """Extract everything as it is in the archive."""
    return member


def tar_filter(member, dest_path):
    """Keep members inside dest_path and drop dangerous mode bits."""
    return _vet(member, dest_path, strict=False)


def data_filter(member, dest_path):
    """Allow only plain files, directories and links that stay inside
    dest_path, with sane modes and no ownership."""
    return _vet(member, dest_path, strict=True)


_FILTERS_BY_NAME = {
    "fully_trusted": fully_trusted_filter,
    "tar": tar_filter,
    "data": data_filter,
}


# ---------------------------------------------------------------------------
# Archives


class TarFile:
    """A tar archive open for reading, writing or appending."""

    debug = 0
    dereference = False
    ignore_zeros = False
    errorlevel = 1
    format = DEFAULT_FORMAT
    encoding = ENCODING
    errors = None
    tarinfo = TarInfo
    fileobject = ExFileObject
    extraction_filter = None

    def __init__(self, name=None, mode="r", fileobj=None, format=None,
                 tarinfo=None, dereference=None, ignore_zeros=None,
                 encoding=None, errors="surrogateescape", pax_headers=None,
                 debug=None, errorlevel=None, copybufsize=None, stream=False):
        if mode not in ("r", "a", "w", "x"):
            raise ValueError("mode must be 'r', 'a', 'w' or 'x'")
        self.mode = mode
        if fileobj is None:
            file_mode = {"r": "rb", "a": "r+b", "w": "wb", "x": "xb"}[mode]
            if mode == "a" and not os.path.exists(name):
                self.mode = "w"
                file_mode = "wb"
            fileobj = builtins.open(name, file_mode)
            self._external = False
        else:
            if name is None:
                given = getattr(fileobj, "name", None)
                if isinstance(given, (str, bytes)):
                    name = given
            self._external = True
        self.name = os.path.abspath(name) if name else None
        self.fileobj = fileobj
        self._stream = stream

        if format is not None:
            self.format = format
        if tarinfo is not None:
            self.tarinfo = tarinfo
        if dereference is not None:
            self.dereference = dereference
        if ignore_zeros is not None:
            self.ignore_zeros = ignore_zeros
        if encoding is not None:
            self.encoding = encoding
        self.errors = errors
        if pax_headers is not None and self.format == PAX_FORMAT:
            self.pax_headers = dict(pax_headers)
        else:
            self.pax_headers = {}
        if debug is not None:
            self.debug = debug
        if errorlevel is not None:
            self.errorlevel = errorlevel
        self.copybufsize = copybufsize

        self.closed = False
        self.members = []
        self._complete = False
        self._inodes = {}
        self._pending = None
        self.offset = self.fileobj.tell()
        try:
            if self.mode == "r":
                self._pending = self.next()
            elif self.mode == "a":
                while self.next() is not None:
                    pass
                self.fileobj.seek(self.offset)
            elif self.pax_headers:
                head = self.tarinfo.create_pax_global_header(
                    dict(self.pax_headers))
                self.fileobj.write(head)
                self.offset += len(head)
        except BaseException:
            if not self._external:
                self.fileobj.close()
            self.closed = True
            raise

    # -- opening --
    @classmethod
    def open(cls, name=None, mode="r", fileobj=None, bufsize=RECORDSIZE,
             **kwargs):
        """Open an archive.  mode is "r", "a", "w" or "x", optionally
        followed by ":" and a compression ("", "gz", "bz2", "xz", or "*"
        to detect it when reading), or "r|"/"w|" and a compression for
        forward-only streams."""
        if not name and not fileobj:
            raise ValueError("nothing to open")
        action, joiner, kind = _split_mode(mode)
        if joiner == "|":
            return cls._open_stream(name, action, kind or "tar", fileobj,
                                    bufsize, kwargs)
        if not joiner and action not in ("r", "a", "w", "x"):
            raise ValueError("undiscernible mode")
        if action not in ("r", "a", "w", "x"):
            raise ValueError("mode must be 'r', 'a', 'w' or 'x'")
        if action == "r" and (not joiner or kind == "*"):
            return cls._open_guessing(name, fileobj, kwargs)
        method = _OPENERS.get(kind or "tar")
        if method is None:
            raise CompressionError("unknown compression type %r" % kind)
        return getattr(cls, method)(name, action, fileobj, **kwargs)

    @classmethod
    def _open_stream(cls, name, action, kind, fileobj, bufsize, kwargs):
        if action not in ("r", "w"):
            raise ValueError("mode must be 'r' or 'w'")
        if kind not in _OPENERS and not (kind == "*" and action == "r"):
            raise CompressionError("unknown compression type %r" % kind)
        level = kwargs.pop("compresslevel", 9)
        kwargs.pop("preset", None)
        pipe = _Pipe(name, action, kind, fileobj, bufsize, level)
        try:
            archive = cls(name, action, pipe, stream=True, **kwargs)
        except BaseException:
            pipe.close()
            raise
        archive._external = False
        return archive

    @classmethod
    def _open_guessing(cls, name, fileobj, kwargs):
        """Read with each compression in turn until one works; the error
        lists why each one failed."""
        mark = None if fileobj is None else fileobj.tell()
        reasons = []
        for kind in _GUESS_ORDER:
            if mark is not None:
                fileobj.seek(mark)
            try:
                return getattr(cls, _OPENERS[kind])(name, "r", fileobj,
                                                    **kwargs)
            except (ReadError, CompressionError) as exc:
                reasons.append("- method %s: %r" % (kind, exc))
        if mark is not None:
            fileobj.seek(mark)
        raise ReadError("\n".join(["file could not be opened successfully:"]
                                  + reasons))

    @classmethod
    def taropen(cls, name, mode="r", fileobj=None, **kwargs):
        """Open an uncompressed archive."""
        if mode not in ("r", "a", "w", "x"):
            raise ValueError("mode must be 'r', 'a', 'w' or 'x'")
        kwargs.pop("compresslevel", None)
        kwargs.pop("preset", None)
        return cls(name, mode, fileobj, **kwargs)

    @classmethod
    def _open_wrapped(cls, name, mode, wrap, failures, complaint, kwargs):
        if mode not in ("r", "w", "x"):
            raise ValueError("mode must be 'r', 'w' or 'x'")
        inner = wrap()
        try:
            archive = cls.taropen(name, mode, inner, **kwargs)
        except failures as exc:
            inner.close()
            if mode == "r":
                raise ReadError(complaint) from exc
            raise
        except BaseException:
            inner.close()
            raise
        archive._external = False
        return archive

    @classmethod
    def gzopen(cls, name, mode="r", fileobj=None, compresslevel=9, **kwargs):
        """Open a gzip-compressed archive."""
        try:
            import gzip
            import zlib
        except ImportError:
            raise CompressionError("gzip module is not available") from None
        return cls._open_wrapped(
            name, mode,
            lambda: gzip.GzipFile(name, mode + "b", compresslevel, fileobj),
            (OSError, EOFError, zlib.error), "not a gzip file", kwargs)

    @classmethod
    def bz2open(cls, name, mode="r", fileobj=None, compresslevel=9, **kwargs):
        """Open a bzip2-compressed archive."""
        try:
            import bz2
        except ImportError:
            raise CompressionError("bz2 module is not available") from None
        return cls._open_wrapped(
            name, mode,
            lambda: bz2.BZ2File(fileobj if fileobj is not None else name,
                                mode, compresslevel=compresslevel),
            (OSError, EOFError), "not a bzip2 file", kwargs)

    @classmethod
    def xzopen(cls, name, mode="r", fileobj=None, preset=None, **kwargs):
        """Open an xz-compressed archive."""
        try:
            import lzma
        except ImportError:
            raise CompressionError("lzma module is not available") from None
        return cls._open_wrapped(
            name, mode,
            lambda: lzma.LZMAFile(fileobj if fileobj is not None else name,
                                  mode, preset=preset),
            (lzma.LZMAError, OSError, EOFError), "not an lzma file", kwargs)

    # -- housekeeping --
    def _check(self, modes=None):
        if self.closed:
            raise OSError("TarFile is closed")
        if modes is not None and self.mode not in modes:
            raise OSError("bad operation for mode %r" % self.mode)

    def _say(self, level, message):
        if level <= self.debug:
            print(message, file=sys.stderr)

    def __enter__(self):
        self._check()
        return self

    def __exit__(self, kind, value, tb):
        if kind is None:
            self.close()
        else:
            # Leave a failed archive unfinished rather than sealing it.
            if not self._external:
                self.fileobj.close()
            self.closed = True

    def close(self):
        """Finish the archive (when writing) and release the file."""
        if self.closed:
            return
        self.closed = True
        try:
            if self.mode in ("a", "w", "x"):
                self.fileobj.write(NUL * (2 * BLOCKSIZE))
                self.offset += 2 * BLOCKSIZE
                tail = self.offset % RECORDSIZE
                if tail:
                    self.fileobj.write(NUL * (RECORDSIZE - tail))
        finally:
            if not self._external:
                self.fileobj.close()

    # -- reading the member list --
    def next(self):
        """The next member, or None at the end of the archive."""
        self._check("ra")
        if self._pending is not None:
            member, self._pending = self._pending, None
            return member
        if self._complete:
            return None
        if self.offset != self.fileobj.tell():
            self.fileobj.seek(self.offset)
        member = None
        while True:
            try:
                member = self.tarinfo.fromtarfile(self)
            except SubsequentHeaderError as exc:
                raise ReadError(str(exc)) from None
            except (EOFHeaderError, InvalidHeaderError) as exc:
                if self.ignore_zeros:
                    self._say(2, "0x%X: %s" % (self.offset, exc))
                    self.offset += BLOCKSIZE
                    self.fileobj.seek(self.offset)
                    continue
                if self.offset == 0 and isinstance(exc, InvalidHeaderError):
                    raise ReadError(str(exc)) from None
            except EmptyHeaderError:
                if self.offset == 0:
                    raise ReadError("empty file") from None
            except TruncatedHeaderError as exc:
                if self.offset == 0:
                    raise ReadError(str(exc)) from None
            break
        if member is None:
            self._complete = True
            return None
        self.members.append(member)
        return member

    def __iter__(self):
        index = 0
        while True:
            if index < len(self.members):
                member = self.members[index]
                if member is self._pending:
                    self._pending = None
            elif self._complete:
                return
            else:
                member = self.next()
                if member is None:
                    return
            index += 1
            yield member

    def getmembers(self):
        self._check()
        while not self._complete:
            self.next()
        return self.members

    def getnames(self):
        return [m.name for m in self.getmembers()]

    def _lookup(self, name, before=None):
        members = self.getmembers()
        if before is not None:
            for i, m in enumerate(members):
                if m is before:
                    members = members[:i]
                    break
        wanted = name.rstrip("/")
        for member in reversed(members):
            if member.name == wanted:
                return member
        return None

    def getmember(self, name):
        found = self._lookup(name)
        if found is None:
            raise KeyError("filename %r not found" % name)
        return found

    def list(self, verbose=True, *, members=None):
        """Print a table of contents to sys.stdout."""
        self._check()
        enc = getattr(sys.stdout, "encoding", None) or "utf-8"
        for m in (members if members is not None else self):
            pieces = []
            if verbose:
                if m.mode is None:
                    pieces.append("??????????")
                else:
                    pieces.append(stat.filemode(
                        m.mode | _IFMT_OF_TYPE.get(m.type, stat.S_IFREG)))
                pieces.append("%s/%s" % (m.uname or m.uid, m.gname or m.gid))
                if m.ischr() or m.isblk():
                    pieces.append(("%d,%d" % (m.devmajor, m.devminor))
                                  .rjust(10))
                else:
                    pieces.append(("%d" % m.size).rjust(10))
                if m.mtime is None:
                    pieces.append("????-??-?? ??:??:??")
                else:
                    pieces.append("%d-%02d-%02d %02d:%02d:%02d"
                                  % time.localtime(m.mtime)[:6])
            pieces.append(m.name + ("/" if m.isdir() else ""))
            if verbose:
                if m.issym():
                    pieces.append("-> " + m.linkname)
                if m.islnk():
                    pieces.append("link to " + m.linkname)
            line = " ".join(pieces) + " "
            print(line.encode(enc, "backslashreplace").decode(enc))

    # -- writing --
    def gettarinfo(self, name=None, arcname=None, fileobj=None):
        """A TarInfo describing a file on disk (or an open file)."""
        self._check("awx")
        if fileobj is not None:
            name = fileobj.name
        if arcname is None:
            arcname = name
        arcname = os.fspath(arcname).replace(os.sep, "/").lstrip("/")
        if fileobj is None:
            st = os.stat(name) if self.dereference else os.lstat(name)
        else:
            st = os.fstat(fileobj.fileno())
        info = self.tarinfo()
        mode = st.st_mode
        linkname = ""
        if stat.S_ISREG(mode):
            key = (st.st_ino, st.st_dev)
            first = self._inodes.get(key)
            if (not self.dereference and st.st_nlink > 1 and first is not None
                    and first != arcname):
                kind = LNKTYPE
                linkname = first
            else:
                kind = REGTYPE
                if st.st_ino:
                    self._inodes[key] = arcname
        elif stat.S_ISDIR(mode):
            kind = DIRTYPE
        elif stat.S_ISFIFO(mode):
            kind = FIFOTYPE
        elif stat.S_ISLNK(mode):
            kind = SYMTYPE
            linkname = os.readlink(name)
        elif stat.S_ISCHR(mode):
            kind = CHRTYPE
        elif stat.S_ISBLK(mode):
            kind = BLKTYPE
        else:
            return None
        info.name = arcname
        info.mode = stat.S_IMODE(mode)
        info.uid = st.st_uid
        info.gid = st.st_gid
        info.size = st.st_size if kind == REGTYPE else 0
        info.mtime = st.st_mtime
        info.type = kind
        info.linkname = linkname
        try:
            import pwd
            info.uname = pwd.getpwuid(st.st_uid)[0]
        except (ImportError, KeyError):
            pass
        try:
            import grp
            info.gname = grp.getgrgid(st.st_gid)[0]
        except (ImportError, KeyError):
            pass
        if kind in (CHRTYPE, BLKTYPE):
            info.devmajor = os.major(st.st_rdev)
            info.devminor = os.minor(st.st_rdev)
        return info

    def add(self, name, arcname=None, recursive=True, *, filter=None):
        """Add a file, directory tree, link or device from disk."""
        self._check("awx")
        if arcname is None:
            arcname = name
        if self.name is not None and os.path.abspath(name) == self.name:
            self._say(2, "tarfile: skipped %r" % name)
            return
        self._say(1, name)
        info = self.gettarinfo(name, arcname)
        if info is None:
            self._say(1, "tarfile: unsupported type %r" % name)
            return
        if filter is not None:
            info = filter(info)
            if info is None:
                self._say(2, "tarfile: excluded %r" % name)
                return
        if info.isreg():
            with builtins.open(name, "rb") as src:
                self.addfile(info, src)
        elif info.isdir():
            self.addfile(info)
            if recursive:
                for entry in sorted(os.listdir(name)):
                    self.add(os.path.join(name, entry),
                             os.path.join(arcname, entry), recursive,
                             filter=filter)
        else:
            self.addfile(info)

    def addfile(self, tarinfo, fileobj=None):
        """Write tarinfo's header and, for a regular file, tarinfo.size
        bytes read from fileobj."""
        self._check("awx")
        if fileobj is None and tarinfo.isreg() and tarinfo.size != 0:
            raise ValueError("fileobj not provided for non zero-size "
                             "regular file")
        import copy
        tarinfo = copy.copy(tarinfo)
        head = tarinfo.tobuf(self.format, self.encoding, self.errors)
        self.fileobj.write(head)
        self.offset += len(head)
        if fileobj is not None:
            self._pump(fileobj, self.fileobj, tarinfo.size)
            spill = tarinfo.size % BLOCKSIZE
            if spill:
                self.fileobj.write(NUL * (BLOCKSIZE - spill))
            self.offset += _padded(tarinfo.size)
        self.members.append(tarinfo)

    def _pump(self, src, dst, count, failure=OSError):
        step = self.copybufsize or 16 * 1024
        while count > 0:
            data = src.read(min(step, count))
            if not data:
                raise failure("unexpected end of data")
            dst.write(data)
            count -= len(data)

    # -- extraction --
    def extractfile(self, member):
        """A file object reading a member's data, or None for a member
        that has none."""
        self._check("r")
        info = member if isinstance(member, TarInfo) else \
            self.getmember(member)
        if _carries_data(info):
            return self.fileobject(self, info)
        if info.islnk() or info.issym():
            if isinstance(self.fileobj, _Pipe):
                raise StreamError("cannot extract (sym)link as file object")
            return self.extractfile(self._link_source(info))
        return None

    def _link_source(self, info):
        import posixpath
        if info.issym():
            target = posixpath.normpath(posixpath.join(
                posixpath.dirname(info.name), info.linkname))
        else:
            target = info.linkname
        found = self._lookup(target, before=info)
        if found is None:
            raise KeyError("linkname %r not found" % target)
        return found

    def _choose_filter(self, filter):
        if filter is None:
            filter = self.extraction_filter
            if filter is None:
                return data_filter
            if isinstance(filter, str):
                raise TypeError("extraction_filter must be a callable, "
                                "not a filter name")
            return filter
        if callable(filter):
            return filter
        try:
            return _FILTERS_BY_NAME[filter]
        except (KeyError, TypeError):
            raise ValueError("filter %r not found" % (filter,)) from None

    def _fatal(self, exc):
        if self.errorlevel > 0:
            raise exc
        self._say(1, "tarfile: %s" % exc)

    def _minor(self, exc):
        if self.errorlevel > 1:
            raise exc
        self._say(1, "tarfile: %s" % exc)

    def _screen(self, member, path, chosen):
        if isinstance(member, str):
            member = self.getmember(member)
        try:
            return chosen(member, path)
        except (OSError, FilterError) as exc:
            self._fatal(exc)
        except ExtractError as exc:
            self._minor(exc)
        return None

    def extractall(self, path=".", members=None, *, numeric_owner=False,
                   filter=None):
        """Extract members (all by default) under path."""
        chosen = self._choose_filter(filter)
        dirs = []
        for member in (members if members is not None else self):
            info = self._screen(member, path, chosen)
            if info is None:
                continue
            if info.isdir():
                dirs.append(info)
            self._place(info, path, not info.isdir(), numeric_owner)
        # Directory modes and times go last, deepest first, so that
        # writing their contents does not disturb them.
        dirs.sort(key=lambda d: d.name, reverse=True)
        for info in dirs:
            try:
                self._set_attrs(info, os.path.join(path, info.name),
                                numeric_owner)
            except ExtractError as exc:
                self._minor(exc)

    def extract(self, member, path="", set_attrs=True, *,
                numeric_owner=False, filter=None):
        """Extract one member under path."""
        chosen = self._choose_filter(filter)
        info = self._screen(member, path, chosen)
        if info is not None:
            self._place(info, path, set_attrs, numeric_owner)

    def _place(self, info, path, set_attrs, numeric_owner):
        target = os.path.join(path, info.name)
        try:
            self._make(info, path, target, set_attrs, numeric_owner)
        except OSError as exc:
            self._fatal(exc)
        except ExtractError as exc:
            self._minor(exc)

    def _make(self, info, path, target, set_attrs, numeric_owner):
        target = target.rstrip("/") or target
        parent = os.path.dirname(target)
        if parent:
            os.makedirs(parent, exist_ok=True)
        self._say(1, info.name)
        builder = getattr(self, _BUILDERS.get(_role_of(info), "_build_file"))
        made = builder(info, path, target, numeric_owner)
        if made is not None:
            # A link that could not be made was replaced by a copy of the
            # member it names; that copy gets the copied member's attributes.
            info = made
        if set_attrs:
            self._set_attrs(info, target, numeric_owner)

    def _build_file(self, info, path, target, numeric_owner):
        if info.sparse is not None:
            source = self.fileobject(self, info)
        else:
            self.fileobj.seek(info.offset_data)
            source = self.fileobj
        try:
            with builtins.open(target, "wb") as out:
                self._pump(source, out, info.size, ReadError)
        finally:
            if source is not self.fileobj:
                source.close()

    def _build_dir(self, info, path, target, numeric_owner):
        # A directory whose mode the archive gives starts private to us and
        # gets that mode once its contents are in place.
        first_mode = 0o777 if info.mode is None else 0o700
        os.makedirs(target, first_mode, exist_ok=True)

    def _build_fifo(self, info, path, target, numeric_owner):
        if hasattr(os, "mkfifo"):
            os.mkfifo(target)
        elif hasattr(os, "mknod"):
            os.mknod(target, stat.S_IFIFO | 0o600)
        else:
            raise ExtractError("cannot create a named pipe on this system")

    def _build_device(self, info, path, target, numeric_owner):
        if not (hasattr(os, "mknod") and hasattr(os, "makedev")):
            raise ExtractError("special devices not supported by system")
        kind = stat.S_IFBLK if info.isblk() else stat.S_IFCHR
        os.mknod(target, kind | (info.mode or 0o600),
                 os.makedev(info.devmajor, info.devminor))

    def _build_link(self, info, path, target, numeric_owner):
        if os.path.lexists(target):
            os.unlink(target)
        try:
            if info.issym():
                os.symlink(info.linkname, target)
            else:
                os.link(os.path.join(path, info.linkname), target)
            return None
        except (OSError, NotImplementedError):
            pass
        # Links are not possible here: copy what the link points at.
        try:
            original = self._link_source(info)
        except KeyError:
            raise ExtractError("unable to resolve link inside archive") from None
        self._make(original, path, target, False, numeric_owner)
        return original

    def _set_attrs(self, info, target, numeric_owner):
        # Owner first: changing the owner may clear set-id bits that the
        # mode then puts back.  A symbolic link keeps only its owner.
        if _may_chown() and (info.uid is not None or info.gid is not None):
            uid, gid = _owner_ids(info, numeric_owner)
            change = os.lchown if info.issym() else os.chown
            if info.issym() and not hasattr(os, "lchown"):
                change = None
            if change is not None:
                _attempt(change, (target, uid, gid), "owner")
        if info.issym():
            return
        if info.mode is not None:
            _attempt(os.chmod, (target, info.mode), "mode")
        if info.mtime is not None:
            _attempt(os.utime, (target, (info.mtime, info.mtime)),
                     "modification time")


# Which TarFile method creates each kind of member on disk; members of
# any other kind are written as regular files.
_BUILDERS = {"dir": "_build_dir", "fifo": "_build_fifo",
             "chardev": "_build_device", "blockdev": "_build_device",
             "symlink": "_build_link", "hardlink": "_build_link"}


def _may_chown():
    return hasattr(os, "geteuid") and os.geteuid() == 0


def _owner_ids(info, numeric_owner):
    """The uid and gid to give an extracted member: the archive's names
    resolved on this system unless numeric_owner, else its numbers."""
    uid = -1 if info.uid is None else info.uid
    gid = -1 if info.gid is None else info.gid
    if numeric_owner:
        return uid, gid
    if info.uname:
        try:
            import pwd
            uid = pwd.getpwnam(info.uname).pw_uid
        except (ImportError, KeyError):
            pass
    if info.gname:
        try:
            import grp
            gid = grp.getgrnam(info.gname).gr_gid
        except (ImportError, KeyError):
            pass
    return uid, gid


def _attempt(action, args, what):
    """Run an attribute change; its failure becomes an ExtractError."""
    try:
        action(*args)
    except OSError as exc:
        raise ExtractError("could not set %s" % what) from exc


# Compression suffix of the ":" and "|" modes -> the classmethod that opens
# it; reading with "r" or "r:*" tries them in _GUESS_ORDER.
_OPENERS = {"tar": "taropen", "gz": "gzopen", "bz2": "bz2open",
            "xz": "xzopen"}
_GUESS_ORDER = ("gz", "bz2", "xz", "tar")


def _split_mode(mode):
    """mode as (action, joiner, compression): joiner is ":" or "|", or ""
    when mode names no compression.  A ":" anywhere wins over "|"."""
    for joiner in (":", "|"):
        action, found, kind = mode.partition(joiner)
        if found:
            return action, joiner, kind
    return mode, "", ""


def open(name=None, mode="r", fileobj=None, bufsize=RECORDSIZE, **kwargs):
    """Open a tar archive and return a TarFile; see TarFile.open."""
    return TarFile.open(name, mode, fileobj, bufsize, **kwargs)


def is_tarfile(name):
    """True if name (a path or a file object) holds a readable archive."""
    try:
        if hasattr(name, "read"):
            where = name.tell()
            try:
                TarFile.open(fileobj=name).close()
            finally:
                name.seek(where)
        else:
            TarFile.open(name).close()
        return True
    except TarError:
        return False
