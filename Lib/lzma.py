"""Reading and writing LZMA-compressed data (.xz and legacy .lzma files,
and raw streams).

LZMAFile reads and writes compressed files (concatenated streams are read
as one), open() wraps it for text, and compress()/decompress() work in one
call.  LZMACompressor and LZMADecompressor, from the native _lzma module,
work incrementally.
"""

__all__ = [
    "CHECK_NONE", "CHECK_CRC32", "CHECK_CRC64", "CHECK_SHA256",
    "CHECK_ID_MAX", "CHECK_UNKNOWN",
    "FILTER_LZMA1", "FILTER_LZMA2", "FILTER_DELTA", "FILTER_X86", "FILTER_IA64",
    "FILTER_ARM", "FILTER_ARMTHUMB", "FILTER_POWERPC", "FILTER_SPARC",
    "FORMAT_AUTO", "FORMAT_XZ", "FORMAT_ALONE", "FORMAT_RAW",
    "MF_HC3", "MF_HC4", "MF_BT2", "MF_BT3", "MF_BT4",
    "MODE_FAST", "MODE_NORMAL", "PRESET_DEFAULT", "PRESET_EXTREME",

    "LZMACompressor", "LZMADecompressor", "LZMAFile", "LZMAError",
    "open", "compress", "decompress", "is_check_supported",
]

import io
import os
import _compression

from _lzma import *
from _lzma import _encode_filter_properties, _decode_filter_properties
from _compression import _MODE_CLOSED, _MODE_READ, _MODE_WRITE


class LZMAFile(_compression.CompressedFile):
    """A file object giving access to an LZMA-compressed file.

    `filename` is a file name (str, bytes or path-like) or a file object.
    `mode` is "r" (the default), "w", "x" or "a", optionally followed by
    "b".  For reading, `format` and `filters` describe the input (any .xz
    or .lzma file by default); for writing, `format`, `check`, `preset` and
    `filters` describe the output, as for LZMACompressor.
    """

    def __init__(self, filename=None, mode="r", *,
                 format=None, check=-1, preset=None, filters=None):
        self._fp = None
        self._closefp = False
        self._mode = _MODE_CLOSED

        if mode in ("r", "rb"):
            if check != -1:
                raise ValueError("Cannot specify an integrity check "
                                 "when opening a file for reading")
            if preset is not None:
                raise ValueError("Cannot specify a preset compression "
                                 "level when opening a file for reading")
            if format is None:
                format = FORMAT_AUTO
            mode_code = _MODE_READ
        elif mode in ("w", "wb", "a", "ab", "x", "xb"):
            if format is None:
                format = FORMAT_XZ
            mode_code = _MODE_WRITE
            self._compressor = LZMACompressor(format=format, check=check,
                                              preset=preset, filters=filters)
            self._pos = 0
        else:
            raise ValueError("Invalid mode: {!r}".format(mode))

        if "b" not in mode:
            mode += "b"
        self._attach(filename, mode, mode_code)

        if self._mode == _MODE_READ:
            raw = _compression.DecompressReader(self._fp, LZMADecompressor,
                                                trailing_error=LZMAError,
                                                format=format, filters=filters)
            self._buffer = io.BufferedReader(raw)

    def peek(self, size=-1):
        """Buffered data without advancing the file position."""
        self._check_can_read()
        return self._buffer.peek(size)

    def readline(self, size=-1):
        """One line of uncompressed bytes, at most `size` bytes long."""
        self._check_can_read()
        return self._buffer.readline(size)


def open(filename, mode="rb", *,
         format=None, check=-1, preset=None, filters=None,
         encoding=None, errors=None, newline=None):
    """Opens an LZMA-compressed file in binary or text mode.

    `mode` is one of "r", "rb", "w", "wb", "x", "xb", "a", "ab" for binary
    mode, or "rt", "wt", "xt", "at" for text mode (default "rb").  The
    format arguments are those of LZMAFile; in text mode the file is
    wrapped in an io.TextIOWrapper with the given encoding, error handling
    and newline behaviour.
    """
    _compression.check_open_args(mode, encoding, errors, newline)
    lz_mode = mode.replace("t", "")
    binary_file = LZMAFile(filename, lz_mode, format=format, check=check,
                           preset=preset, filters=filters)

    if "t" in mode:
        encoding = io.text_encoding(encoding)
        return io.TextIOWrapper(binary_file, encoding, errors, newline)
    return binary_file


def compress(data, format=FORMAT_XZ, check=-1, preset=None, filters=None):
    """Compresses a block of data in one call."""
    comp = LZMACompressor(format, check, preset, filters)
    return comp.compress(data) + comp.flush()


def decompress(data, format=FORMAT_AUTO, memlimit=None, filters=None):
    """Decompresses a block of data in one call; several concatenated
    streams give their contents one after the other."""
    results = []
    while True:
        decomp = LZMADecompressor(format, memlimit, filters)
        try:
            res = decomp.decompress(data)
        except LZMAError:
            if results:
                break  # what follows the last stream is not a stream
            raise
        results.append(res)
        if not decomp.eof:
            raise LZMAError("Compressed data ended before the "
                            "end-of-stream marker was reached")
        data = decomp.unused_data
        if not data:
            break
    return b"".join(results)
