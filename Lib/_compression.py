"""Machinery shared by the bz2 and lzma modules: a raw stream that decodes
compressed input, the binary file object built on it, and the checks of
their open() functions."""

# How the pieces fit
# ------------------
# DecompressReader is a raw, read-only stream of decoded bytes. It owns the
# compressed input it has read but not yet handed to a codec, and a phase
# that says how to treat the next thing that happens:
#
#   _IN_STREAM  the current codec decodes a stream that must be completed:
#               running out of input is a truncated file, and every codec
#               error reaches the caller (the file's first stream starts here,
#               so an empty or corrupt file is an error);
#   _BETWEEN    the previous stream was whole and a fresh codec waits for
#               more input: none at all is the clean end of the data, and
#               input that the codec rejects with one of the padding errors
#               is filler after the data, which is dropped;
#   _ENDED      nothing more to decode; the total size is known from now on.
#
# Every step of _pull feeds the current codec exactly once, so there is a
# single place where input is taken and a single place where errors are
# judged. Positioning goes through _reposition: forward decodes and drops,
# backward starts over from the beginning of the source.
#
# BaseStream is the binary file object behind bz2.BZ2File and lzma.LZMAFile.
# Its role ("r" or "w") is fixed when it is set up; its engine is the
# BufferedReader over a DecompressReader (role "r") or the compressor whose
# output goes straight to the source (role "w"), and None once closed. Each
# operation names what it is (read, write, seek) and _check refuses it from a
# table keyed by that name and the role.
#
# check_open_args and open_with_text serve the module-level open()
# functions (gzip uses check_open_args too); decode_streams is the body of
# the one-shot decompress() functions.

import io
import os

# How many compressed bytes the reader asks its source for at a time.
BUFFER_SIZE = io.DEFAULT_BUFFER_SIZE

# The most decoded bytes that readall() or a seek asks one step for.
_STEP = 256 * 1024

_TRUNCATED_FILE = "Compressed file ended before the end-of-stream marker was reached"
_TRUNCATED_DATA = "Compressed data ended before the end-of-stream marker was reached"

# Modes a compressed file accepts, with the mode its source file opens in.
_SOURCE_MODES = {"r": "rb", "rb": "rb", "w": "wb", "wb": "wb",
                 "x": "xb", "xb": "xb", "a": "ab", "ab": "ab"}

_IN_STREAM = "in stream"
_BETWEEN = "between streams"
_ENDED = "ended"


class DecompressReader(io.RawIOBase):
    """Raw stream of the decoded bytes of `fp`, decoded by objects that
    `decomp_factory(**decomp_args)` makes, one per concatenated stream."""

    def __init__(self, fp, decomp_factory, trailing_error=(), **decomp_args):
        self._source = fp
        self._new_codec = lambda: decomp_factory(**decomp_args)
        self._padding_errors = trailing_error
        self._total = None       # decoded size of the whole data, once seen
        self._restart()

    def _restart(self):
        # The state at the start of the source: the first codec is made here
        # so that bad codec arguments fail when the reader is made.
        self._codec = self._new_codec()
        self._carry = b""        # compressed input not yet given to a codec
        self._phase = _IN_STREAM
        self._offset = 0         # decoded bytes handed out so far

    def readable(self):
        return True

    def seekable(self):
        return self._source.seekable()

    def tell(self):
        return self._offset

    def _pull(self, limit):
        """Decode and return up to `limit` (> 0) more bytes; b"" once the
        data has ended."""
        while self._phase is not _ENDED:
            codec = self._codec
            if codec.eof:
                # What this codec left unused is the head of whatever follows
                # its stream; a fresh codec gets to judge it.
                self._carry = codec.unused_data
                self._codec = self._new_codec()
                self._phase = _BETWEEN
                continue
            data = b""           # a codec holding output is asked for it with no input
            if codec.needs_input:
                data = self._carry or self._source.read(BUFFER_SIZE)
                self._carry = b""
                if not data:
                    if self._phase is _IN_STREAM:
                        raise EOFError(_TRUNCATED_FILE)
                    self._end()
                    break
            try:
                piece = codec.decompress(data, limit)
            except self._padding_errors:
                if self._phase is _IN_STREAM:
                    raise
                self._end()
                break
            self._phase = _IN_STREAM
            if piece:
                self._offset += len(piece)
                return piece
        return b""

    def _end(self):
        self._phase = _ENDED
        self._codec = None       # its buffers are no longer needed
        self._total = self._offset

    def read(self, size=-1):
        if size is None or size < 0:
            return self.readall()
        return self._pull(size) if size else b""

    def readall(self):
        return b"".join(iter(lambda: self._pull(_STEP), b""))

    def readinto(self, b):
        with memoryview(b) as view:
            room = view.nbytes
        # BytesIO.readinto copies into any writable buffer, whatever the
        # format of its items.
        return io.BytesIO(self._pull(room) if room else b"").readinto(b)

    def seek(self, offset, whence=io.SEEK_SET):
        if whence == io.SEEK_SET:
            origin = 0
        elif whence == io.SEEK_CUR:
            origin = self._offset
        elif whence == io.SEEK_END:
            while self._total is None:
                self._pull(_STEP)
            origin = self._total
        else:
            raise ValueError(f"Invalid value for whence: {whence}")
        return self._reposition(origin + offset)

    def _reposition(self, goal):
        """Make the offset `goal`, or the end of the data if that comes
        first; return the offset reached."""
        if goal < self._offset:
            # Bytes handed out cannot be taken back: decode again from the
            # start of the source.
            self._source.seek(0)
            self._restart()
        while (gap := goal - self._offset) > 0 and self._pull(min(gap, _STEP)):
            pass
        return self._offset


