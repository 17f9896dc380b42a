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
import zlib

import _compression
import _gzipcore

__all__ = ["BadGzipFile", "GzipFile", "open", "compress", "decompress"]

# Header flag bits.
FTEXT, FHCRC, FEXTRA, FNAME, FCOMMENT = 1, 2, 4, 8, 16

READ = "rb"
WRITE = "wb"

# How much compressed input is read from the underlying file at a time.
READ_BUFFER_SIZE = 128 * 1024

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
    flags = FNAME if fname else 0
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
    if flags & FEXTRA:
        if len(buf) - at < 2:
            return None
        at += 2 + int.from_bytes(buf[at:at + 2], "little")
    for field in (FNAME, FCOMMENT):
        if flags & field:
            zero = buf.find(b"\0", at)
            if zero < 0:
                return None
            at = zero + 1
    if flags & FHCRC:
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
            chunk = self._source.read(max(want - len(self._held), READ_BUFFER_SIZE))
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
                self._held = self._source.read(READ_BUFFER_SIZE)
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
        with memoryview(buffer) as view, view.cast("B") as target:
            data = self.read(len(target))
            target[:len(data)] = data
        return len(data)

    def readall(self):
        # A member that read() has begun is finished through read(); every
        # member after it goes through _inflate_whole_member.
        parts = []
        while self._inflater is not None:
            parts.append(self.read(READ_BUFFER_SIZE))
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

    def seek(self, offset, whence=io.SEEK_SET):
        if whence == io.SEEK_SET:
            target = offset
        elif whence == io.SEEK_CUR:
            target = self._position + offset
        elif whence == io.SEEK_END:
            if not self._finished:
                while self.read(READ_BUFFER_SIZE):
                    pass
            target = self._position + offset
        else:
            raise ValueError("Invalid value for whence: {}".format(whence))
        if target < self._position:
            self.rewind()
        target = max(target, 0)
        while self._position < target:
            if not self.read(min(target - self._position, READ_BUFFER_SIZE)):
                break
        return self._position


