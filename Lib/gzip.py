"""Reading and writing gzip files (RFC 1952).

GzipFile is a binary file object over a gzip stream; open() also gives a
text wrapper; compress() and decompress() work on whole byte strings.
A stream may hold several members one after the other, with zero bytes
between them; reading returns their data joined.
"""

import builtins
import errno
import io
import operator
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


# Compressed input is taken from the underlying file in steps of this size.
_SOURCE_STEP = 64 * 1024

# The buffer over the decompressed data, and the most one decoding step of
# a member produces.
_DECODED_BUFFER = 256 * 1024

# The largest run of zeros a forward seek in write mode compresses at once.
_ZERO_BLOCK = 16 * 1024

# A count larger than any stream: "to the end".
_ALL = float("inf")

# The piece of compressed input a whole-member read takes at a time.
_WHOLE_PIECE = 1024 * 1024

# The two identification bytes every member starts with.
_SIGNATURE = bytes((0x1F, 0x8B))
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
    head = bytearray(_SIGNATURE)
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
    if len(buf) - at >= 2 and buf[at:at + 2] != _SIGNATURE:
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


class _MemberDecoder(io.RawIOBase):
    # The decompressed bytes of every member of a gzip stream, in order, as
    # a forward-only raw stream. `on_header` (when given) is called with the
    # time stamp of each member header as it is parsed. Zero bytes may pad
    # the stream after a member, never before the first one.

    def __init__(self, source, on_header=None, crc_values=True):
        self._source = source
        self._on_header = on_header
        # GzipFile names both checksums in its CRC error; decompress() not.
        self._crc_values = crc_values
        self._held = b""          # compressed input read but not yet used
        self._inflater = None     # None between members
        self._members = 0         # headers parsed so far
        self._crc = 0
        self._length = 0
        self._produced = 0        # decompressed bytes handed out
        self._finished = False

    def readable(self):
        return True

    def tell(self):
        return self._produced

    # -- compressed input --------------------------------------------

    def _fill(self, want):
        # Read until `want` bytes are held or the source is exhausted.
        while len(self._held) < want:
            chunk = self._source.read(max(want - len(self._held), _SOURCE_STEP))
            if not chunk:
                return False
            self._held += chunk
        return True

    # -- members -------------------------------------------------------

    def _begin_member(self):
        # Parses the next header; False at the clean end of the stream.
        if not self._fill(1):
            return False
        if self._members:
            while not self._held.lstrip(b"\0"):
                self._held = b""
                if not self._fill(1):
                    return False
            self._held = self._held.lstrip(b"\0")
        while True:
            found = _header_end(self._held, 0)
            if found is not None:
                break
            if not self._fill(len(self._held) + 1):
                raise EOFError(_TRUNCATED)
        end, stamp = found
        self._members += 1
        if self._on_header is not None:
            self._on_header(stamp)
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
                self._held = self._source.read(_SOURCE_STEP)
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
                self._produced += len(out)
            if inflater.eof:
                self._end_member()
            if out:
                return out

    def readinto(self, target):
        # The target may be any writable buffer, whatever its item format:
        # the decoded piece goes in through a byte stream's own readinto.
        # The view ends before returning, so a bytearray target can be
        # resized again at once.
        with memoryview(target) as view:
            return io.BytesIO(self.read(view.nbytes)).readinto(view)

    def readall(self):
        # A member that read() has begun is finished through read(); every
        # member after it goes through _inflate_whole_member.
        parts = []
        while self._inflater is not None:
            parts.append(self.read(_DECODED_BUFFER))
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
        self._produced += len(out)
        return out

    def _last_length(self):
        # The length field of the source's last trailer, the exact output
        # size of the usual one-member file (0 when it cannot be read).
        source = self._source
        try:
            if not source.seekable():
                return 0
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