def mode_kind(mode):
    """Return "r" for a mode that reads and "w" for one that writes (w, x or
    a); any other mode is a ValueError."""
    if not isinstance(mode, str) or mode not in _SOURCE_MODES:
        raise ValueError("Invalid mode: %r" % (mode,))
    return "r" if mode.startswith("r") else "w"


# What a file refuses in the role it does not have: (operation, role) to the
# message of the UnsupportedOperation. Any operation needs an open file first.
_WRONG_ROLE = {
    ("read", "w"): "File not open for reading",
    ("write", "r"): "File not open for writing",
    ("seek", "w"): "Seeking is only supported on files open for reading",
}


class BaseStream(io.BufferedIOBase):
    """A compressed file open for reading (decoding) or for writing
    (encoding); subclasses choose the codec."""

    # Class-level defaults let close() and `closed` work on an object whose
    # __init__ failed part way.
    _role = "r"
    _engine = None
    _source = None
    _owns_source = False
    _taken = 0               # decoded bytes write() has given the compressor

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
        self._role = "r"
        self._engine = io.BufferedReader(raw)

    def _begin_writing(self, filename, mode, compressor):
        self._attach(filename, mode)
        self._role = "w"
        self._engine = compressor
        self._taken = 0

    def _release_source(self):
        source, owned = self._source, self._owns_source
        self._source = None
        self._owns_source = False
        if owned:
            source.close()

    def _check(self, operation=None):
        """Raise unless the file is open and, for "read", "write" or "seek",
        in the role that the operation needs."""
        if self._engine is None:
            raise ValueError("I/O operation on closed file")
        refusal = _WRONG_ROLE.get((operation, self._role))
        if refusal is not None:
            raise io.UnsupportedOperation(refusal)

    # -- state --

    @property
    def closed(self):
        return self._engine is None

    @property
    def mode(self):
        return "rb" if self._role == "r" else "wb"

    @property
    def name(self):
        self._check()
        return self._source.name

    def fileno(self):
        self._check()
        return self._source.fileno()

    def readable(self):
        self._check()
        return self._role == "r"

    def writable(self):
        self._check()
        return self._role == "w"

    def seekable(self):
        return self.readable() and self._engine.seekable()

    def close(self):
        """Finish the compressed data if writing, and close the file; the
        file object given in place of a name stays open."""
        engine = self._engine
        if engine is None:
            return
        try:
            if self._role == "r":
                engine.close()
            else:
                self._source.write(engine.flush())
        finally:
            self._engine = None
            self._release_source()

    # -- reading --

    def read(self, size=-1):
        self._check("read")
        return self._engine.read(size)

    def read1(self, size=-1):
        """Read at most `size` bytes, with at most one read of the file."""
        self._check("read")
        if size < 0:
            size = io.DEFAULT_BUFFER_SIZE
        return self._engine.read1(size)

    def readinto(self, b):
        self._check("read")
        return self._engine.readinto(b)

    def peek(self, n=0):
        """Return buffered bytes without moving the position: at least one
        unless at the end of the data."""
        self._check("read")
        return self._engine.peek(n)

    def readline(self, size=-1):
        self._check("read")
        return self._engine.readline(size)

    def readlines(self, size=-1):
        self._check("read")
        return self._engine.readlines(size)

    def seek(self, offset, whence=io.SEEK_SET):
        """Move to an offset in the decoded data (reading only). Going back
        decodes again from the start, so it may be slow."""
        self._check("seek")
        if not self._engine.seekable():
            raise io.UnsupportedOperation("The underlying file object does not support seeking")
        return self._engine.seek(offset, whence)

    def tell(self):
        self._check()
        return self._engine.tell() if self._role == "r" else self._taken

    # -- writing --

    def write(self, data):
        """Compress and write a bytes-like object; return its length in
        bytes. Output may wait in the compressor until close()."""
        self._check("write")
        with memoryview(data) as view:
            packed = self._engine.compress(view)
            size = view.nbytes
        self._source.write(packed)
        self._taken += size
        return size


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
    complete stream that do not start another are ignored. The first
    decompressor always runs, so `data` must hold at least one stream."""
    pieces = []
    while True:
        codec = new_decompressor()
        try:
            piece = codec.decompress(data)
        except padding_errors:
            if not pieces:
                raise
            break
        pieces.append(piece)
        if not codec.eof:
            raise truncated_error(_TRUNCATED_DATA)
        data = codec.unused_data
        if not data:
            break
    return b"".join(pieces)
