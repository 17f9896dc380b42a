"""Reading and writing bzip2-compressed data.

BZ2File reads and writes .bz2 files (several concatenated streams are read
as one), open() wraps it for text, and compress()/decompress() work in one
call.  BZ2Compressor and BZ2Decompressor, from the native _bz2 module, work
incrementally.
"""

__all__ = ["BZ2File", "BZ2Compressor", "BZ2Decompressor",
           "open", "compress", "decompress"]

import io
import os
import _compression

from _bz2 import BZ2Compressor, BZ2Decompressor
from _compression import _MODE_CLOSED, _MODE_READ, _MODE_WRITE


class BZ2File(_compression.CompressedFile):
    """A file object giving access to a bzip2-compressed file.

    `filename` is a file name (str, bytes or path-like) or a file object to
    read from or write to.  `mode` is "r" (the default), "w", "x" or "a",
    optionally followed by "b".  `compresslevel` (1 to 9) applies to
    writing.
    """

    def __init__(self, filename, mode="r", *, compresslevel=9):
        self._fp = None
        self._closefp = False
        self._mode = _MODE_CLOSED

        if not (1 <= compresslevel <= 9):
            raise ValueError("compresslevel must be between 1 and 9")

        if mode in ("", "r", "rb"):
            mode = "rb"
            mode_code = _MODE_READ
        elif mode in ("w", "wb"):
            mode = "wb"
            mode_code = _MODE_WRITE
            self._compressor = BZ2Compressor(compresslevel)
        elif mode in ("x", "xb"):
            mode = "xb"
            mode_code = _MODE_WRITE
            self._compressor = BZ2Compressor(compresslevel)
        elif mode in ("a", "ab"):
            mode = "ab"
            mode_code = _MODE_WRITE
            self._compressor = BZ2Compressor(compresslevel)
        else:
            raise ValueError("Invalid mode: %r" % (mode,))

        self._attach(filename, mode, mode_code)

        if self._mode == _MODE_READ:
            raw = _compression.DecompressReader(self._fp, BZ2Decompressor,
                                                trailing_error=OSError)
            self._buffer = io.BufferedReader(raw)
        else:
            self._pos = 0

    def peek(self, n=0):
        """Buffered data without advancing the file position (at least one
        byte unless at the end of the file)."""
        self._check_can_read()
        return self._buffer.peek(n)

    def readinto(self, b):
        """Reads bytes into `b`; returns their number."""
        self._check_can_read()
        return self._buffer.readinto(b)

    def readline(self, size=-1):
        """One line of uncompressed bytes, at most `size` bytes long."""
        if not isinstance(size, int):
            if not hasattr(size, "__index__"):
                raise TypeError("Integer argument expected")
            size = size.__index__()
        self._check_can_read()
        return self._buffer.readline(size)

    def readlines(self, size=-1):
        """A list of lines of uncompressed bytes."""
        if not isinstance(size, int):
            if not hasattr(size, "__index__"):
                raise TypeError("Integer argument expected")
            size = size.__index__()
        self._check_can_read()
        return self._buffer.readlines(size)

    def writelines(self, seq):
        """Writes each bytes-like object of `seq`."""
        for line in seq:
            self.write(line)


def open(filename, mode="rb", compresslevel=9,
         encoding=None, errors=None, newline=None):
    """Opens a bzip2-compressed file in binary or text mode.

    `mode` is one of "r", "rb", "w", "wb", "x", "xb", "a", "ab" for binary
    mode, or "rt", "wt", "xt", "at" for text mode (default "rb").  In text
    mode the BZ2File is wrapped in an io.TextIOWrapper with the given
    encoding, error handling and newline behaviour.
    """
    _compression.check_open_args(mode, encoding, errors, newline)
    bz_mode = mode.replace("t", "")
    binary_file = BZ2File(filename, bz_mode, compresslevel=compresslevel)

    if "t" in mode:
        encoding = io.text_encoding(encoding)
        return io.TextIOWrapper(binary_file, encoding, errors, newline)
    return binary_file


def compress(data, compresslevel=9):
    """Compresses a block of data in one call."""
    comp = BZ2Compressor(compresslevel)
    return comp.compress(data) + comp.flush()


def decompress(data):
    """Decompresses a block of data in one call; several concatenated
    streams give their contents one after the other."""
    results = []
    while data:
        decomp = BZ2Decompressor()
        try:
            res = decomp.decompress(data)
        except OSError:
            if results:
                break  # what follows the last stream is not a stream
            raise
        results.append(res)
        if not decomp.eof:
            raise ValueError("Compressed data ended before the "
                             "end-of-stream marker was reached")
        data = decomp.unused_data
    return b"".join(results)