class GzipFile(io.BufferedIOBase):
    """A binary file object that compresses what is written to it or
    decompresses what is read from it; one object does one or the other.

    `fileobj` is the underlying file (opened from `filename` when None).
    `mode` is 'r', 'rb', 'a', 'ab', 'w', 'wb', 'x' or 'xb', by default the
    mode of `fileobj` or 'rb'. `compresslevel` (0-9) and `mtime` (the
    header's time stamp, the current time by default) apply to writing.
    """

    # The file opened here from `filename`, closed with this object.
    myfileobj = None

    def __init__(self, filename=None, mode=None, compresslevel=9,
                 fileobj=None, mtime=None):
        if mode and ("t" in mode or "U" in mode):
            raise ValueError("Invalid mode: {!r}".format(mode))
        if mode and "b" not in mode:
            mode += "b"
        if fileobj is None:
            fileobj = self.myfileobj = builtins.open(filename, mode or "rb")
        if filename is None:
            filename = getattr(fileobj, "name", "")
            if not isinstance(filename, (str, bytes)):
                filename = ""
        else:
            filename = os.fspath(filename)
        explicit_mode = mode is not None
        if mode is None:
            mode = getattr(fileobj, "mode", "rb")

        if mode.startswith("r"):
            self.mode = READ
            self._reader = _MemberReader(fileobj)
            self._buffer = io.BufferedReader(self._reader, buffer_size=READ_BUFFER_SIZE)
            self.name = filename
        elif mode.startswith(("w", "a", "x")):
            if not explicit_mode:
                import warnings
                warnings.warn("GzipFile opened for writing from the mode of its "
                              "file object; pass mode explicitly for writing",
                              FutureWarning, 2)
            self.mode = WRITE
            self.name = filename
            self._deflater = zlib.compressobj(compresslevel, zlib.DEFLATED,
                                              -zlib.MAX_WBITS, zlib.DEF_MEM_LEVEL, 0)
            self._crc = 0
            self._written = 0
            self._level = compresslevel
            self._stamp = mtime
        else:
            if self.myfileobj is not None:
                self.myfileobj.close()
                self.myfileobj = None
            raise ValueError("Invalid mode: {!r}".format(mode))

        self.fileobj = fileobj
        if self.mode == WRITE:
            self._put_header()

    def _put_header(self):
        fname = os.path.basename(self.name)
        if not isinstance(fname, bytes):
            try:
                fname = fname.encode("latin-1")
            except UnicodeEncodeError:
                fname = b""
        if fname.endswith(b".gz"):
            fname = fname[:-3]
        stamp = self._stamp if self._stamp is not None else _current_time()
        self.fileobj.write(_member_header(self._level, stamp, fname))

    @property
    def mtime(self):
        """The time stamp of the last member header read (None when
        writing or before reading)."""
        if self.mode == READ:
            return self._reader.last_mtime
        return None

    def __repr__(self):
        inner = repr(self.fileobj)
        return "<gzip " + inner[1:-1] + " " + hex(id(self)) + ">"

    # -- state checks ------------------------------------------------------

    def _require(self, wanted, what):
        if self.fileobj is None:
            raise ValueError("I/O operation on closed file")
        if self.mode != wanted:
            other = "write-only" if wanted == READ else "read-only"
            raise OSError(errno.EBADF, "%s() on %s GzipFile object" % (what, other))

    @property
    def closed(self):
        return self.fileobj is None

    def readable(self):
        return self.mode == READ

    def writable(self):
        return self.mode == WRITE

    def seekable(self):
        return True

    def fileno(self):
        """The descriptor of the underlying file."""
        return self.fileobj.fileno()

    # -- writing ------------------------------------------------------------

    def write(self, data):
        """Compress data; returns the number of uncompressed bytes taken."""
        self._require(WRITE, "write")
        if isinstance(data, (bytes, bytearray)):
            count = len(data)
        else:
            data = memoryview(data)
            count = data.nbytes
        if count:
            self.fileobj.write(self._deflater.compress(data))
            self._crc = zlib.crc32(data, self._crc)
            self._written += count
        return count

    def flush(self, zlib_mode=zlib.Z_SYNC_FLUSH):
        if self.fileobj is None:
            raise ValueError("I/O operation on closed file")
        if self.mode == WRITE:
            self.fileobj.write(self._deflater.flush(zlib_mode))
            self.fileobj.flush()

    def close(self):
        fileobj = self.fileobj
        if fileobj is None:
            return
        try:
            if self.mode == WRITE:
                fileobj.write(self._deflater.flush())
                fileobj.write(_member_trailer(self._crc, self._written))
            else:
                self._buffer.close()
        finally:
            self.fileobj = None
            mine = self.myfileobj
            if mine is not None:
                self.myfileobj = None
                mine.close()

    # -- reading ------------------------------------------------------------

    def read(self, size=-1):
        self._require(READ, "read")
        return self._buffer.read(size)

    def read1(self, size=-1):
        self._require(READ, "read")
        if size < 0:
            size = io.DEFAULT_BUFFER_SIZE
        return self._buffer.read1(size)

    def readinto(self, b):
        self._require(READ, "read")
        return self._buffer.readinto(b)

    def readinto1(self, b):
        self._require(READ, "read")
        return self._buffer.readinto1(b)

    def peek(self, n):
        self._require(READ, "peek")
        return self._buffer.peek(n)

    def readline(self, size=-1):
        self._require(READ, "read")
        return self._buffer.readline(size)

    def rewind(self):
        """Go back to the start of the decompressed data."""
        if self.mode != READ:
            raise OSError("Can't rewind in write mode")
        self._buffer.seek(0)

    # -- positioning ----------------------------------------------------

    def tell(self):
        if self.fileobj is None:
            raise ValueError("I/O operation on closed file")
        if self.mode == WRITE:
            return self._written
        return self._buffer.tell()

    def seek(self, offset, whence=io.SEEK_SET):
        if self.fileobj is None:
            raise ValueError("I/O operation on closed file")
        if self.mode == READ:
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
    if mtime is None:
        mtime = _current_time()
    deflater = zlib.compressobj(compresslevel, zlib.DEFLATED, -zlib.MAX_WBITS)
    body = deflater.compress(data) + deflater.flush()
    if isinstance(data, (bytes, bytearray)):
        size = len(data)
    else:
        size = memoryview(data).nbytes
    return b"".join((_member_header(compresslevel, mtime), body,
                     _member_trailer(zlib.crc32(data), size)))


def decompress(data):
    """Return the data of every member of a gzip byte string, joined."""
    reader = _MemberReader(io.BytesIO(data), crc_values=False)
    return reader.readall()
