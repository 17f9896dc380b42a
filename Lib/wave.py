"""Read and write WAV (RIFF/WAVE) audio files holding uncompressed PCM.

open() gives a Wave_read for mode 'rb' and a Wave_write for mode 'wb'.
Samples are little-endian in the file and handed over as they are stored.
"""

# Reading (Wave_read): the RIFF chunks are walked once when the object is
# made; the 'fmt ' chunk is unpacked into _Layout and the place and size of
# the 'data' chunk are kept.  Frames are then read straight from the file:
# _cursor counts the bytes of the data chunk already consumed, and setpos()
# moves it (seeking, or reading forward when the file cannot seek).
#
# Writing (Wave_write): the 44-byte header is written before the first
# frames, sized for the frame count given to setnframes() (or for the data
# of that first write); when the count written differs, writeframes() and
# close() seek back and put the true sizes in.  A data chunk of odd length
# gets the pad byte RIFF requires.

import builtins
import collections
import os
import struct
import sys

__all__ = ["open", "Error", "Wave_read", "Wave_write"]


class Error(Exception):
    """A WAV file this module cannot read, or a bad parameter for writing."""


WAVE_FORMAT_PCM = 0x0001
WAVE_FORMAT_EXTENSIBLE = 0xFFFE
# The GUID of KSDATAFORMAT_SUBTYPE_PCM as stored: fields little-endian.
_PCM_SUBFORMAT = bytes.fromhex("0100000000001000800000aa00389b71")

_wave_params = collections.namedtuple(
    "_wave_params", "nchannels sampwidth framerate nframes comptype compname")

_Layout = collections.namedtuple("_Layout", "channels width rate")

_RIFF_HEAD = struct.Struct("<4sL4s")
_CHUNK_HEAD = struct.Struct("<4sL")
_FMT_BASE = struct.Struct("<HHLLH")
_HEADER = struct.Struct("<4sL4s4sLHHLLHH4sL")


def _swapped(data, width):
    """Byte-swap every *width*-byte sample (needed on big-endian hosts)."""
    if width == 1:
        return data
    out = bytearray(len(data))
    for k in range(width):
        out[k::width] = data[width - 1 - k::width]
    return bytes(out)


_SWAP = sys.byteorder == "big"


def _warn_going(name):
    import warnings
    warnings.warn("%r is deprecated and slated for removal in Python 3.15"
                  % name, DeprecationWarning, stacklevel=3)


def _read_exact(fp, n):
    data = fp.read(n)
    if len(data) < n:
        raise EOFError
    return data


