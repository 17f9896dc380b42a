"""Machinery shared by the bz2 and lzma modules: a raw stream that decodes
compressed input, the binary file object built on it, and the checks of
their open() functions."""

# Layout of this module
# ---------------------
# DecompressReader is a raw, read-only stream. It takes compressed bytes from
# a source file a block at a time and feeds them to one decompressor per
# compressed stream; when a stream ends with input left over, a fresh
# decompressor takes the rest, so concatenated streams read as one. Leftover
# input that a fresh decompressor rejects with one of `trailing_error` is
# treated as padding after the data and ends it quietly. The reader's state is
# its current decompressor, the count of decoded bytes handed out (its
# position) and, once the end has been seen, the total size. Seeking forward
# decodes and drops bytes; seeking backward starts over from the beginning of
# the source.
#
# BaseStream is the binary file object behind bz2.BZ2File and lzma.LZMAFile.
# An open one holds either `_reader` (a BufferedReader over a
# DecompressReader) or `_packer` (a compressor whose output goes straight to
# the source, with `_written` counting the bytes given to it); a closed one
# holds neither. A subclass validates its own arguments (mode_kind sorts the
# mode), then calls `_begin_reading` or `_begin_writing`; everything after
# that is common.
#
# check_open_args and open_with_text serve the module-level open()
# functions (gzip uses check_open_args too); decode_streams is the body of
# the one-shot decompress() functions.

import io
import os

# How many compressed bytes the reader asks its source for at a time.
BUFFER_SIZE = io.DEFAULT_BUFFER_SIZE

# The most decoded bytes one step of readall() or a seek asks for.
_STEP = 256 * 1024

_TRUNCATED_FILE = "Compressed file ended before the end-of-stream marker was reached"
_TRUNCATED_DATA = "Compressed data ended before the end-of-stream marker was reached"

# Modes a compressed file accepts, with the mode its source file opens in.
_SOURCE_MODES = {"r": "rb", "rb": "rb", "w": "wb", "wb": "wb",
                 "x": "xb", "xb": "xb", "a": "ab", "ab": "ab"}


class DecompressReader(io.RawIOBase):
    """Raw stream of the decoded bytes of `fp`, decoded by objects that
    `decomp_factory(**decomp_args)` makes, one per concatenated stream."""

    def __init__(self, fp, decomp_factory, trailing_error=(), **decomp_args):
        self._source = fp
        self._factory = decomp_factory
        self._codec_args = decomp_args
        self._padding_errors = trailing_error
        self._codec = decomp_factory(**decomp_args)
        self._position = 0
        self._size = -1          # total decoded size, once the end was seen

    def readable(self):
        return True

    def seekable(self):
        return self._source.seekable()

    def tell(self):
        return self._position

    def close(self):
        self._codec = None
        return super().close()

    def _fresh_codec(self):
        return self._factory(**self._codec_args)

    def _produce(self, limit):
        """Return up to `limit` (> 0) further decoded bytes; b"" at the end."""
        if self._position == self._size:
            return b""
        while True:
            codec = self._codec
            if codec.eof:
                # One stream is complete: whatever input follows it is the
                # start of another, or padding, or nothing.
                rest = codec.unused_data or self._source.read(BUFFER_SIZE)
                if not rest:
                    break
                self._codec = self._fresh_codec()
                try:
                    piece = self._codec.decompress(rest, limit)
                except self._padding_errors:
                    break
            else:
                if codec.needs_input:
                    block = self._source.read(BUFFER_SIZE)
                    if not block:
                        raise EOFError(_TRUNCATED_FILE)
                else:
                    # The codec still holds decoded output from earlier input.
                    block = b""
                piece = codec.decompress(block, limit)
            if piece:
                self._position += len(piece)
                return piece
        self._size = self._position
        return b""

    def read(self, size=-1):
        if size is None or size < 0:
            return self.readall()
        if size == 0:
            return b""
        return self._produce(size)

    def readall(self):
        pieces = []
        while piece := self._produce(_STEP):
            pieces.append(piece)
        return b"".join(pieces)

    def readinto(self, b):
        with memoryview(b) as view, view.cast("B") as target:
            if not len(target):
                return 0
            piece = self._produce(len(target))
            target[:len(piece)] = piece
            return len(piece)

    def _start_over(self):
        self._source.seek(0)
        self._codec = self._fresh_codec()
        self._position = 0

    def seek(self, offset, whence=io.SEEK_SET):
        if whence == io.SEEK_SET:
            target = offset
        elif whence == io.SEEK_CUR:
            target = self._position + offset
        elif whence == io.SEEK_END:
            if self._size < 0:
                while self._produce(_STEP):
                    pass
            target = self._size + offset
        else:
            raise ValueError("Invalid value for whence: {}".format(whence))
        if target < self._position:
            self._start_over()
        while self._position < target:
            if not self._produce(min(target - self._position, _STEP)):
                break
        return self._position


def mode_kind(mode):
    """Return "r" for a mode that reads and "w" for one that writes (w, x or
    a); any other mode is a ValueError."""
    if not isinstance(mode, str) or mode not in _SOURCE_MODES:
        raise ValueError("Invalid mode: %r" % (mode,))
    return "r" if mode.startswith("r") else "w"


