"""Reading and writing gzip files (RFC 1952).

GzipFile is a binary file object over a gzip stream; open() also gives a
text wrapper; compress() and decompress() work on whole byte strings.
A stream may hold several members one after the other, with zero bytes
between them; reading returns their data joined.
"""

import builtins
import errno
import io
import os
import warnings
import zlib

import _compression
import _gzipcore

__all__ = ["BadGzipFile", "GzipFile", "open", "compress", "decompress"]

class _Bit:
    # The meaning of the bits of a member header's flag byte; the optional
    # fields they announce follow the fixed ten bytes in this order: extra
    # data, name, comment, header checksum.
    EXTRA = 0x04
    NAME = 0x08
    COMMENT = 0x10
    HEADER_CRC = 0x02


# How much compressed input is read from the underlying file at a time, and
# the size of the buffer over the decompressed data.
_CHUNK = 128 * 1024

# A count larger than any stream: "to the end".
_ALL = float("inf")

# The piece of compressed input a whole-member read takes at a time.
_WHOLE_PIECE = 1024 * 1024

_MAGIC = b"\037\213"
_DEFLATE = 8
_OS_UNKNOWN = 255
_TRUNCATED = "Compressed file ended before the end-of-stream marker was reached"


def _extra_flags(level):
    # The XFL header byte: 2 for the slowest level, 4 for the fastest.
    if level == 9:
        return 2
    if level == 1:
        return 4
    return 0


def _member_header(level, mtime, fname=b""):
    flags = _Bit.NAME if fname else 0
    head = bytearray(_MAGIC)
    head.append(_DEFLATE)
    head.append(flags)
    head += (int(mtime) & 0xFFFFFFFF).to_bytes(4, "little")
    head.append(_extra_flags(level))
    head.append(_OS_UNKNOWN)
    if fname:
        head += fname + b"\0"
    return bytes(head)


def _member_trailer(crc, size):
    return (crc & 0xFFFFFFFF).to_bytes(4, "little") + (size & 0xFFFFFFFF).to_bytes(4, "little")


def _current_time():
    import time
    return int(time.time())


class BadGzipFile(OSError):
    """Raised for a stream that is not valid gzip data."""


def _header_end(buf, at):
    # Reads the member header that starts at buf[at]: (offset just past it,
    # its time stamp), or None when buf ends inside the header.
    if len(buf) - at >= 2 and buf[at:at + 2] != _MAGIC:
        raise BadGzipFile("Not a gzipped file (%r)" % buf[at:at + 2])
    if len(buf) - at < 10:
        return None
    if buf[at + 2] != _DEFLATE:
        raise BadGzipFile("Unknown compression method")
    flags = buf[at + 3]
    stamp = int.from_bytes(buf[at + 4:at + 8], "little")
    at += 10
    if flags & _Bit.EXTRA:
        if len(buf) - at < 2:
            return None
        at += 2 + int.from_bytes(buf[at:at + 2], "little")
    for bit in (_Bit.NAME, _Bit.COMMENT):
        if flags & bit:
            zero = buf.find(b"\0", at)
            if zero < 0:
                return None
            at = zero + 1
    if flags & _Bit.HEADER_CRC:
        at += 2
    if at > len(buf):
        return None
    return at, stamp