class Wave_read:
    """A WAV file opened for reading."""

    def __init__(self, f):
        self._owned = None
        if isinstance(f, (str, os.PathLike)):
            f = self._owned = builtins.open(f, "rb")
        self._fp = f
        try:
            self._scan()
        except BaseException:
            if self._owned is not None:
                self._owned.close()
            self._fp = None
            raise

    def _scan(self):
        fp = self._fp
        try:
            riff, _, wave = _RIFF_HEAD.unpack(_read_exact(fp, 12))
        except EOFError:
            raise EOFError("file is too short for a RIFF header") from None
        if riff != b"RIFF":
            raise Error("file does not start with RIFF id")
        if wave != b"WAVE":
            raise Error("not a WAVE file")
        self._layout = None
        while True:
            try:
                ident, size = _CHUNK_HEAD.unpack(_read_exact(fp, 8))
            except EOFError:
                raise Error("fmt chunk and/or data chunk missing") from None
            if ident == b"fmt ":
                self._layout = self._parse_fmt(fp.read(size + (size & 1)))
            elif ident == b"data":
                if self._layout is None:
                    raise Error("data chunk before fmt chunk")
                break
            else:
                self._skip(size + (size & 1))
        self._data_len = size
        try:
            self._data_start = fp.tell()
        except (AttributeError, OSError):
            self._data_start = None
        self._cursor = 0
        self._frame_bytes = self._layout.channels * self._layout.width
        self._nframes = size // self._frame_bytes

    def _skip(self, n):
        fp = self._fp
        try:
            fp.seek(n, 1)
            return
        except (AttributeError, OSError):
            pass
        while n > 0:
            got = len(fp.read(min(n, 65536)))
            if not got:
                return
            n -= got

    def _parse_fmt(self, body):
        if len(body) < _FMT_BASE.size + 2:
            raise Error("fmt chunk is too short")
        tag, channels, rate, _, _ = _FMT_BASE.unpack_from(body)
        bits = struct.unpack_from("<H", body, _FMT_BASE.size)[0]
        if tag == WAVE_FORMAT_EXTENSIBLE:
            # cbSize, valid bits, channel mask, then the sub-format GUID.
            if len(body) < _FMT_BASE.size + 2 + 24:
                raise Error("fmt chunk is too short")
            guid = body[_FMT_BASE.size + 10:_FMT_BASE.size + 26]
            if guid != _PCM_SUBFORMAT:
                raise Error("unknown extended format")
        elif tag != WAVE_FORMAT_PCM:
            raise Error("unknown format: %r" % (tag,))
        if channels == 0:
            raise Error("bad # of channels")
        width = (bits + 7) // 8
        if width == 0:
            raise Error("bad sample width")
        return _Layout(channels, width, rate)

    # -- queries -------------------------------------------------------

    def getfp(self):
        return self._fp

    def getnchannels(self):
        return self._layout.channels

    def getsampwidth(self):
        return self._layout.width

    def getframerate(self):
        return self._layout.rate

    def getnframes(self):
        return self._nframes

    def getcomptype(self):
        return "NONE"

    def getcompname(self):
        return "not compressed"

    def getparams(self):
        lay = self._layout
        return _wave_params(lay.channels, lay.width, lay.rate, self._nframes,
                            "NONE", "not compressed")

    def getmarkers(self):
        _warn_going("Wave_read.getmarkers")
        return None

    def getmark(self, id):
        _warn_going("Wave_read.getmark")
        raise Error("no marks")

    def tell(self):
        return self._cursor // self._frame_bytes

    # -- reading -------------------------------------------------------

    def _check_open(self):
        if self._fp is None:
            raise ValueError("I/O operation on closed file")

    def setpos(self, pos):
        """Move to frame *pos* (0 .. getnframes())."""
        self._check_open()
        if not 0 <= pos <= self._nframes:
            raise Error("position not in range")
        target = pos * self._frame_bytes
        if self._data_start is not None:
            self._fp.seek(self._data_start + target)
        elif target >= self._cursor:
            self._skip(target - self._cursor)
        else:
            raise Error("cannot move backwards in a stream that cannot seek")
        self._cursor = target

    def rewind(self):
        self.setpos(0)

    def readframes(self, nframes):
        """Return up to *nframes* frames as bytes (b'' at the end)."""
        self._check_open()
        left = self._data_len - self._cursor
        want = min(max(nframes, 0) * self._frame_bytes, left)
        if want <= 0:
            return b""
        data = self._fp.read(want)
        # A file cut short may end in the middle of a frame.
        data = data[:len(data) - len(data) % self._frame_bytes]
        self._cursor += len(data)
        if _SWAP:
            data = _swapped(data, self._layout.width)
        return data

    def close(self):
        self._fp = None
        owned, self._owned = self._owned, None
        if owned is not None:
            owned.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __del__(self):
        if getattr(self, "_owned", None) is not None:
            self.close()


