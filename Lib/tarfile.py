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
import itertools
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

BLOCKSIZE = 512
RECORDSIZE = BLOCKSIZE * 20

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

USTAR_FORMAT = 0
GNU_FORMAT = 1
PAX_FORMAT = 2
DEFAULT_FORMAT = PAX_FORMAT

# Pieces of the header layout used only inside this module.
_ZERO = b"\0"
# The magic and version fields (bytes 257-264) each format writes.
_MAGIC_OF_FORMAT = {USTAR_FORMAT: b"ustar\x0000", PAX_FORMAT: b"ustar\x0000",
                    GNU_FORMAT: b"ustar  \0"}
# Widths of the ustar text fields a long name or link may overflow.
_USTAR_WIDTH = {"name": 100, "linkname": 100, "prefix": 155}
# pax extended headers: for the next member, for all that follow, and
# the type byte old Solaris tar used for the former.
_PAX_NEXT = b"x"
_PAX_GLOBAL = b"g"
_PAX_NEXT_SOLARIS = b"X"
# Headers that describe the member after them instead of being one.
_EXTENSION_TYPES = frozenset((GNUTYPE_LONGNAME, GNUTYPE_LONGLINK, _PAX_NEXT,
                              _PAX_NEXT_SOLARIS, _PAX_GLOBAL))

# What each known type byte stands for.  A type missing here is read and
# extracted as a regular file.  "gnu-meta" headers only describe the
# member after them.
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
    end = raw.find(_ZERO)
    if end >= 0:
        raw = raw[:end]
    return raw.decode(encoding, errors)


def _bytes_field(text, width, encoding, errors):
    data = text.encode(encoding, errors)
    return data[:width].ljust(width, _ZERO)


def _read_number(raw):
    """Decode an octal or base-256 numeric field."""
    lead = raw[0] if raw else 0
    if lead == 0x80:
        return int.from_bytes(raw[1:], "big")
    if lead == 0xFF:
        return int.from_bytes(raw, "big", signed=True)
    end = raw.find(_ZERO)
    if end >= 0:
        raw = raw[:end]
    digits = raw.strip(b" ")
    if not digits:
        return 0
    try:
        return int(digits.decode("ascii"), 8)
    except (ValueError, UnicodeDecodeError):
        raise HeaderError("invalid header") from None


def _write_number(value, width, fmt):
    """Encode value into a field of width bytes: octal when it fits, else
    base-256 in the GNU format."""
    value = int(value)
    if 0 <= value < 8 ** (width - 1):
        return b"%0*o" % (width - 1, value) + _ZERO
    limit = 256 ** (width - 1)
    if fmt == GNU_FORMAT and -limit <= value < limit:
        lead = b"\x80" if value >= 0 else b"\xff"
        return lead + (value % limit).to_bytes(width - 1, "big")
    raise ValueError("overflow in number field")


def _device_fields(info, fmt):
    """The devmajor and devminor header fields: numbers for character and
    block devices, all NUL bytes for every other kind of member."""
    if info["type"] not in (CHRTYPE, BLKTYPE):
        return (_ZERO * 8, _ZERO * 8)
    return (_write_number(info["devmajor"], 8, fmt),
            _write_number(info["devminor"], 8, fmt))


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
            raise HeaderError("empty header")
        raise HeaderError("truncated header")
    if not buf.strip(_ZERO):
        raise HeaderError("end of file header")
    stored = _read_number(buf[148:156])
    unsigned = _header_sum(buf)
    high = sum(1 for b in buf[:148] + buf[156:] if b > 127)
    if stored not in (unsigned, unsigned - 256 * high):
        raise HeaderError("bad checksum")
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
    return block[:148] + b"%06o" % total + _ZERO + block[155:]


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
            raise HeaderError("invalid header")
        try:
            size = int(data[pos:space])
        except ValueError:
            raise HeaderError("invalid header") from None
        if size <= 0 or pos + size > end or data[pos + size - 1] != 0x0A:
            raise HeaderError("invalid header")
        key, eq, value = data[space + 1:pos + size - 1].partition(b"=")
        if not eq:
            raise HeaderError("invalid header")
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