def _start_of(source):
    # Where reading `source` begins: the offset a rewind returns to (0
    # when it cannot tell, so that a rewind asks the file to seek to 0).
    try:
        if source.seekable():
            return source.tell()
    except (AttributeError, OSError, ValueError):
        pass
    return 0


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
        # The time stamp of the member header read last; stays None when
        # writing or before the first header has been read.
        self.mtime = None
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
                self._origin = _start_of(fileobj)
                self._decoded = self._decoded_stream(fileobj)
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

    def _decoded_stream(self, source):
        # A buffered stream of the decompressed data from the current
        # position of `source`, which tells this object each header's
        # time stamp.
        decoder = _MemberDecoder(source, self._header_seen)
        return io.BufferedReader(decoder, buffer_size=_DECODED_BUFFER)

    def _header_seen(self, stamp):
        self.mtime = stamp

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
            return self._compress(view)

    def _compress(self, view):
        packed = self._deflater.compress(view)
        if packed:
            self.fileobj.write(packed)
        self._crc = zlib.crc32(view, self._crc)
        self._written += view.nbytes
        return view.nbytes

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
                self._decoded.close()
        finally:
            if self._owns_file:
                target.close()

    # -- reading ------------------------------------------------------------

    def read(self, size=-1):
        self._require(False, "read")
        return self._decoded.read(size)

    def read1(self, size=-1):
        # A negative size asks for whatever one step of the decoder
        # gives, as io's read1 documents.
        self._require(False, "read1")
        return self._decoded.read1(size)

    def readinto(self, b):
        self._require(False, "read")
        return self._decoded.readinto(b)

    def readinto1(self, b):
        self._require(False, "read1")
        return self._decoded.readinto1(b)

    def peek(self, n):
        self._require(False, "peek")
        return self._decoded.peek(n)

    def readline(self, size=-1):
        self._require(False, "read")
        return self._decoded.readline(size)

    def rewind(self):
        """Go back to the start of the decompressed data."""
        if self._writing:
            raise OSError("Can't rewind in write mode")
        if self.fileobj is None:
            raise ValueError("I/O operation on closed file")
        self._decoded.close()
        self.fileobj.seek(self._origin)
        self._decoded = self._decoded_stream(self.fileobj)

    # -- positioning ----------------------------------------------------

    def tell(self):
        if self.fileobj is None:
            raise ValueError("I/O operation on closed file")
        if self._writing:
            return self._written
        return self._decoded.tell()

    def seek(self, offset, whence=io.SEEK_SET):
        if self.fileobj is None:
            raise ValueError("I/O operation on closed file")
        offset = operator.index(offset)
        if not self._writing:
            return self._seek_decoded(offset, whence)
        # Writing can only move forward, by compressing zeros.
        if whence == io.SEEK_SET:
            target = offset
        elif whence == io.SEEK_CUR:
            target = self._written + offset
        else:
            raise ValueError("Seek from end not supported")
        if target < self._written:
            raise OSError("Negative seek in write mode")
        gap = target - self._written
        if gap:
            # One zero block serves the whole gap; its last use is a view
            # of the part still missing.
            with memoryview(bytes(min(gap, _ZERO_BLOCK))) as zeros:
                while gap:
                    with zeros[:min(gap, len(zeros))] as part:
                        self._compress(part)
                        gap -= len(part)
        return self._written

    def _seek_decoded(self, offset, whence):
        # Moving forward decompresses and drops the bytes in between; a
        # target behind the current position starts again from the first
        # member. Targets before the start mean the start.
        if whence == io.SEEK_SET:
            target = offset
        elif whence == io.SEEK_CUR:
            target = self._decoded.tell() + offset
        elif whence == io.SEEK_END:
            self._skip(_ALL)
            target = self._decoded.tell() + offset
        else:
            raise ValueError("invalid whence (%r, should be %d, %d or %d)"
                             % (whence, io.SEEK_SET, io.SEEK_CUR, io.SEEK_END))
        if target < self._decoded.tell():
            self.rewind()
        self._skip(target - self._decoded.tell())
        return self._decoded.tell()

    def _skip(self, count):
        # Decompresses and drops `count` bytes (_ALL: whatever is left),
        # stopping early where the data ends.
        while count > 0:
            got = len(self._decoded.read(min(count, _DECODED_BUFFER)))
            if not got:
                break
            count -= got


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
    return _MemberDecoder(io.BytesIO(data), crc_values=False).readall()