class Wave_write:
    """A WAV file opened for writing."""

    def __init__(self, f):
        self._owned = None
        if isinstance(f, (str, os.PathLike)):
            f = self._owned = builtins.open(f, "wb")
        self._fp = f
        self._channels = 0
        self._width = 0
        self._rate = 0
        self._declared = 0        # frames the header was (or will be) sized for
        self._written = 0         # data bytes written so far
        self._header_at = None    # file offset of the header once written
        self._header_len = 0      # data length the written header states

    # -- parameters ----------------------------------------------------

    def _unstarted(self):
        if self._header_at is not None:
            raise Error("cannot change parameters after starting to write")

    def setnchannels(self, nchannels):
        self._unstarted()
        if nchannels < 1:
            raise Error("bad # of channels")
        self._channels = nchannels

    def getnchannels(self):
        if not self._channels:
            raise Error("number of channels not set")
        return self._channels

    def setsampwidth(self, sampwidth):
        self._unstarted()
        if not 1 <= sampwidth <= 4:
            raise Error("bad sample width")
        self._width = sampwidth

    def getsampwidth(self):
        if not self._width:
            raise Error("sample width not set")
        return self._width

    def setframerate(self, framerate):
        self._unstarted()
        if framerate <= 0:
            raise Error("bad frame rate")
        self._rate = int(round(framerate))

    def getframerate(self):
        if not self._rate:
            raise Error("frame rate not set")
        return self._rate

    def setnframes(self, nframes):
        self._unstarted()
        self._declared = nframes

    def getnframes(self):
        return self._frames_written()

    def setcomptype(self, comptype, compname):
        self._unstarted()
        if comptype not in ("NONE",):
            raise Error("unsupported compression type")

    def getcomptype(self):
        return "NONE"

    def getcompname(self):
        return "not compressed"

    def setparams(self, params):
        nchannels, sampwidth, framerate, nframes, comptype, compname = params
        self._unstarted()
        self.setnchannels(nchannels)
        self.setsampwidth(sampwidth)
        self.setframerate(framerate)
        self.setnframes(nframes)
        self.setcomptype(comptype, compname)

    def getparams(self):
        if not (self._channels and self._width and self._rate):
            raise Error("not all parameters set")
        return _wave_params(self._channels, self._width, self._rate,
                            self._frames_written(), "NONE", "not compressed")

    def setmark(self, id, pos, name):
        _warn_going("Wave_write.setmark")
        raise Error("setmark() not supported")

    def getmark(self, id):
        _warn_going("Wave_write.getmark")
        raise Error("no marks")

    def getmarkers(self):
        _warn_going("Wave_write.getmarkers")
        return None

    def _frame_bytes(self):
        return self._channels * self._width

    def _frames_written(self):
        size = self._frame_bytes()
        return self._written // size if size else 0

    def tell(self):
        return self._frames_written()

    # -- writing -------------------------------------------------------

    def _header(self, data_len):
        frame = self._frame_bytes()
        riff_len = 36 + data_len + (data_len & 1)
        return _HEADER.pack(b"RIFF", riff_len, b"WAVE", b"fmt ", 16,
                            WAVE_FORMAT_PCM, self._channels, self._rate,
                            self._rate * frame, frame, self._width * 8,
                            b"data", data_len)

    def _start(self, first_len):
        if not self._channels:
            raise Error("# channels not specified")
        if not self._width:
            raise Error("sample width not specified")
        if not self._rate:
            raise Error("sampling rate not specified")
        data_len = self._declared * self._frame_bytes() or first_len
        try:
            self._header_at = self._fp.tell()
        except (AttributeError, OSError):
            self._header_at = -1      # cannot go back: sizes must be right
        self._fp.write(self._header(data_len))
        self._header_len = data_len

    def writeframesraw(self, data):
        """Append frames without correcting the header's sizes yet."""
        if self._fp is None:
            raise ValueError("I/O operation on closed file")
        if not isinstance(data, (bytes, bytearray)):
            data = memoryview(data).cast("B")
        if self._header_at is None:
            self._start(len(data))
        if _SWAP:
            data = _swapped(bytes(data), self._width)
        self._fp.write(data)
        self._written += len(data)

    def writeframes(self, data):
        """Append frames and make the header state the data written so far."""
        self.writeframesraw(data)
        if self._header_len != self._written:
            self._patch()

    def _patch(self):
        if self._header_at < 0:
            raise Error("the frame count written differs from the header's "
                        "and the output stream cannot seek to correct it")
        fp = self._fp
        end = fp.tell()
        fp.seek(self._header_at)
        fp.write(self._header(self._written))
        fp.seek(end)
        self._header_len = self._written

    def close(self):
        """Finish the file: header sizes, pad byte, flush; close it if owned."""
        fp = self._fp
        if fp is None:
            return
        try:
            if self._header_at is None:
                self._start(0)
            if self._written & 1:
                fp.write(b"\0")
            if self._header_len != self._written:
                self._patch()
            fp.flush()
        finally:
            self._fp = None
            owned, self._owned = self._owned, None
            if owned is not None:
                owned.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __del__(self):
        if getattr(self, "_fp", None) is not None:
            self.close()


def open(f, mode=None):
    """Open WAV file *f* (a path or a binary file object).

    mode 'rb' (or 'r') reads, 'wb' (or 'w') writes; when omitted it is taken
    from f.mode, else 'rb'.
    """
    if mode is None:
        mode = getattr(f, "mode", "rb")
    if mode in ("r", "rb"):
        return Wave_read(f)
    if mode in ("w", "wb"):
        return Wave_write(f)
    raise Error("mode must be 'r', 'rb', 'w', or 'wb'")
