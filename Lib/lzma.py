"""Read and write data compressed with LZMA, in the .xz and legacy .lzma
containers or raw: whole byte strings (compress, decompress), files
(LZMAFile, open) and incremental coding (LZMACompressor, LZMADecompressor)."""

# The codec, its constants and LZMAError come from the native _lzma module
# (which raises LZMAError as this module's attribute). The file class is
# _compression.BaseStream with an LZMA codec; the container format and the
# filter chain given here are passed through to it unchanged.

__all__ = [
    # integrity checks
    "CHECK_NONE", "CHECK_CRC32", "CHECK_CRC64", "CHECK_SHA256", "CHECK_ID_MAX",
    "CHECK_UNKNOWN",
    # filters
    "FILTER_LZMA1", "FILTER_LZMA2", "FILTER_DELTA", "FILTER_X86",
    "FILTER_IA64", "FILTER_ARM", "FILTER_ARMTHUMB", "FILTER_POWERPC",
    "FILTER_SPARC",
    # containers, match finders, compression modes and presets
    "FORMAT_AUTO", "FORMAT_XZ", "FORMAT_ALONE", "FORMAT_RAW",
    "MF_HC3", "MF_HC4", "MF_BT2", "MF_BT3", "MF_BT4",
    "MODE_FAST", "MODE_NORMAL", "PRESET_DEFAULT", "PRESET_EXTREME",
    # classes and functions
    "LZMACompressor", "LZMADecompressor", "LZMAFile", "LZMAError",
    "open", "compress", "decompress", "is_check_supported",
]

import _compression
from _lzma import *
from _lzma import _encode_filter_properties, _decode_filter_properties


class LZMAFile(_compression.BaseStream):
    """A file of LZMA-compressed data, read or written as its decoded bytes.

    `filename` is a path (str, bytes or path-like), or a file object to read
    from or write to, which close() leaves open. `mode` is 'r' (the
    default) or 'rb' to read; 'w', 'x' or 'a' (or with 'b') to write a new
    stream, appending it in mode 'a'.

    `format` is the container (FORMAT_AUTO when reading and FORMAT_XZ when
    writing if not given); `filters` is a filter chain, which FORMAT_RAW
    needs both ways. Only writing takes `check` (the integrity check, .xz
    only) and `preset` (a compression level, 0 to 9, optionally or'ed with
    PRESET_EXTREME). Reading decodes every stream of a multi-stream file.
    """

    def __init__(self, filename=None, mode="r", *,
                 format=None, check=-1, preset=None, filters=None):
        if _compression.mode_kind(mode) == "r":
            if check != -1:
                raise ValueError(
                    "Cannot specify an integrity check when opening a file for reading")
            if preset is not None:
                raise ValueError(
                    "Cannot specify a preset compression level when opening a file for reading")
            self._begin_reading(filename, LZMADecompressor, LZMAError,
                                format=FORMAT_AUTO if format is None else format,
                                filters=filters)
        else:
            packer = LZMACompressor(format=FORMAT_XZ if format is None else format,
                                    check=check, preset=preset, filters=filters)
            self._begin_writing(filename, mode, packer)


def open(filename, mode="rb", *, format=None, check=-1, preset=None,
         filters=None, encoding=None, errors=None, newline=None):
    """Open an LZMA file as an LZMAFile, or in a TextIOWrapper when `mode`
    has 't' ('rt', 'wt', 'xt', 'at'); the text arguments apply only then,
    the others are LZMAFile's."""
    return _compression.open_with_text(LZMAFile, filename, mode, encoding, errors,
                                       newline, format=format, check=check,
                                       preset=preset, filters=filters)


def compress(data, format=FORMAT_XZ, check=-1, preset=None, filters=None):
    """Return `data` compressed as one stream; the arguments are those of
    LZMACompressor."""
    packer = LZMACompressor(format=format, check=check, preset=preset, filters=filters)
    return packer.compress(data) + packer.flush()


def decompress(data, format=FORMAT_AUTO, memlimit=None, filters=None):
    """Return the decoded bytes of every stream in `data`; the arguments
    are those of LZMADecompressor. Empty `data` is an unfinished stream."""
    def new_decompressor():
        return LZMADecompressor(format=format, memlimit=memlimit, filters=filters)
    return _compression.decode_streams(data, new_decompressor, LZMAError, LZMAError)
