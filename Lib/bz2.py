"""Read and write bzip2-compressed data: whole byte strings (compress,
decompress), files (BZ2File, open) and incremental coding (BZ2Compressor,
BZ2Decompressor)."""

# The codec itself is the native _bz2 module; the file class is
# _compression.BaseStream with bzip2 chosen as its codec. A corrupt stream is
# an OSError from the decompressor, which is also how padding after the last
# stream of a file is recognised and skipped.

__all__ = ["BZ2File", "BZ2Compressor", "BZ2Decompressor",
           "open", "compress", "decompress"]

from operator import index as _index

import _compression
from _bz2 import BZ2Compressor, BZ2Decompressor


def _check_level(compresslevel):
    if not 1 <= compresslevel <= 9:
        raise ValueError("compresslevel must be between 1 and 9")


def _line_limit(size):
    # readline() and readlines() take any integer-like limit.
    try:
        return _index(size)
    except TypeError:
        raise TypeError("Integer argument expected") from None


class BZ2File(_compression.BaseStream):
    """A file of bzip2-compressed data, read or written as its decoded bytes.

    `filename` is a path (str, bytes or path-like), or a file object to read
    from or write to, which close() leaves open. `mode` is 'r' (the
    default), 'rb' or '' to read; 'w', 'x' or 'a' (or with 'b') to write a new
    stream, appending it in mode 'a'. `compresslevel` (1 to 9) applies to
    writing. Reading decodes every stream of a multi-stream file.
    """

    def __init__(self, filename, mode="r", *, compresslevel=9):
        _check_level(compresslevel)
        if mode == "":
            mode = "r"           # an empty mode reads, as "r" does
        if _compression.mode_kind(mode) == "r":
            self._begin_reading(filename, BZ2Decompressor, OSError)
        else:
            self._begin_writing(filename, mode, BZ2Compressor(compresslevel))

    def readline(self, size=-1):
        return super().readline(_line_limit(size))

    def readlines(self, size=-1):
        return super().readlines(_line_limit(size))


def open(filename, mode="rb", compresslevel=9,
         encoding=None, errors=None, newline=None):
    """Open a bzip2 file as a BZ2File, or in a TextIOWrapper when `mode`
    has 't' ('rt', 'wt', 'xt', 'at'); the text arguments apply only then."""
    return _compression.open_with_text(BZ2File, filename, mode, encoding, errors,
                                       newline, compresslevel=compresslevel)


def compress(data, compresslevel=9):
    """Return `data` compressed as one bzip2 stream."""
    packer = BZ2Compressor(compresslevel)
    return packer.compress(data) + packer.flush()


def decompress(data):
    """Return the decoded bytes of every bzip2 stream in `data`; empty
    `data` holds no stream and decodes to b""."""
    if not data:
        return b""
    return _compression.decode_streams(data, BZ2Decompressor, OSError, ValueError)
