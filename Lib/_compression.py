"""Shared pieces of the compressed-file classes (gzip, bz2, lzma).

BaseStream holds the mode checks every compressed file object makes;
CompressedFile adds the file plumbing of BZ2File and LZMAFile;
DecompressReader turns a stream of compressed bytes into a raw, readable
(and slowly seekable) byte stream by feeding a decompressor object that has
the usual `decompress(data, max_length)`, `eof`, `needs_input` and
`unused_data` surface.
"""

import io
import os
import sys

BUFFER_SIZE = io.DEFAULT_BUFFER_SIZE


class BaseStream(io.BufferedIOBase):
    """Mode checks shared by the compressed-file classes."""

    def _check_not_closed(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")

    def _check_can_read(self):
        if not self.readable():
            raise io.UnsupportedOperation("File not open for reading")

    def _check_can_write(self):
        if not self.writable():
            raise io.UnsupportedOperation("File not open for writing")

    def _check_can_seek(self):
        if not self.readable():
            raise io.UnsupportedOperation("Seeking is only supported "
                                          "on files open for reading")
        if not self.seekable():
            raise io.UnsupportedOperation("The underlying file object "
                                          "does not support seeking")


class DecompressReader(io.RawIOBase):
    """Raw reader of the decompressed bytes of a compressed stream.

    `fp` gives the compressed bytes; `decomp_factory(**decomp_args)` makes a
    fresh decompressor for every stream (concatenated streams are read one
    after the other).  An exception of a class in `trailing_error` raised
    while starting a new stream after the first one ends the data quietly:
    the trailing bytes are taken as garbage, not as another stream.
    """

    def readable(self):
        return True

    def __init__(self, fp, decomp_factory, trailing_error=(), **decomp_args):
        self._fp = fp
        self._eof = False
        self._pos = 0
        # Size of the decompressed data, known once the end was reached.
        self._size = -1
        self._decomp_factory = decomp_factory
        self._decomp_args = decomp_args
        self._decompressor = decomp_factory(**decomp_args)
        self._trailing_error = trailing_error

    def close(self):
        self._decompressor = None
        return super().close()

    def seekable(self):
        return self._fp.seekable()

    def readinto(self, b):
        with memoryview(b) as view, view.cast("B") as byte_view:
            data = self.read(len(byte_view))
            byte_view[:len(data)] = data
        return len(data)

    def read(self, size=-1):
        if size < 0:
            return self.readall()
        if not size or self._eof:
            return b""
        data = None
        # The decompressor may answer b"" for a while (headers, or a stream
        # that ends exactly here): go on until data, a new stream or the end.
        while True:
            decomp = self._decompressor
            if decomp.eof:
                rawblock = decomp.unused_data or self._fp.read(BUFFER_SIZE)
                if not rawblock:
                    break
                # A new stream begins after the end of the previous one.
                self._decompressor = self._decomp_factory(**self._decomp_args)
                try:
                    data = self._decompressor.decompress(rawblock, size)
                except self._trailing_error:
                    # Trailing bytes that are not a stream: ignore them.
                    break
            else:
                if decomp.needs_input:
                    rawblock = self._fp.read(BUFFER_SIZE)
                    if not rawblock:
                        raise EOFError("Compressed file ended before the "
                                       "end-of-stream marker was reached")
                else:
                    rawblock = b""
                data = decomp.decompress(rawblock, size)
            if data:
                break
        if not data:
            self._eof = True
            self._size = self._pos
            return b""
        self._pos += len(data)
        return data

    def readall(self):
        chunks = []
        # Read in growing pieces so that the memory held stays near the
        # size of the result.
        while data := self.read(sys.maxsize):
            chunks.append(data)
        return b"".join(chunks)

    def _rewind(self):
        # Start over from the beginning of the compressed stream.
        self._fp.seek(0)
        self._eof = False
        self._pos = 0
        self._decompressor = self._decomp_factory(**self._decomp_args)

    def seek(self, offset, whence=io.SEEK_SET):
        if whence == io.SEEK_SET:
            pass
        elif whence == io.SEEK_CUR:
            offset = self._pos + offset
        elif whence == io.SEEK_END:
            if self._size < 0:
                while self.read(io.DEFAULT_BUFFER_SIZE):
                    pass
            offset = self._size + offset
        else:
            raise ValueError("Invalid value for whence: {}".format(whence))

        if offset < self._pos:
            self._rewind()
        else:
            offset -= self._pos

        # Read forward to the target, throwing the data away.
        while offset > 0:
            data = self.read(min(io.DEFAULT_BUFFER_SIZE, offset))
            if not data:
                break
            offset -= len(data)
        return self._pos

    def tell(self):
        return self._pos


# Modes of a CompressedFile.
_MODE_CLOSED = 0
_MODE_READ = 1
_MODE_WRITE = 3


class CompressedFile(BaseStream):
    """The file plumbing of BZ2File and LZMAFile.

    A subclass sets up `_mode` (one of the _MODE_ codes), `_fp` and
    `_closefp` through `_attach`, and then `_buffer` (an io.BufferedReader
    over a DecompressReader) for reading, or `_compressor` for writing;
    `_pos` counts the uncompressed bytes written.
    """

    def _attach(self, filename, mode, mode_code):
        # `mode` is the binary mode the file is opened with when a name is
        # given; a file object is used as it is.
        if isinstance(filename, (str, bytes, os.PathLike)):
            self._fp = io.open(filename, mode)
            self._closefp = True
            self._mode = mode_code
        elif hasattr(filename, "read") or hasattr(filename, "write"):
            self._fp = filename
            self._mode = mode_code
        else:
            raise TypeError("filename must be a str, bytes, file or PathLike object")

    def close(self):
        """Flush and close the file (a file object given is not closed)."""
        if self.closed:
            return
        try:
            if self._mode == _MODE_READ:
                self._buffer.close()
            elif self._mode == _MODE_WRITE:
                self._fp.write(self._compressor.flush())
                self._compressor = None
        finally:
            try:
                if self._closefp:
                    self._fp.close()
            finally:
                self._fp = None
                self._closefp = False
                self._mode = _MODE_CLOSED
                self._buffer = None

    @property
    def closed(self):
        """True if this file is closed."""
        return self._mode == _MODE_CLOSED

    @property
    def name(self):
        self._check_not_closed()
        return self._fp.name

    @property
    def mode(self):
        return "wb" if self._mode == _MODE_WRITE else "rb"

    def fileno(self):
        """The file descriptor of the underlying file."""
        self._check_not_closed()
        return self._fp.fileno()

    def seekable(self):
        """Whether the file supports seeking."""
        return self.readable() and self._buffer.seekable()

    def readable(self):
        """Whether the file was opened for reading."""
        self._check_not_closed()
        return self._mode == _MODE_READ

    def writable(self):
        """Whether the file was opened for writing."""
        self._check_not_closed()
        return self._mode == _MODE_WRITE

    def read(self, size=-1):
        """Up to `size` uncompressed bytes; everything to the end of the
        file when `size` is negative or omitted."""
        self._check_can_read()
        return self._buffer.read(size)

    def read1(self, size=-1):
        """Up to `size` bytes with at most one read of the underlying
        stream."""
        self._check_can_read()
        if size < 0:
            size = io.DEFAULT_BUFFER_SIZE
        return self._buffer.read1(size)

    def write(self, data):
        """Compresses and writes a bytes-like object; returns the number of
        uncompressed bytes written."""
        self._check_can_write()
        if isinstance(data, (bytes, bytearray)):
            length = len(data)
        else:
            data = memoryview(data)
            length = data.nbytes
        compressed = self._compressor.compress(data)
        self._fp.write(compressed)
        self._pos += length
        return length

    def seek(self, offset, whence=io.SEEK_SET):
        """Moves to an uncompressed offset (emulated, and slow: seeking
        backwards starts over from the beginning)."""
        self._check_can_seek()
        return self._buffer.seek(offset, whence)

    def tell(self):
        """The current uncompressed position."""
        self._check_not_closed()
        if self._mode == _MODE_READ:
            return self._buffer.tell()
        return self._pos


def check_open_args(mode, encoding, errors, newline):
    """The checks of open() in gzip, bz2 and lzma: text settings only with a
    text mode, and no text mode that also says binary."""
    if "t" in mode:
        if "b" in mode:
            raise ValueError("Invalid mode: %r" % (mode,))
    else:
        if encoding is not None:
            raise ValueError("Argument 'encoding' not supported in binary mode")
        if errors is not None:
            raise ValueError("Argument 'errors' not supported in binary mode")
        if newline is not None:
            raise ValueError("Argument 'newline' not supported in binary mode")