class _MemberReader(io.RawIOBase):
    # The decompressed bytes of every member of a gzip stream, as a raw
    # stream; seeking backwards starts again from the first member.

    def __init__(self, source, crc_values=True):
        self._source = source
        # GzipFile names both checksums in its CRC error; decompress() not.
        self._crc_values = crc_values
        try:
            self._origin = source.tell() if source.seekable() else None
        except (AttributeError, OSError, ValueError):
            self._origin = None
        self._restart()
        self.last_mtime = None

    def _restart(self):
        self._held = b""          # compressed input read but not yet used
        self._inflater = None     # None between members
        self._crc = 0
        self._length = 0
        self._position = 0
        self._finished = False

    def readable(self):
        return True

    def seekable(self):
        return self._origin is not None

    # -- compressed input --------------------------------------------

    def _fill(self, want):
        # Read until `want` bytes are held or the source is exhausted.
        while len(self._held) < want:
            chunk = self._source.read(max(want - len(self._held), _CHUNK))
            if not chunk:
                return False
            self._held += chunk
        return True

    # -- members -------------------------------------------------------

    def _begin_member(self):
        # Parses the next header; False at the clean end of the stream.
        while True:
            if not self._fill(1):
                return False
            stripped = self._held.lstrip(b"\0")
            if stripped:
                self._held = stripped
                break
            self._held = b""
        while True:
            found = _header_end(self._held, 0)
            if found is not None:
                break
            if not self._fill(len(self._held) + 1):
                raise EOFError(_TRUNCATED)
        end, self.last_mtime = found
        self._held = self._held[end:]
        self._inflater = zlib.decompressobj(-zlib.MAX_WBITS)
        self._crc = 0
        self._length = 0
        return True

    def _check_trailer(self, trailer, crc, length):
        stored_crc = int.from_bytes(trailer[:4], "little")
        if stored_crc != crc:
            if self._crc_values:
                raise BadGzipFile("CRC check failed %s != %s" % (hex(stored_crc), hex(crc)))
            raise BadGzipFile("CRC check failed")
        if int.from_bytes(trailer[4:8], "little") != (length & 0xFFFFFFFF):
            raise BadGzipFile("Incorrect length of data produced")

    def _end_member(self):
        if not self._fill(8):
            raise EOFError(_TRUNCATED)
        trailer = self._held[:8]
        self._held = self._held[8:]
        self._check_trailer(trailer, self._crc, self._length)
        self._inflater = None

    def read(self, size=-1):
        if size is None or size < 0:
            return self.readall()
        if size == 0 or self._finished:
            return b""
        while True:
            if self._inflater is None:
                if not self._begin_member():
                    self._finished = True
                    return b""
            inflater = self._inflater
            if not self._held:
                self._held = self._source.read(_CHUNK)
                if not self._held:
                    raise EOFError(_TRUNCATED)
            out = inflater.decompress(self._held, size)
            if inflater.eof:
                self._held = inflater.unused_data
            else:
                self._held = inflater.unconsumed_tail
            if out:
                self._crc = zlib.crc32(out, self._crc)
                self._length += len(out)
                self._position += len(out)
            if inflater.eof:
                self._end_member()
            if out:
                return out

    def readinto(self, buffer):
        # Any writable buffer is filled as plain bytes, whatever its item
        # format; the view is released before returning so that a bytearray
        # can be resized again at once.
        flat = memoryview(buffer).cast("B")
        try:
            data = self.read(flat.nbytes)
            flat[:len(data)] = data
        finally:
            flat.release()
        return len(data)

    def readall(self):
        # A member that read() has begun is finished through read(); every
        # member after it goes through _inflate_whole_member.
        parts = []
        while self._inflater is not None:
            parts.append(self.read(_CHUNK))
        if not self._finished:
            # The last trailer's length is a guess for the first member
            # only: later ones grow their block as they need.
            guess = self._last_length()
            while self._begin_member():
                self._inflater = None
                parts.append(self._inflate_whole_member(guess))
                guess = 0
            self._finished = True
        if len(parts) == 1:
            return parts[0]
        return b"".join(parts)

    def _inflate_whole_member(self, guess):
        # The body goes to a native inflater in pieces of the source read
        # into one reused buffer, and its output lands in one block: no
        # output piece is copied into a larger one, no input is kept
        # beyond the piece in hand, and freshly mapped memory (costly on
        # some machines) is touched only for the result.
        inflater = _gzipcore.Inflater(guess)
        piece = self._held
        self._held = b""
        buffer = None
        reader = getattr(self._source, "readinto", None)
        while True:
            used = inflater.feed(piece)
            if inflater.ended:
                self._held = bytes(piece[used:])
                break
            if buffer is None:
                buffer = bytearray(_WHOLE_PIECE)
                view = memoryview(buffer)
            if reader is None:
                piece = self._source.read(_WHOLE_PIECE)
            else:
                got = reader(buffer)
                piece = view[:got] if got else b""
            if not piece:
                raise EOFError(_TRUNCATED)
        out, crc = inflater.take()
        if not self._fill(8):
            raise EOFError(_TRUNCATED)
        self._check_trailer(self._held[:8], crc, len(out))
        self._held = self._held[8:]
        self._position += len(out)
        return out

    def _last_length(self):
        # The length field of the source's last trailer, the exact output
        # size of the usual one-member file (0 when it cannot be read).
        if self._origin is None:
            return 0
        source = self._source
        try:
            here = source.tell()
            try:
                end = source.seek(-4, io.SEEK_END) + 4
                field = source.read(4)
            finally:
                source.seek(here)
        except (OSError, ValueError, AttributeError):
            return 0
        if len(field) != 4:
            return 0
        # No body inflates to more than about 1032 times its size; a field
        # beyond that (or beyond 1 GiB) is damaged and only a wasted guess.
        return min(int.from_bytes(field, "little"), (end - here) * 1032, 1 << 30)

    # -- positioning -----------------------------------------------------

    def tell(self):
        return self._position

    def rewind(self):
        self._source.seek(self._origin)
        self._restart()

    def _discard(self, count):
        # Decompresses and drops `count` bytes (_ALL: whatever is left),
        # stopping early where the data ends.
        while count > 0:
            got = len(self.read(min(count, _CHUNK)))
            if not got:
                break
            count -= got

    def seek(self, offset, whence=io.SEEK_SET):
        # A target behind the current position costs a restart from the
        # first member; every other move decompresses forward from here.
        if whence not in (io.SEEK_SET, io.SEEK_CUR, io.SEEK_END):
            raise ValueError("unknown whence for a gzip stream: %r" % (whence,))
        if whence == io.SEEK_END:
            self._discard(_ALL)
        target = max(offset if whence == io.SEEK_SET else self._position + offset, 0)
        if target < self._position:
            self.rewind()
        self._discard(target - self._position)
        return self._position