# Header fields that a pax record can carry in full when the ustar field
# cannot: field -> (record key, room in the header, numeric).  Text needs
# a record when longer than its room or not ASCII, a number when it is
# negative, too large for its octal digits, or fractional.  The order
# here is the order of the records written.
_PAX_STAND_INS = {
    "name": ("path", 100, False),
    "linkname": ("linkpath", 100, False),
    "uname": ("uname", 32, False),
    "gname": ("gname", 32, False),
    "uid": ("uid", 8, True),
    "gid": ("gid", 8, True),
    "size": ("size", 12, True),
    "mtime": ("mtime", 12, True),
}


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
    def isfile(self):
        return _role_of(self) in ("file", "sparse")

    isreg = isfile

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

    def isdev(self):
        return _role_of(self) in ("chardev", "blockdev", "fifo")

    def issparse(self):
        return self.sparse is not None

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
            return self._pax_blocks(info)
        raise ValueError("invalid format")

    @staticmethod
    def _block(info, fmt, encoding, errors, prefix=b""):
        magic = _MAGIC_OF_FORMAT[fmt]
        parts = (
            _bytes_field(info["name"], 100, encoding, errors),
            _write_number(info["mode"], 8, fmt),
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
            *_device_fields(info, fmt),
            prefix.ljust(155, _ZERO),
        )
        return _seal(b"".join(parts).ljust(BLOCKSIZE, _ZERO))

    @classmethod
    def _ustar_blocks(cls, info, encoding, errors):
        name = info["name"].encode(encoding, errors)
        prefix = b""
        room = _USTAR_WIDTH
        if len(name) > room["name"]:
            # Move leading directories into the prefix field.
            cut = name.rfind(b"/", 0, min(room["prefix"] + 1, len(name) - 1))
            if cut <= 0 or len(name) - cut - 1 > room["name"]:
                raise ValueError("name is too long")
            prefix, name = name[:cut], name[cut + 1:]
        if len(info["linkname"].encode(encoding, errors)) > room["linkname"]:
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
                out.append(cls._extension(data + _ZERO, "././@LongLink", kind,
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
        return block + payload + _ZERO * pad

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

    def _pax_blocks(self, info):
        # Records the caller gave take precedence: a field they cover is
        # not looked at, and a numeric one is stored as 0 in the header.
        given = self.pax_headers
        extra = {}
        for field, (key, room, numeric) in _PAX_STAND_INS.items():
            value = info[field]
            if numeric:
                in_range = 0 <= value < 8 ** (room - 1)
                if key in given or not in_range:
                    info[field] = 0
                if key not in given and (
                        not in_range or isinstance(value, float)):
                    extra[key] = str(value)
            elif key not in given and (
                    len(value) > room or not value.isascii()):
                extra[key] = value
        records = {**given, **extra}
        head = b""
        if records:
            head = self._extension(self._pax_records(records),
                                   "././@PaxHeader", _PAX_NEXT, PAX_FORMAT)
        return head + self._block(info, PAX_FORMAT, "ascii", "replace")

    @classmethod
    def create_pax_global_header(cls, pax_headers):
        return cls._extension(cls._pax_records(pax_headers),
                              "././@PaxHeader", _PAX_GLOBAL, PAX_FORMAT)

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
        # A POSIX ustar header keeps the leading part of a long name in its
        # prefix field; GNU headers (another magic) keep other data there.
        if buf[257:265] == _MAGIC_OF_FORMAT[USTAR_FORMAT]:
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
        extension headers in front of it.

        When the member's first block is no header, the HeaderError keeps
        that block as _first_block: the archive judges from those bytes
        whether its data ends there or is damaged.  A header further on
        that cannot be decoded raises HeaderError without it, and data
        that stops inside the member's headers raises ReadError."""
        src = tarfile.fileobj
        start = src.tell()
        block = src.read(BLOCKSIZE)
        try:
            info = cls.frombuf(block, tarfile.encoding, tarfile.errors)
        except HeaderError as exc:
            exc._first_block = block
            raise
        records = {}
        long_name = long_link = None
        while info.type in _EXTENSION_TYPES:
            payload = src.read(_padded(info.size))
            if len(payload) < info.size:
                raise ReadError("unexpected end of data")
            payload = payload[:info.size]
            if info.type == GNUTYPE_LONGNAME:
                long_name = _text_field(payload, tarfile.encoding,
                                        tarfile.errors)
            elif info.type == GNUTYPE_LONGLINK:
                long_link = _text_field(payload, tarfile.encoding,
                                        tarfile.errors)
            elif info.type == _PAX_GLOBAL:
                tarfile.pax_headers.update(
                    _parse_pax(payload, tarfile.encoding, tarfile.errors))
            else:
                records.update(
                    _parse_pax(payload, tarfile.encoding, tarfile.errors))
            # An extension header always describes a member after it.
            block = src.read(BLOCKSIZE)
            if len(block) < BLOCKSIZE:
                raise ReadError("unexpected end of data")
            info = cls.frombuf(block, tarfile.encoding, tarfile.errors)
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
                raise HeaderError("invalid header") from None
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
                if not entry.strip(_ZERO):
                    break
                pieces.append((_read_number(entry[:12]),
                               _read_number(entry[12:])))

        collect(block[386:482], 4)
        more = block[482]
        real = _read_number(block[483:495])
        while more:
            ext = src.read(BLOCKSIZE)
            if len(ext) < BLOCKSIZE:
                raise ReadError("unexpected end of data")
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
                    raise ReadError("unexpected end of data")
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
    The data is a list of runs (start in the member, length, start in
    the archive); bytes no run covers, the holes of a sparse member, read
    as zeros."""

    def __init__(self, source, member):
        super().__init__()
        self._src = source
        self._size = member.size
        self._at = 0
        self.name = member.name
        if member.sparse is None:
            layout = [(0, member.size)]
        else:
            layout = member.sparse
        self._runs = []
        stored = member.offset_data
        for start, length in layout:
            # A sparse member's runs lie back to back in the archive.
            self._runs.append((start, length, stored))
            stored += length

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
        data = self._piece_at(self._at, want)
        buf[:len(data)] = data
        self._at += len(data)
        return len(data)

    def _piece_at(self, at, want):
        """At most want bytes of member data from position at: stored
        bytes of the run that covers at, or zeros up to the next run."""
        hole_end = self._size
        for start, length, stored in self._runs:
            if start <= at < start + length:
                count = min(want, start + length - at)
                self._src.seek(stored + at - start)
                data = self._src.read(count)
                if len(data) != count:
                    raise ReadError("unexpected end of data")
                return data
            if at < start < hole_end:
                hole_end = start
        return bytes(min(want, hole_end - at))


class ExFileObject(io.BufferedReader):
    """File object returned by TarFile.extractfile()."""

    def __init__(self, tarfile, tarinfo):
        super().__init__(_MemberReader(tarfile.fileobj, tarinfo))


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


class _Codec:
    """What the module needs to know about one compression kind."""

    def __init__(self, module, complaint, magic, bad_data):
        self.module = module          # the module that must be importable
        self.complaint = complaint    # ReadError text for foreign data
        self.magic = magic            # leading bytes of such a stream
        self.bad_data = bad_data      # module -> errors meaning foreign data


# Numbers each TarFile, so a member can tell which archive listed it.
_archive_serials = itertools.count()


_CODECS = {
    "gz": _Codec("zlib", "not a gzip file", b"\x1f\x8b\x08",
                 lambda zlib: (OSError, EOFError, zlib.error)),
    "bz2": _Codec("bz2", "not a bzip2 file", b"BZh",
                  lambda bz2: (OSError, EOFError)),
    "xz": _Codec("lzma", "not an lzma file", b"\xfd7zXZ\x00",
                 lambda lzma: (lzma.LZMAError, EOFError)),
}


def _codec_module(codec):
    """Import the module compression kind codec needs."""
    wanted = _CODECS[codec].module
    try:
        return __import__(wanted)
    except ImportError:
        raise CompressionError("%s module is not available" % wanted) \
            from None


def _leading_bytes(name, fileobj):
    """The first bytes of the data, as many as the longest magic number
    in _CODECS, read from fileobj (its position is left as it was) or
    else from the file called name."""
    room = max(len(codec.magic) for codec in _CODECS.values())
    if fileobj is None:
        with builtins.open(name, "rb") as source:
            return source.read(room)
    mark = fileobj.tell()
    try:
        return fileobj.read(room)
    finally:
        fileobj.seek(mark)


class _Pipe:
    """A forward-only byte stream, compressed or not, over a file object:
    what TarFile uses in the "r|" and "w|" modes."""

    def __init__(self, fileobj, mode, *, name=None, kind="tar",
                 bufsize=RECORDSIZE, tuning=None):
        # tuning: keyword arguments for the compressor when writing.
        tuning = tuning or {}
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
        self._kept = None
        try:
            if mode == "r":
                if kind == "*":
                    self._head = fileobj.read(bufsize)
                    kind = "tar"
                    for key, spec in _CODECS.items():
                        if self._head.startswith(spec.magic):
                            kind = key
                if kind in _CODECS:
                    self._complaint = _CODECS[kind].complaint
                # What is read is kept until the first seek, which may go
                # back over it: TarFile reads the first member twice.
                self._kept = bytearray()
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
                self._codec = zlib.compressobj(
                    tuning.get("compresslevel", 9), zlib.DEFLATED,
                    16 + zlib.MAX_WBITS)
            elif kind == "bz2":
                import bz2
                self._codec = bz2.BZ2Compressor(
                    tuning.get("compresslevel", 9))
            elif kind == "xz":
                import lzma
                self._codec = lzma.LZMACompressor(
                    preset=tuning.get("preset"))
        except ImportError:
            self.close()
            raise CompressionError("%s module is not available"
                                   % _CODECS[kind].module) from None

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
        if self._kept is not None:
            self._kept += data
        self._pos += len(data)
        return data

    def seek(self, pos):
        kept, self._kept = self._kept, None
        if pos < self._pos:
            back = self._pos - pos
            if kept is None or back > len(kept):
                raise StreamError("seeking backwards is not allowed")
            self._held[:0] = kept[len(kept) - back:]
            self._pos = pos
            return pos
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


def _followed(path):
    """The real path the system reaches when it opens path now: every
    link on the way is followed and a part that does not exist yet is
    taken as written.  OSError when the system itself could not follow
    the path, as with a link loop or a resolved path or name longer than
    it handles."""
    try:
        return os.path.realpath(path, strict=os.path.ALLOW_MISSING)
    except NotADirectoryError:
        # A file stands where the path needs a directory.  The system
        # stops there, so writing the member fails with that error; the
        # rest of the path, which it can never reach, is taken as written.
        return os.path.realpath(path)


def _judged(path, member, refusal):
    """_followed(path), or refusal(member, path) raised when the path
    cannot be followed: where the member would land is then unknown, so
    it is not extracted."""
    try:
        return _followed(path)
    except OSError as exc:
        refused = refusal(member, path)
        refused.args = ("refusing to extract %r: the system cannot follow "
                        "%r (%s)" % (member.name, path,
                                     exc.strerror or exc),)
        raise refused from exc


def _vet(member, dest_path, strict):
    changes = {}
    root = _judged(dest_path, member, OutsideDestinationError)
    name = member.name
    bare = name.lstrip("/" + os.sep)
    if bare != name:
        changes["name"] = name = bare
    if os.path.isabs(name):
        raise AbsolutePathError(member)
    landing = _judged(os.path.join(root, name), member,
                      OutsideDestinationError)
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
            goal = _judged(os.path.join(base, link), member,
                           LinkOutsideDestinationError)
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


# A TarFile wraps one byte channel, `fileobj`: a plain file, a compressed
# file object (gzip/bz2/lzma), or a forward-only _Pipe.  Reading keeps
# `offset`, the archive position of the next header, and `members`, the
# TarInfo objects met so far; `_exhausted` turns true once no member is
# left to read.  Opening for reading decodes the first member to prove
# the data is an archive and then steps back, so next() always reads at
# `offset`.  Writing keeps `offset` as the count of bytes written, so
# close() can pad the last record.  `_release` lists the closers of what
# the archive owns: a file it opened by name, or one an opener handed
# over wrapped in _Handover.


# The debug attribute (0 to 3) chooses how much goes to sys.stderr.  The
# lowest level shows only what went wrong, so that a problem is not lost
# among routine lines; the next adds what is being done, member by member,
# in the manner of "tar -v"; the highest adds each routine decision.
_PROBLEMS = 1    # errors extraction went on after, damaged blocks
                 # skipped, files add() could not store
_PROGRESS = 2    # each member as it is added or extracted
_DETAILS = 3     # zero blocks skipped, members a filter left out,
                 # the archive kept out of itself


# Bytes moved per read when copying member data.
_COPY_PIECE = 64 * 1024


def _pour(src, dst, count, piece_size):
    """Copy up to count bytes from src to dst and return how many came:
    fewer than count means src ran dry, which the caller reports."""
    moved = 0
    while moved < count:
        piece = src.read(min(piece_size, count - moved))
        if not piece:
            break
        dst.write(piece)
        moved += len(piece)
    return moved


def _disk_mode(mode, name):
    """The builtins.open() mode for an archive opened by name, and the
    archive mode that results: appending to a missing file writes a new
    archive."""
    if mode == "r":
        return "rb", mode
    if mode == "a":
        if os.path.exists(name):
            return "r+b", mode
        return "wb", "w"
    return mode + "b", mode


def _path_of(fileobj):
    """The path a file object was opened with, if it has one (a file
    opened from a descriptor has a number there instead)."""
    label = getattr(fileobj, "name", None)
    return label if isinstance(label, (str, bytes)) else None


class _Handover:
    """Wraps a file object an opener made for one archive, so that the
    TarFile built on it becomes its owner and closes it."""

    def __init__(self, inner):
        self.inner = inner


def _first_block_state(exc):
    """What stood where a member's first header block was expected, told
    from the bytes fromtarfile() kept on exc: "nothing" (the data ends
    there), "part" (it ends inside the block), "marker" (a zero block,
    which ends an archive) or "damage" (a block that is no header).  A
    failure further on in the member's headers, or a HeaderError without
    the block (from a TarInfo subclass), is damage too."""
    block = getattr(exc, "_first_block", None)
    if block is None:
        return "damage"
    if not block:
        return "nothing"
    if len(block) < BLOCKSIZE:
        return "part"
    if not block.strip(_ZERO):
        return "marker"
    return "damage"


# The member type of each kind of file gettarinfo() can store.
_TYPE_OF_IFMT = {mask: kind for kind, mask in _IFMT_OF_TYPE.items()}
_TYPE_OF_IFMT[stat.S_IFREG] = REGTYPE


def _archive_path(path):
    """path as an archive stores it: without a drive, with "/" between
    its parts, and relative."""
    path = os.path.splitdrive(path)[1]
    if os.sep != "/":
        path = path.replace(os.sep, "/")
    return path.lstrip("/")


def _account(database, query, key):
    """An entry of the "pwd" or "grp" database, or None when the module
    or the entry is missing."""
    try:
        return getattr(__import__(database), query)(key)
    except (ImportError, KeyError, OverflowError):
        return None


def _is_superuser():
    effective_uid = getattr(os, "geteuid", None)
    return effective_uid is not None and effective_uid() == 0


def _owner_ids(member, numeric_owner):
    """The uid and gid an extracted file gets: the member's numbers or,
    unless numeric_owner, those its user and group names have here.  -1
    leaves an id unchanged."""
    uid, gid = member.uid, member.gid
    if not numeric_owner:
        user = member.uname and _account("pwd", "getpwnam", member.uname)
        group = member.gname and _account("grp", "getgrnam", member.gname)
        if user:
            uid = user.pw_uid
        if group:
            gid = group.gr_gid
    return (-1 if uid is None else uid), (-1 if gid is None else gid)


def _change(what, action, *args):
    """Call action(*args); an OSError (or a number the system cannot take)
    becomes ExtractError naming the attribute that stayed unchanged."""
    try:
        action(*args)
    except (OSError, OverflowError) as exc:
        raise ExtractError("could not set %s" % what) from exc


def _printable(text):
    """text with whatever sys.stdout cannot encode written as backslash
    escapes, so that listing an archive never fails on a name."""
    codec = getattr(sys.stdout, "encoding", None)
    if not codec:
        return text
    return text.encode(codec, "backslashreplace").decode(codec)


class TarFile:
    """A tar archive open for reading, writing or appending."""

    # Defaults a subclass may change; the constructor's arguments win.
    # What is written, and how names are encoded:
    format = DEFAULT_FORMAT
    encoding = ENCODING
    errors = None              # None: the constructor's surrogateescape
    # What is read, and what is reported:
    dereference = False
    ignore_zeros = False
    debug = 0
    errorlevel = 1
    # The classes used for members and member files, and the default
    # extraction filter (None: the module's data_filter):
    tarinfo = TarInfo
    fileobject = ExFileObject
    extraction_filter = None

    # Compression suffix of a mode string -> name of the opener classmethod.
    # "tar" stands for no compression.  Subclasses may add kinds here; see
    # _open_any() for the order "r:*" tries them in.
    OPEN_METH = {"tar": "taropen", "gz": "gzopen", "bz2": "bz2open",
                 "xz": "xzopen"}

    def __init__(self, name=None, mode="r", fileobj=None, format=None,
                 tarinfo=None, dereference=None, ignore_zeros=None,
                 encoding=None, errors="surrogateescape", pax_headers=None,
                 debug=None, errorlevel=None, copybufsize=None, stream=False):
        if mode not in ("r", "a", "w", "x"):
            raise ValueError("mode must be 'r', 'a', 'w' or 'x'")
        # Closers of what this archive owns, run last to first by close().
        self._release = []
        if isinstance(fileobj, _Handover):
            # An opener built this file object for the archive alone.
            fileobj = fileobj.inner
            self._release.append(fileobj.close)
        if fileobj is None:
            disk_mode, mode = _disk_mode(mode, name)
            fileobj = builtins.open(name, disk_mode)
            self._release.append(fileobj.close)
        elif name is None:
            name = _path_of(fileobj)
        self.mode = mode
        self.name = os.path.abspath(name) if name else None
        self.fileobj = fileobj

        given = {"format": format, "tarinfo": tarinfo,
                 "dereference": dereference, "ignore_zeros": ignore_zeros,
                 "encoding": encoding, "errors": errors, "debug": debug,
                 "errorlevel": errorlevel}
        for attr in given:
            if given[attr] is not None:
                setattr(self, attr, given[attr])
        # Only the pax format has global records to write; an archive
        # being read collects its own global headers here.
        wants_globals = pax_headers is not None and self.format == PAX_FORMAT
        self.pax_headers = pax_headers if wants_globals else {}

        self._bufsize = copybufsize or _COPY_PIECE
        self._stream = stream
        self.closed = False
        self.members = []
        # Every member this archive lists carries (serial, place): this
        # archive's serial and its index in members.  Copies made with
        # TarInfo.replace() keep the pair, so a filtered copy is still
        # known as the member it came from.
        self._serial = next(_archive_serials)
        # True once no further member can be read: the end of the data was
        # met, or the archive was opened for writing.
        self._exhausted = mode != "r" and mode != "a"
        self._inode_names = {}
        # Member lookup by normalised name; see _name_index().
        self._by_name = {}
        self._indexed = 0
        self._origin = self.offset = fileobj.tell()
        try:
            if mode == "r":
                self._probe()
            elif mode == "a":
                self._load_for_append()
            if mode != "r" and self.pax_headers:
                self._write_block(self.tarinfo.create_pax_global_header(
                    dict(self.pax_headers)))
        except BaseException:
            self.closed = True
            self._let_go()
            raise

    def _probe(self):
        """Read the first member so that data which is not an archive is
        refused at once, then step back to it: next() reads it again.  An
        archive without members is left at its end."""
        first = self._read_member()
        if first is None:
            self._exhausted = True
        else:
            self.offset = first.offset
        self.fileobj.seek(self.offset)

    def _load_for_append(self):
        """Keep the members already stored; new ones overwrite the end
        marker, so the file is left positioned where it starts."""
        def header_at_offset():
            self.fileobj.seek(self.offset)
            return self._read_member(appending=True)
        # iter() with a sentinel stops at the None that ends the members.
        for stored in iter(header_at_offset, None):
            self._enlist(stored)
        self.fileobj.seek(self.offset)
        self._exhausted = True

    def _write_block(self, data):
        self.fileobj.write(data)
        self.offset += len(data)

    def _let_go(self):
        while self._release:
            self._release.pop()()

    # -- state checks, messages, closing ------------------------------------

    # What an archive opened with each action letter may do: "scan" its
    # member headers, "unpack" member data, "pack" new members.
    _ABILITIES = {"r": frozenset({"scan", "unpack"}),
                  "a": frozenset({"scan", "pack"}),
                  "w": frozenset({"pack"}),
                  "x": frozenset({"pack"})}

    def _live(self):
        if self.closed:
            raise OSError("TarFile is closed")

    def _allowed(self, ability):
        """Fail unless the archive is open and its mode permits ability."""
        self._live()
        if ability not in self._ABILITIES[self.mode]:
            raise OSError("bad operation for mode %r" % self.mode)

    def _debug_line(self, level, message):
        """Write message to sys.stderr when debug is level or more; see
        _PROBLEMS, _PROGRESS and _DETAILS for what each level shows."""
        if self.debug >= level:
            print(message, file=sys.stderr)

    def _shut(self, finished):
        """Mark the archive closed and close the file objects it opened
        itself.  With finished, an archive being written first gets its
        end marker and is padded to a whole record."""
        if self.closed:
            return
        self.closed = True
        try:
            if finished and "pack" in self._ABILITIES[self.mode]:
                self._write_block(_ZERO * (2 * BLOCKSIZE))
                tail = self.offset % RECORDSIZE
                if tail:
                    self.fileobj.write(_ZERO * (RECORDSIZE - tail))
        finally:
            self._let_go()

    def close(self):
        """Finish the archive (when writing) and close it.  A file object
        handed in by the caller is left open."""
        self._shut(finished=True)

    def __enter__(self):
        self._live()
        return self

    def __exit__(self, exc_type, exc, tb):
        # A block left by an exception does not finish an archive being
        # written (the documented behaviour): no end marker is added to
        # what may be a partly written member.
        self._shut(finished=exc_type is None)

    # -- walking the members ------------------------------------------------

    def next(self):
        """The next member of an archive being read, or None at its end."""
        self._allowed("scan")
        if self._exhausted:
            return None
        self.fileobj.seek(self.offset)
        member = self._read_member()
        if member is None:
            self._exhausted = True
        elif not self._stream:
            self._enlist(member)
        return member

    # When no member starts at self.offset, what stood there (see
    # _first_block_state) decides, from the tar format.  The format ends
    # an archive with zero blocks, but many writers simply stop after the
    # last member's data, so both end the member list.  ignore_zeros
    # steps over zero blocks (archives stored one after another) and
    # damaged ones, as documented, to recover what follows.
    #   nothing  the archive ends, unless the member before it ran past
    #            the end of the data ("unexpected end of data") or there
    #            was no data at all ("empty file")
    #   part     the data was cut inside a header: ReadError
    #   marker   the archive ends
    #   damage   ReadError
    # Appending takes no data at all as an empty archive, and ignores
    # ignore_zeros: new members are written over the first end marker.

    def _read_member(self, appending=False):
        """Decode the member whose headers start at self.offset (fileobj
        is there already); None where the archive ends."""
        while True:
            try:
                return self.tarinfo.fromtarfile(self)
            except HeaderError as exc:
                failure = exc
            found = _first_block_state(failure)
            stepping = self.ignore_zeros and not appending
            if found == "nothing":
                if self.offset == self._origin and not appending:
                    raise ReadError("empty file")
                if not self._reaches(self.offset):
                    raise ReadError("unexpected end of data")
                return None
            if found == "marker" and not stepping:
                return None
            if found == "part" or (found == "damage" and not stepping):
                raise ReadError(str(failure))
            if found == "marker":
                self._debug_line(_DETAILS, "skipped a zero block at offset %d"
                                 % self.offset)
            else:
                self._debug_line(_PROBLEMS, "skipped a damaged header at "
                                 "offset %d: %s" % (self.offset, failure))
            # Go on after the blocks just read: the failing one and any
            # header in front of it.  A stream cannot go back.  Seeking
            # only when the data is not there already keeps a stream able
            # to return to the first member after _probe() read it.
            self.offset = max(self.fileobj.tell(), self.offset + BLOCKSIZE)
            if self.fileobj.tell() != self.offset:
                self.fileobj.seek(self.offset)

    def _reaches(self, position):
        """Whether the data goes on up to position: nothing came back
        from there, so either the archive simply stops at that point or
        the member before it was cut short."""
        if isinstance(self.fileobj, _Pipe):
            # A stream cannot step back: the count of bytes it has handed
            # out so far is all the data it had.
            return self.fileobj.tell() >= position
        try:
            size = self.fileobj.seek(0, os.SEEK_END)
        except (OSError, ValueError):
            # Its end cannot be found: take the archive as complete.
            return True
        if size is None:
            size = self.fileobj.tell()
        return size >= position

    def __iter__(self):
        # Members already read come from the cache; the rest are read as
        # the loop reaches them.  Without a cache (stream=True) each one
        # is handed out as it is read.
        seen = 0
        while True:
            while seen < len(self.members):
                seen += 1
                yield self.members[seen - 1]
            if self._exhausted:
                return
            member = self.next()
            if member is None:
                return
            if self._stream:
                yield member

    def getmembers(self):
        """Every member, in archive order."""
        self._live()
        while not self._exhausted:
            self.next()
        return self.members

    def getnames(self):
        """The names of every member, in archive order."""
        return [member.name for member in self.getmembers()]

    def getmember(self, name):
        """The member called name; its last copy if there are several."""
        found = self._find(name.rstrip("/"), exact=True)
        if found is None:
            raise KeyError("filename %r not found" % name)
        return found

    def _name_index(self, rebuild):
        """normalised name -> [(position in members, member), ...], kept
        up to date as members are read."""
        if rebuild or self._indexed > len(self.members):
            self._by_name = {}
            self._indexed = 0
        for position in range(self._indexed, len(self.members)):
            member = self.members[position]
            key = os.path.normpath(member.name)
            self._by_name.setdefault(key, []).append((position, member))
        self._indexed = len(self.members)
        return self._by_name

    def _find(self, name, exact, limit=None):
        """The last member whose name is name (or, unless exact, the same
        path once normalised); with limit, only members at positions
        below it count.  A miss, or an entry that no longer matches the
        members list (a caller may rename or replace members), rebuilds
        the index once."""
        self.getmembers()
        key = os.path.normpath(name)
        for rebuild in (False, True):
            stale = False
            for position, member in reversed(
                    self._name_index(rebuild).get(key, ())):
                if (position >= len(self.members)
                        or self.members[position] is not member
                        or os.path.normpath(member.name) != key):
                    stale = True
                    break
                if limit is not None and position >= limit:
                    continue
                if not exact or member.name == name:
                    return member
            if not stale and rebuild:
                break
        return None

    def _link_target(self, link):
        """The member whose content link (a hard or symbolic link member)
        stands for.  The tar format gives a hard link's target as the
        name of a member stored before the link; a symbolic link holds a
        path taken from its own directory, as on disk, which may name any
        member.  A link to another link is followed on.  KeyError when a
        name is not in the archive, or the links come round to one met
        before."""
        met = set()
        current = link
        while current.islnk() or current.issym():
            if current.issym():
                wanted = os.path.normpath(os.path.join(
                    os.path.dirname(current.name), current.linkname))
                found = self._find(wanted, exact=False)
                missing = "no member of the archive"
            else:
                wanted = current.linkname
                found = self._find(wanted, exact=False,
                                   limit=self._position_of(current))
                missing = "no member stored before it"
            if found is None:
                raise KeyError("%r links to %r, %s"
                               % (current.name, wanted, missing))
            if id(found) in met:
                raise KeyError("%r: its links go round in a loop"
                               % (link.name,))
            met.add(id(found))
            current = found
        return current

    def _enlist(self, member):
        member._tar_place = (self._serial, len(self.members))
        self.members.append(member)

    def _position_of(self, member):
        """Index in members of the member this one is (or was copied
        from); None for a member this archive never listed."""
        serial, place = getattr(member, "_tar_place", (None, None))
        return place if serial == self._serial else None

    def list(self, verbose=True, *, members=None):
        """Print a table of contents to sys.stdout: names only, or with
        verbose a line in the style of "ls -l" for each member."""
        self._live()
        for member in (self if members is None else members):
            fields = self._details(member) if verbose else []
            fields.append(member.name + ("/" if member.isdir() else ""))
            if verbose and member.issym():
                fields.append("-> " + member.linkname)
            if verbose and member.islnk():
                fields.append("link to " + member.linkname)
            # Every field is followed by one space, the last one too.
            print(_printable("".join(field + " " for field in fields)))

    @staticmethod
    def _details(member):
        """The "ls -l" style fields in front of a member's name."""
        if member.mode is None:
            mode = "?" * 10
        else:
            kind = _IFMT_OF_TYPE.get(member.type, stat.S_IFREG)
            mode = stat.filemode(kind | (member.mode & 0o7777))
        owner = "%s/%s" % (member.uname or member.uid,
                           member.gname or member.gid)
        if member.ischr() or member.isblk():
            size = "%d,%d" % (member.devmajor, member.devminor)
        else:
            size = "%d" % member.size
        if member.mtime is None:
            when = "????-??-?? ??:??:??"
        else:
            when = "%d-%02d-%02d %02d:%02d:%02d" % time.localtime(
                member.mtime)[:6]
        return [mode, owner, size.rjust(10), when]

    # -- adding members -----------------------------------------------------

    def gettarinfo(self, name=None, arcname=None, fileobj=None):
        """A TarInfo describing the file name (or the open file fileobj),
        stored as arcname; None for a kind of file tar cannot hold."""
        self._allowed("pack")
        if fileobj is not None:
            name = fileobj.name
            st = os.fstat(fileobj.fileno())
        elif self.dereference:
            st = os.stat(name)
        else:
            st = os.lstat(name)
        kind = _TYPE_OF_IFMT.get(stat.S_IFMT(st.st_mode))
        if kind is None:
            return None
        stored_as = _archive_path(name if arcname is None else arcname)
        linkname = ""
        if kind == SYMTYPE:
            linkname = os.readlink(name)
        elif kind == REGTYPE:
            linkname = self._earlier_name(st, stored_as)
            if linkname:
                kind = LNKTYPE

        info = self.tarinfo()
        info.name = stored_as
        info.type = kind
        info.linkname = linkname
        info.mode = st.st_mode
        info.mtime = st.st_mtime
        info.size = st.st_size if kind == REGTYPE else 0
        info.uid, info.gid = st.st_uid, st.st_gid
        user = _account("pwd", "getpwuid", st.st_uid)
        group = _account("grp", "getgrgid", st.st_gid)
        info.uname = user.pw_name if user else ""
        info.gname = group.gr_name if group else ""
        split_device = getattr(os, "major", None)
        if kind in (CHRTYPE, BLKTYPE) and split_device is not None:
            info.devmajor = split_device(st.st_rdev)
            info.devminor = os.minor(st.st_rdev)
        return info

    def _earlier_name(self, st, stored_as):
        """The name a regular file with several links was first stored
        under by this archive, so this copy becomes a hard link to it; ""
        when there is none (or dereference is set), after noting the file
        under stored_as."""
        inode = (st.st_dev, st.st_ino)
        first = self._inode_names.get(inode)
        if (first is not None and first != stored_as
                and st.st_nlink > 1 and not self.dereference):
            return first
        self._inode_names[inode] = stored_as
        return ""

    def add(self, name, arcname=None, recursive=True, *, filter=None):
        """Store the file name as arcname; a directory with its contents,
        in sorted order, unless recursive is false.  filter may change
        each TarInfo, or return None to leave the file (and everything
        inside a directory) out."""
        self._allowed("pack")
        own = self._own_file_id()
        # One listing for each directory being walked, the innermost
        # last; a directory's listing is taken once its header is written.
        listings = [iter([(name, name if arcname is None else arcname)])]
        while listings:
            step = next(listings[-1], None)
            if step is None:
                listings.pop()
                continue
            path, stored_as = step
            info = self._admitted(path, stored_as, filter, own)
            if info is None:
                continue
            self._debug_line(_PROGRESS, info.name)
            if info.isreg():
                with builtins.open(path, "rb") as data:
                    self.addfile(info, data)
            else:
                self.addfile(info)
            if recursive and info.isdir():
                listings.append(iter([(os.path.join(path, entry),
                                       os.path.join(stored_as, entry))
                                      for entry in sorted(os.listdir(path))]))

    def _admitted(self, path, stored_as, filter, own):
        """The TarInfo add() stores for path, or None when the file stays
        out: it is the archive being written (own, see _own_file_id), tar
        cannot hold its kind, or filter refuses it."""
        if own is not None:
            st = os.stat(path) if self.dereference else os.lstat(path)
            if (st.st_dev, st.st_ino) == own:
                self._debug_line(_DETAILS, "%s: not added, it is the "
                                 "archive itself" % path)
                return None
        info = self.gettarinfo(path, stored_as)
        if info is None:
            self._debug_line(_PROBLEMS, "%s: not added, a tar archive "
                             "cannot hold this kind of file" % path)
            return None
        if filter is not None:
            info = filter(info)
            if info is None:
                self._debug_line(_DETAILS, "%s: not added, the filter left "
                                 "it out" % path)
        return info

    def _own_file_id(self):
        """(device, inode) of the file the archive is written to, which
        add() must not read while it grows; None when there is no such
        file on disk."""
        try:
            st = os.fstat(self.fileobj.fileno())
        except (AttributeError, OSError, ValueError):
            if self.name is None:
                return None
            try:
                st = os.stat(self.name)
            except OSError:
                return None
        return (st.st_dev, st.st_ino)

    def addfile(self, tarinfo, fileobj=None):
        """Write the header of tarinfo, then tarinfo.size bytes read from
        fileobj."""
        self._allowed("pack")
        size = tarinfo.size
        if fileobj is None and tarinfo.isreg() and size != 0:
            raise ValueError("fileobj not provided for non zero-size "
                             "regular file")
        # The archive keeps its own copy, so later changes by the caller
        # do not alter what getmembers() reports.
        kept = tarinfo.replace(deep=False)
        self._write_block(kept.tobuf(self.format, self.encoding, self.errors))
        if fileobj is not None:
            if _pour(fileobj, self.fileobj, size, self._bufsize) < size:
                raise OSError("unexpected end of data")
            self._write_block(_ZERO * (_padded(size) - size))
            self.offset += size
        self._enlist(kept)

    # -- extraction ---------------------------------------------------------

    def extractfile(self, member):
        """A binary file object reading the data of member (a name or a
        TarInfo); links give their target's data.  None for directories
        and devices."""
        self._allowed("unpack")
        info = self.getmember(member) if isinstance(member, str) else member
        role = _role_of(info)
        if role in ("file", "sparse", "other"):
            return self.fileobject(self, info)
        if role in ("hardlink", "symlink"):
            if isinstance(self.fileobj, _Pipe):
                raise StreamError("cannot extract (sym)link as file object")
            return self.extractfile(self._link_target(info))
        return None

    def extract(self, member, path="", set_attrs=True, *,
                numeric_owner=False, filter=None):
        """Extract one member (a name or a TarInfo) under the directory
        path.  set_attrs=False leaves owner, mode and time as created."""
        job = _Extraction(self, path, self._choose_filter(filter),
                          numeric_owner)
        job.run(member, set_attrs)

    def extractall(self, path=".", members=None, *, numeric_owner=False,
                   filter=None):
        """Extract members (all of them by default) under the directory
        path.  Directories get their owner, time and mode last, once
        nothing more is written into them."""
        job = _Extraction(self, path, self._choose_filter(filter),
                          numeric_owner, hold_dirs=True)
        for item in (self if members is None else members):
            job.run(item, True)
        job.settle_directories()

    def _choose_filter(self, filter):
        """The filter callable for an extraction: the argument (a callable
        or a filter name), else the extraction_filter attribute, else
        data_filter."""
        if filter is not None:
            if callable(filter):
                return filter
            if isinstance(filter, str) and filter in _FILTERS_BY_NAME:
                return _FILTERS_BY_NAME[filter]
            raise ValueError("filter %r not found" % (filter,))
        fallback = self.extraction_filter
        if isinstance(fallback, str):
            raise TypeError("extraction_filter must be a callable, "
                            "not a filter name")
        return data_filter if fallback is None else fallback

    def _stamp(self, member, target, numeric_owner):
        """Restore owner, modification time and mode (the last two do not
        apply to symbolic links)."""
        if _is_superuser():
            uid, gid = _owner_ids(member, numeric_owner)
            change_owner = os.chown
            if member.issym():
                change_owner = getattr(os, "lchown", os.chown)
            _change("owner", change_owner, target, uid, gid)
        if member.issym():
            return
        if member.mtime is not None and hasattr(os, "utime"):
            _change("modification time", os.utime, target,
                    (member.mtime, member.mtime))
        if member.mode is not None:
            _change("mode", os.chmod, target, member.mode)

    def _put_file(self, member, target):
        # Stored data is one run from the start of the file, or for a
        # sparse member several runs lying back to back in the archive;
        # what no run covers stays a hole.
        if member.sparse is None:
            runs = [(0, member.size)]
        else:
            runs = member.sparse
        self.fileobj.seek(member.offset_data)
        with builtins.open(target, "wb") as out:
            for at, length in runs:
                out.seek(at)
                if _pour(self.fileobj, out, length, self._bufsize) < length:
                    raise ReadError("unexpected end of data")
            out.truncate(member.size)

    # -- opening ------------------------------------------------------------

    @classmethod
    def open(cls, name=None, mode="r", fileobj=None, bufsize=RECORDSIZE,
             **kwargs):
        """Open a tar archive.  mode is "r" or "r:*" (any compression),
        ACTION ":" COMPRESSION for a seekable file, ACTION "|" COMPRESSION
        for a forward-only stream, or just "a", "w" or "x".  ACTION is one
        of r, a, w, x; COMPRESSION one of gz, bz2, xz, or empty for none."""
        if not name and not fileobj:
            raise ValueError("nothing to open")
        if mode in ("r", "r:*"):
            return cls._open_any(name, fileobj, kwargs)
        if "|" in mode:
            action, _, codec = mode.partition("|")
            return cls._open_stream(name, action or "r", codec or "tar",
                                    fileobj, bufsize, kwargs)
        if ":" not in mode and mode not in ("a", "w", "x"):
            raise ValueError("undiscernible mode")
        # "a", "w" and "x" alone are the same as with an empty codec.
        action, _, codec = mode.partition(":")
        action = action or "r"
        if action not in ("r", "a", "w", "x"):
            raise ValueError("mode must be 'r', 'a', 'w' or 'x'")
        method = cls.OPEN_METH.get(codec or "tar")
        if method is None:
            raise CompressionError("unknown compression type %r" % codec)
        return getattr(cls, method)(name, action, fileobj, **kwargs)

    @classmethod
    def _open_any(cls, name, fileobj, kwargs):
        """Read an archive whose compression the mode leaves open.  Each
        compressed format begins with its own magic number, so only the
        kinds whose number starts the data are tried, then plain tar;
        kinds a subclass added to OPEN_METH, whose start is not known
        here, come last.  When nothing works, ReadError names each
        attempt and why it failed."""
        head = _leading_bytes(name, fileobj)
        marked, unmarked = [], []
        for kind in cls.OPEN_METH:
            if kind in _CODECS:
                if head.startswith(_CODECS[kind].magic):
                    marked.append(kind)
            elif kind != "tar":
                unmarked.append(kind)
        where = None if fileobj is None else fileobj.tell()
        failures = []
        for kind in marked + ["tar"] + unmarked:
            opener = getattr(cls, cls.OPEN_METH.get(kind, "taropen"))
            try:
                return opener(name, "r", fileobj, **kwargs)
            except (ReadError, CompressionError) as exc:
                label = "uncompressed" if kind == "tar" else kind
                failures.append("%s (%s: %s)"
                                % (label, type(exc).__name__, exc))
            if where is not None:
                fileobj.seek(where)
        raise ReadError("cannot read the data as a tar archive: "
                        + ", ".join(failures))

    @classmethod
    def _open_stream(cls, name, action, codec, fileobj, bufsize, kwargs):
        if action not in ("r", "w"):
            raise ValueError("mode must be 'r' or 'w'")
        known = ["tar", *_CODECS] + (["*"] if action == "r" else [])
        if codec not in known:
            raise CompressionError("unknown compression type %r" % codec)
        # Only the compressor settings this kind understands are taken.
        wanted = {"gz": "compresslevel", "bz2": "compresslevel",
                  "xz": "preset"}.get(codec)
        tuning = {}
        for setting in ("compresslevel", "preset"):
            if setting in kwargs:
                value = kwargs.pop(setting)
                if setting == wanted:
                    tuning[setting] = value
        pipe = _Pipe(fileobj, action, name=name, kind=codec,
                     bufsize=bufsize, tuning=tuning)
        return cls(name, action, _Handover(pipe), **kwargs)

    @classmethod
    def taropen(cls, name, mode="r", fileobj=None, **kwargs):
        """Open an archive without compression."""
        if mode not in ("r", "a", "w", "x"):
            raise ValueError("mode must be 'r', 'a', 'w' or 'x'")
        return cls(name, mode, fileobj, **kwargs)

    @classmethod
    def _open_compressed(cls, codec, name, mode, build, kwargs):
        """Open an archive through the compressed file object build()
        makes.  When reading, the codec's own complaints (bad_data in
        _CODECS) mean the bytes are not of this kind and become
        ReadError; a file that cannot be opened by name stays OSError."""
        if mode not in ("r", "w", "x"):
            raise ValueError("mode must be 'r', 'w' or 'x'")
        codec_spec = _CODECS[codec]
        module = _codec_module(codec)
        inner = build(module)
        try:
            return cls.taropen(name, mode, _Handover(inner), **kwargs)
        except BaseException as exc:
            inner.close()
            if mode == "r" and isinstance(exc, codec_spec.bad_data(module)):
                raise ReadError(codec_spec.complaint) from exc
            raise

    @classmethod
    def gzopen(cls, name, mode="r", fileobj=None, compresslevel=9, **kwargs):
        """Open a gzip-compressed archive."""
        def build(zlib):
            import gzip
            return gzip.GzipFile(name, mode + "b", compresslevel, fileobj)
        return cls._open_compressed("gz", name, mode, build, kwargs)

    @classmethod
    def bz2open(cls, name, mode="r", fileobj=None, compresslevel=9, **kwargs):
        """Open a bzip2-compressed archive."""
        def build(bz2):
            return bz2.BZ2File(fileobj or name, mode,
                               compresslevel=compresslevel)
        return cls._open_compressed("bz2", name, mode, build,
                                    kwargs)

    @classmethod
    def xzopen(cls, name, mode="r", fileobj=None, preset=None, **kwargs):
        """Open an xz-compressed archive."""
        def build(lzma):
            return lzma.LZMAFile(fileobj or name, mode, preset=preset)
        return cls._open_compressed("xz", name, mode, build, kwargs)


# How far an error stops an extraction follows TarFile.errorlevel as it
# is documented.  Fatal errors are the system's (OSError) and a filter's
# refusals (FilterError); ExtractError is the non-fatal kind, which a
# custom filter may raise as well.  Level 0 goes on after both, level 1
# (the default) stops at fatal errors, level 2 at non-fatal ones too.
# Any other exception, from a wrong argument or damaged data, always
# stops it.  An error extraction goes on after shows at debug level 1.
_FATAL_ERRORS = (OSError, FilterError)


class _Extraction:
    """One call of extract() or extractall(): the archive, the destination
    directory, the filter every member passes through and, when
    hold_dirs is set, the directories made so far, whose owner, time and
    mode wait until nothing more is written into them."""

    def __init__(self, archive, dest, vet, numeric_owner, hold_dirs=False):
        self.archive = archive
        self.dest = dest
        self.vet = vet
        self.numeric_owner = numeric_owner
        # (path as made, the real path it had then, the member) for each
        # directory made while hold_dirs is set.
        self.held = [] if hold_dirs else None

    def run(self, item, set_attrs):
        """Extract item (a name or a TarInfo): filter it, then create it
        below the destination, as one step whose failure goes through
        guarded()."""
        stored = item
        if isinstance(item, str):
            stored = self.archive.getmember(item)
        self.archive._allowed("unpack")
        self.guarded(stored, self.filter_and_place, stored, set_attrs)

    def tolerates(self, exc):
        """Whether extraction goes on after exc (see _FATAL_ERRORS)."""
        level = self.archive.errorlevel
        if isinstance(exc, ExtractError):
            return level < 2
        if isinstance(exc, _FATAL_ERRORS):
            return level < 1
        return False

    def guarded(self, member, step, *args):
        """Call step(*args), a step in extracting member.  An error the
        errorlevel tolerates is only reported, with the member's name."""
        try:
            step(*args)
        except Exception as exc:
            if not self.tolerates(exc):
                raise
            what = type(exc).__name__
            if str(exc):
                what += ": " + str(exc)
            self.archive._debug_line(_PROBLEMS, "%s: %s"
                                     % (member.name, what))

    def filter_and_place(self, stored, set_attrs):
        member = self.vet(stored, self.dest)
        if member is None:
            self.archive._debug_line(_DETAILS, "%s: not extracted, the "
                                     "filter left it out" % stored.name)
        else:
            self.place(member, self.target_of(member), set_attrs)

    def target_of(self, member):
        """Where member lands: its name below the destination, with this
        system's separator and no trailing slash."""
        pieces = member.name.split("/")
        while len(pieces) > 1 and not pieces[-1]:
            pieces.pop()
        return os.path.join(self.dest, os.sep.join(pieces))

    def place(self, member, target, set_attrs):
        """Create what member stands for at target, making missing parent
        directories first."""
        folder = os.path.dirname(target)
        if folder and not os.path.exists(folder):
            os.makedirs(folder)
        role = _role_of(member)
        archive = self.archive
        # The progress line reads as in list(): links show their target.
        if role == "symlink":
            archive._debug_line(_PROGRESS, "%s -> %s"
                                % (member.name, member.linkname))
        elif role == "hardlink":
            archive._debug_line(_PROGRESS, "%s link to %s"
                                % (member.name, member.linkname))
        elif role == "other":
            # POSIX has readers take a type flag they do not know for a
            # regular file; the line says which flag it was.
            archive._debug_line(_PROGRESS, "%s (type flag %r, written as "
                                "a plain file)" % (member.name, member.type))
        else:
            archive._debug_line(_PROGRESS, member.name)
        if role in ("hardlink", "symlink"):
            self.put_link(member, target, set_attrs)
            return
        if role == "dir":
            _make_dir(member, target)
            if self.held is not None:
                self.held.append((target, os.path.realpath(target), member))
                return
        elif role in ("fifo", "chardev", "blockdev"):
            _make_node(member, target)
        else:
            archive._put_file(member, target)
        if set_attrs:
            archive._stamp(member, target, self.numeric_owner)

    def put_link(self, member, target, set_attrs):
        """Make member's link at target.  Where it cannot be made (the
        system refuses, or a hard link's source is not on disk because
        it was not extracted), the member the link stands for is copied
        there instead, through the filter like any member.  When the
        archive lacks that member, whichever way the link failed, the
        link is not extracted: a non-fatal ExtractError.  When the filter
        refuses it, LinkFallbackError."""
        symbolic = member.issym()
        if symbolic:
            source = member.linkname
        else:
            source = os.path.join(self.dest, member.linkname)
        if symbolic or os.path.exists(source):
            if _linked(symbolic, source, target):
                if set_attrs:
                    self.archive._stamp(member, target, self.numeric_owner)
                return
        try:
            origin = self.archive._link_target(member)
        except KeyError as exc:
            raise ExtractError("cannot make the link or copy its target: %s"
                               % exc.args[0]) from None
        try:
            stand_in = self.vet(origin, self.dest)
        except FilterError as refusal:
            # The refusal stays on as the new error's context.
            raise LinkFallbackError(member, origin.name) from refusal
        if stand_in is not None:
            self.place(stand_in, target, set_attrs)

    def settle_directories(self):
        """Give the held directories their owner, time and mode, longest
        real path first: each directory's is longer than its parent's, so
        a parent's time is set after everything inside it is done.  A
        path that no longer leads to the directory made there (a later
        member put a file or a link in its place or on the way to it), or
        that the system can no longer follow, is left alone."""
        self.held.sort(key=lambda entry: len(entry[1]), reverse=True)
        for target, resolved, member in self.held:
            try:
                now = _followed(target)
            except OSError:
                continue
            if now != resolved or not os.path.isdir(target):
                continue
            self.guarded(member, self.archive._stamp, member, target,
                         self.numeric_owner)


def _linked(symbolic, source, target):
    """Whether the system made a link (symbolic or hard) at target to
    source.  A non-directory already at target is removed first; a
    directory there makes the attempt fail."""
    make = getattr(os, "symlink" if symbolic else "link", None)
    if make is None:
        return False
    try:
        try:
            os.unlink(target)
        except FileNotFoundError:
            pass
        make(source, target)
    except (OSError, NotImplementedError):
        return False
    return True


def _make_dir(member, target):
    """Create member's directory, unless one is there already.  Its mode
    is applied afterwards (extractall() waits until everything inside is
    written), so it starts with the member's permission bits plus
    full access for its owner: nobody else can do more in it meanwhile
    than the final mode lets them.  Without a mode the umask decides."""
    if os.path.isdir(target):
        return
    if member.mode is None:
        os.mkdir(target)
    else:
        os.mkdir(target, (member.mode & 0o777) | stat.S_IRWXU)


def _make_node(member, target):
    """A named pipe or device file."""
    kind = _IFMT_OF_TYPE[member.type]
    mknod = getattr(os, "mknod", None)
    if kind == stat.S_IFIFO and hasattr(os, "mkfifo"):
        os.mkfifo(target)
        return
    if mknod is None:
        raise ExtractError("cannot create a named pipe on this system"
                           if kind == stat.S_IFIFO else
                           "special devices not supported by system")
    device = 0
    if kind == stat.S_IFIFO:
        perm = 0o666
    else:
        if not hasattr(os, "makedev"):
            raise ExtractError("special devices not supported by system")
        device = os.makedev(member.devmajor, member.devminor)
        perm = 0o600 if member.mode is None else member.mode
    mknod(target, kind | perm, device)


open = TarFile.open


def is_tarfile(name):
    """Whether name (a path, or a file object) holds an archive this
    module can read.  A file object's position is left as it was."""
    try:
        if hasattr(name, "read"):
            mark = name.tell()
            try:
                archive = open(fileobj=name)
            finally:
                name.seek(mark)
        else:
            archive = open(name)
    except TarError:
        return False
    archive.close()
    return True