class BaseStream(io.BufferedIOBase):
    """A compressed file open for reading (decoding) or for writing
    (encoding); subclasses choose the codec."""

    # Class-level defaults let close() and `closed` work on an object whose
    # __init__ failed part way.
    _reader = None
    _packer = None
    _source = None
    _owns_source = False
    _written = 0
    _binary_mode = "rb"

    # -- setting up (called from a subclass's __init__) --

    def _attach(self, filename, mode):
        if isinstance(filename, (str, bytes, os.PathLike)):
            self._source = io.open(filename, _SOURCE_MODES[mode])
            self._owns_source = True
        elif hasattr(filename, "read") or hasattr(filename, "write"):
            self._source = filename
        else:
            raise TypeError("filename must be a str, bytes, file or PathLike object")

    def _begin_reading(self, filename, decompressor_type, trailing_error, **codec_args):
        self._attach(filename, "r")
        try:
            raw = DecompressReader(self._source, decompressor_type,
                                   trailing_error=trailing_error, **codec_args)
        except BaseException:
            self._release_source()
            raise
        self._reader = io.BufferedReader(raw)
        self._binary_mode = "rb"

    def _begin_writing(self, filename, mode, compressor):
        self._attach(filename, mode)
        self._packer = compressor
        self._written = 0
        self._binary_mode = "wb"

    def _release_source(self):
        source, owned = self._source, self._owns_source
        self._source = None
        self._owns_source = False
        if owned:
            source.close()

    # -- guards: each raises when the file cannot do the operation --

    def _ensure_open(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")

    def _ensure_reading(self):
        if not self.readable():
            raise io.UnsupportedOperation("File not open for reading")

    def _ensure_writing(self):
        if not self.writable():
            raise io.UnsupportedOperation("File not open for writing")

    def _ensure_seekable(self):
        if not self.readable():
            raise io.UnsupportedOperation("Seeking is only supported on files open for reading")
        if not self._reader.seekable():
            raise io.UnsupportedOperation("The underlying file object does not support seeking")

    # -- state --

    @property
    def closed(self):
        return self._reader is None and self._packer is None

    @property
    def mode(self):
        return self._binary_mode

    @property
    def name(self):
        self._ensure_open()
        return self._source.name

    def fileno(self):
        self._ensure_open()
        return self._source.fileno()

    def readable(self):
        self._ensure_open()
        return self._reader is not None

    def writable(self):
        self._ensure_open()
        return self._packer is not None

    def seekable(self):
        return self.readable() and self._reader.seekable()

    def close(self):
        """Finish the compressed data if writing, and close the file; the
        file object given in place of a name stays open."""
        if self.closed:
            return
        reader, packer = self._reader, self._packer
        try:
            if reader is not None:
                reader.close()
            else:
                self._source.write(packer.flush())
        finally:
            self._reader = self._packer = None
            self._release_source()

    # -- reading --

    def read(self, size=-1):
        self._ensure_reading()
        return self._reader.read(size)

    def read1(self, size=-1):
        """Read at most `size` bytes, with at most one read of the file."""
        self._ensure_reading()
        if size < 0:
            size = io.DEFAULT_BUFFER_SIZE
        return self._reader.read1(size)

    def readinto(self, b):
        self._ensure_reading()
        return self._reader.readinto(b)

    def peek(self, n=0):
        """Return buffered bytes without moving the position: at least one
        unless at the end of the data."""
        self._ensure_reading()
        return self._reader.peek(n)

    def readline(self, size=-1):
        self._ensure_reading()
        return self._reader.readline(size)

    def readlines(self, size=-1):
        self._ensure_reading()
        return self._reader.readlines(size)

    def seek(self, offset, whence=io.SEEK_SET):
        """Move to an offset in the decoded data (reading only). Going back
        decodes again from the start, so it may be slow."""
        self._ensure_seekable()
        return self._reader.seek(offset, whence)

    def tell(self):
        self._ensure_open()
        if self._reader is not None:
            return self._reader.tell()
        return self._written

    # -- writing --

    def write(self, data):
        """Compress and write a bytes-like object; return its length in
        bytes. Output may wait in the compressor until close()."""
        self._ensure_writing()
        if isinstance(data, (bytes, bytearray)):
            length = len(data)
        else:
            with memoryview(data) as view:
                length = view.nbytes
        self._source.write(self._packer.compress(data))
        self._written += length
        return length


def check_open_args(mode, encoding, errors, newline):
    """Reject a mode with both 't' and 'b', and text arguments in binary mode."""
    if "t" in mode:
        if "b" in mode:
            raise ValueError("Invalid mode: %r" % (mode,))
        return
    for arg, value in (("encoding", encoding), ("errors", errors), ("newline", newline)):
        if value is not None:
            raise ValueError("Argument '%s' not supported in binary mode" % arg)


def open_with_text(file_type, filename, mode, encoding, errors, newline, **file_args):
    """Open `file_type` in binary mode, wrapped in a TextIOWrapper when
    `mode` has 't'."""
    check_open_args(mode, encoding, errors, newline)
    binary = file_type(filename, mode.replace("t", ""), **file_args)
    if "t" in mode:
        return io.TextIOWrapper(binary, io.text_encoding(encoding), errors, newline)
    return binary


def decode_streams(data, new_decompressor, padding_errors, truncated_error):
    """Decode every stream in `data`, one after another; bytes after a
    complete stream that do not start another are ignored."""
    pieces = []
    rest = data
    while rest:
        codec = new_decompressor()
        try:
            piece = codec.decompress(rest)
        except padding_errors:
            if not pieces:
                raise
            break
        pieces.append(piece)
        if not codec.eof:
            raise truncated_error(_TRUNCATED_DATA)
        rest = codec.unused_data
    return b"".join(pieces)