def _binary_mode(mode):
    # A mode the caller gave, with "b" added when missing; text modes are
    # refused before any file is opened.
    if "t" in mode or "U" in mode:
        raise ValueError(f"Invalid mode: {mode!r}")
    return mode if "b" in mode else mode + "b"


def _writes(mode, fileobj):
    # True when the file is to compress, False when it is to decompress:
    # decided by `mode`, or when that is None by the mode of `fileobj`
    # (reading for an object that has none).
    borrowed = mode is None
    if borrowed:
        mode = getattr(fileobj, "mode", "rb")
    kind = mode[:1]
    if kind == "r":
        return False
    if kind and kind in "wax":
        if borrowed:
            # Stack: here, GzipFile.__init__, then the code that made it.
            warnings.warn("GzipFile opened for writing from the mode of its "
                          "file object; pass mode explicitly for writing",
                          FutureWarning, 3)
        return True
    raise ValueError(f"Invalid mode: {mode!r}")


def _name_for(filename, fileobj):
    # The name attribute: the path given, else the file object's own name
    # when that is a str or bytes, else "".
    if filename is not None:
        return os.fspath(filename)
    name = getattr(fileobj, "name", "")
    return name if isinstance(name, (str, bytes)) else ""


def _header_name(name):
    # The name field of a written header: the base name without a ".gz"
    # suffix, as Latin-1 bytes (empty when it has no Latin-1 form).
    base = os.path.basename(name)
    if isinstance(base, str):
        try:
            base = base.encode("latin-1")
        except UnicodeEncodeError:
            return b""
    return base[:-3] if base.endswith(b".gz") else base


def _raw_deflater(level):
    # Deflate without zlib's own header and trailer: gzip writes its own.
    return zlib.compressobj(level, wbits=-zlib.MAX_WBITS)


class GzipFile(io.BufferedIOBase):
    """A binary file object that compresses what is written to it or
    decompresses what is read from it; one object does one or the other.

    `fileobj` is the underlying file (opened from `filename` when None).
    `mode` is 'r', 'rb', 'a', 'ab', 'w', 'wb', 'x' or 'xb', by default the
    mode of `fileobj` or 'rb'. `compresslevel` (0-9) and `mtime` (the
    header's time stamp, the current time by default) apply to writing.
    """

    def __init__(self, filename=None, mode=None, compresslevel=9,
                 fileobj=None, mtime=None):
        # `fileobj` stays None, so the object counts as closed, until every
        # step below has succeeded; a file opened here is closed again when
        # one fails.
        self.fileobj = None
        self._owns_file = fileobj is None
        if mode:
            mode = _binary_mode(mode)
        if self._owns_file:
            fileobj = builtins.open(filename, mode or "rb")
        try:
            self._writing = _writes(mode, fileobj)
            self.mode = "wb" if self._writing else "rb"
            self.name = _name_for(filename, fileobj)
            if self._writing:
                self._start_output(fileobj, compresslevel, mtime)
            else:
                self._reader = _MemberReader(fileobj)
                self._buffer = io.BufferedReader(self._reader, buffer_size=_CHUNK)
        except BaseException:
            if self._owns_file:
                fileobj.close()
            raise
        self.fileobj = fileobj

    def _start_output(self, out, level, mtime):
        # Writes the header of the one member this object writes.
        self._deflater = _raw_deflater(level)
        self._crc = 0
        self._written = 0
        stamp = _current_time() if mtime is None else mtime
        out.write(_member_header(level, stamp, _header_name(self.name)))

    @property
    def mtime(self):
        """The time stamp of the last member header read (None when
        writing or before reading)."""
        return None if self._writing else self._reader.last_mtime

    def __repr__(self):
        inner = repr(self.fileobj)
        return "<gzip " + inner[1:-1] + " " + hex(id(self)) + ">"

    # -- state checks ------------------------------------------------------

    def _require(self, writing, what):
        # `what` names the operation in the error, as "what() on ...".
        if self.fileobj is None:
            raise ValueError("I/O operation on closed file")
        if self._writing != writing:
            other = "read-only" if writing else "write-only"
            raise OSError(errno.EBADF, f"{what}() on {other} GzipFile object")

    @property
    def closed(self):
        return self.fileobj is None

    def readable(self):
        return not self._writing

    def writable(self):
        return self._writing

    def seekable(self):
        return True

    def fileno(self):
        """The descriptor of the underlying file."""
        return self.fileobj.fileno()

    # -- writing ------------------------------------------------------------

    def write(self, data):
        """Compress data; returns the number of uncompressed bytes taken."""
        self._require(True, "write")
        # One view serves every bytes-like object: its size in bytes, the
        # input of the compressor and of the checksum.
        with memoryview(data) as view:
            size = view.nbytes
            packed = self._deflater.compress(view)
            if packed:
                self.fileobj.write(packed)
            self._crc = zlib.crc32(view, self._crc)
        self._written += size
        return size

    def flush(self, zlib_mode=zlib.Z_SYNC_FLUSH):
        if self.fileobj is None:
            raise ValueError("I/O operation on closed file")
        if self._writing:
            self.fileobj.write(self._deflater.flush(zlib_mode))
            self.fileobj.flush()

    def close(self):
        # The object is closed from the first step on, even when finishing
        # the member fails; a file it opened itself is closed in any case.
        target, self.fileobj = self.fileobj, None
        if target is None:
            return
        try:
            if self._writing:
                target.write(self._deflater.flush() + _member_trailer(self._crc, self._written))
            else:
                self._buffer.close()
        finally:
            if self._owns_file:
                target.close()

    # -- reading ------------------------------------------------------------

    def read(self, size=-1):
        self._require(False, "read")
        return self._buffer.read(size)

    def read1(self, size=-1):
        self._require(False, "read1")
        if size < 0:
            size = io.DEFAULT_BUFFER_SIZE
        return self._buffer.read1(size)

    def readinto(self, b):
        self._require(False, "read")
        return self._buffer.readinto(b)

    def readinto1(self, b):
        self._require(False, "read1")
        return self._buffer.readinto1(b)

    def peek(self, n):
        self._require(False, "peek")
        return self._buffer.peek(n)

    def readline(self, size=-1):
        self._require(False, "read")
        return self._buffer.readline(size)

    def rewind(self):
        """Go back to the start of the decompressed data."""
        if self._writing:
            raise OSError("Can't rewind in write mode")
        self._buffer.seek(0)

    # -- positioning ----------------------------------------------------

    def tell(self):
        if self.fileobj is None:
            raise ValueError("I/O operation on closed file")
        if self._writing:
            return self._written
        return self._buffer.tell()

    def seek(self, offset, whence=io.SEEK_SET):
        if self.fileobj is None:
            raise ValueError("I/O operation on closed file")
        if not self._writing:
            return self._buffer.seek(offset, whence)
        # Writing can only move forward, by writing zeros.
        if whence == io.SEEK_CUR:
            offset += self._written
        elif whence != io.SEEK_SET:
            raise ValueError("Seek from end not supported")
        if offset < self._written:
            raise OSError("Negative seek in write mode")
        gap = offset - self._written
        zeros = bytes(min(gap, 1024))
        while gap > 0:
            step = min(gap, len(zeros))
            self.write(zeros[:step] if step < len(zeros) else zeros)
            gap -= step
        return self._written


def open(filename, mode="rb", compresslevel=9,
         encoding=None, errors=None, newline=None):
    """Open a gzip file in binary mode (a GzipFile) or text mode (a
    TextIOWrapper over one).

    `filename` is a path (str, bytes, path-like) or a file object; mode is
    'r', 'rb', 'a', 'ab', 'w', 'wb', 'x', 'xb' or the same with 't'."""
    _compression.check_open_args(mode, encoding, errors, newline)
    binary_mode = mode.replace("t", "")
    if isinstance(filename, (str, bytes, os.PathLike)):
        gz = GzipFile(filename, binary_mode, compresslevel)
    elif hasattr(filename, "read") or hasattr(filename, "write"):
        gz = GzipFile(None, binary_mode, compresslevel, filename)
    else:
        raise TypeError("filename must be a str or bytes object, or a file")
    if "t" in mode:
        return io.TextIOWrapper(gz, io.text_encoding(encoding), errors, newline)
    return gz


def compress(data, compresslevel=9, *, mtime=None):
    """Return data compressed as one gzip member."""
    stamp = _current_time() if mtime is None else mtime
    deflater = _raw_deflater(compresslevel)
    with memoryview(data) as view:
        body = deflater.compress(view) + deflater.flush()
        trailer = _member_trailer(zlib.crc32(view), view.nbytes)
    return b"".join((_member_header(compresslevel, stamp), body, trailer))


def decompress(data):
    """Return the data of every member of a gzip byte string, joined."""
    reader = _MemberReader(io.BytesIO(data), crc_values=False)
    return reader.readall()
