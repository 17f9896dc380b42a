"""Read and write WAV (RIFF/WAVE) audio files holding uncompressed PCM.

open() gives a Wave_read for mode 'rb' and a Wave_write for mode 'wb'.
Samples are little-endian in the file and handed over as they are stored.
"""

# Both classes derive from _WaveFile, which keeps the binary file (_fp,
# None once closed) and the one opened here from a path (_owned), and does
# the closing: close() runs the subclass's _finish() and then lets go of
# the file.
#
# Reading (Wave_read): the RIFF chunks are walked once when the object is
# made; the 'fmt ' chunk becomes a _Layout and the place and size of the
# 'data' chunk are kept.  Frames are then read straight from the file:
# _cursor counts the bytes of the data chunk already consumed, and setpos()
# moves it (seeking, or reading forward when the file cannot seek).
#
# Writing (Wave_write): the three format parameters live in the dict _fmt
# until the header goes out, just before the first frames (or at close()).
# The header states a data size: the frame count given to setnframes() if
# any, else the size of that first write.  _stated remembers what the
# header on file says and _sent how much was written; _settle() rewrites
# the header in place when the two differ, which writeframes() and
# _finish() ask for.  A data chunk of odd length gets the pad byte RIFF
# requires.

import array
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
# The 16 bytes every fmt chunk starts with: format tag, channels, frame
# rate, bytes per second, bytes per frame, bits per sample.
_FMT = struct.Struct("<HHLLHH")
# What WAVE_FORMAT_EXTENSIBLE adds: extension size, valid bits, channel
# mask, sub-format GUID.
_FMT_EXTENSION = struct.Struct("<HHL16s")
_HEADER_SIZE = _RIFF_HEAD.size + 2 * _CHUNK_HEAD.size + _FMT.size

_SWAP = sys.byteorder == "big"


# array typecodes by item size, for swapping whole buffers of samples.
_SAMPLE_CODES = {array.array(code).itemsize: code for code in "hiq"}


def _swapped(data, width):
    """Byte-swap every *width*-byte sample (needed on big-endian hosts)."""
    if width == 1:
        return data
    code = _SAMPLE_CODES.get(width)
    if code is not None:
        samples = array.array(code, data)
        samples.byteswap()
        return samples.tobytes()
    return b"".join(data[at:at + width][::-1] for at in range(0, len(data), width))


def _warn_going(name):
    import warnings
    warnings.warn("%r is deprecated and slated for removal in Python 3.15"
                  % name, DeprecationWarning, stacklevel=3)


def _read_exact(fp, n):
    data = fp.read(n)
    if len(data) < n:
        raise EOFError
    return data


def _layout_from_fmt(body):
    """The _Layout a fmt chunk describes; Error for anything but PCM."""
    if len(body) < _FMT.size:
        raise Error("fmt chunk is too short")
    tag, channels, rate, _, _, bits = _FMT.unpack_from(body)
    if tag == WAVE_FORMAT_EXTENSIBLE:
        if len(body) < _FMT.size + _FMT_EXTENSION.size:
            raise Error("fmt chunk is too short")
        subformat = _FMT_EXTENSION.unpack_from(body, _FMT.size)[-1]
        if subformat != _PCM_SUBFORMAT:
            raise Error("unknown extended format")
    elif tag != WAVE_FORMAT_PCM:
        raise Error("unknown format: %r" % (tag,))
    if channels == 0:
        raise Error("bad # of channels")
    width = (bits + 7) // 8
    if width == 0:
        raise Error("bad sample width")
    return _Layout(channels, width, rate)


class _WaveFile:
    """The file handling Wave_read and Wave_write share."""

    _fp = None
    _owned = None

    def _adopt(self, f, mode):
        if isinstance(f, (str, os.PathLike)):
            f = self._owned = builtins.open(f, mode)
        self._fp = f

    def _live(self):
        if self._fp is None:
            raise ValueError("I/O operation on closed file")
        return self._fp

    def _finish(self):
        pass

    def close(self):
        if self._fp is None:
            return
        try:
            self._finish()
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
        self.close()


class Wave_read(_WaveFile):
    """A WAV file opened for reading."""

    def __init__(self, f):
        self._adopt(f, "rb")
        try:
            self._scan()
        except BaseException:
            self.close()
            raise

    def _scan(self):
        fp = self._fp
        try:
            riff, _, wave = _RIFF_HEAD.unpack(_read_exact(fp, _RIFF_HEAD.size))
        except EOFError:
            raise EOFError("file is too short for a RIFF header") from None
        if riff != b"RIFF":
            raise Error("file does not start with RIFF id")
        if wave != b"WAVE":
            raise Error("not a WAVE file")
        layout = None
        while True:
            try:
                ident, size = _CHUNK_HEAD.unpack(
                    _read_exact(fp, _CHUNK_HEAD.size))
            except EOFError:
                raise Error("fmt chunk and/or data chunk missing") from None
            if ident == b"data":
                break
            padded = size + (size & 1)
            if ident == b"fmt ":
                layout = _layout_from_fmt(fp.read(padded))
            else:
                self._skip(padded)
        if layout is None:
            raise Error("data chunk before fmt chunk")
        self._layout = layout
        self._data_len = size
        try:
            self._data_start = fp.tell()
        except (AttributeError, OSError):
            self._data_start = None
        self._cursor = 0
        self._frame_bytes = layout.channels * layout.width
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

    def setpos(self, pos):
        """Move to frame *pos* (0 .. getnframes())."""
        fp = self._live()
        if not 0 <= pos <= self._nframes:
            raise Error("position not in range")
        target = pos * self._frame_bytes
        if self._data_start is not None:
            fp.seek(self._data_start + target)
        elif target >= self._cursor:
            self._skip(target - self._cursor)
        else:
            raise Error("cannot move backwards in a stream that cannot seek")
        self._cursor = target

    def rewind(self):
        self.setpos(0)

    def readframes(self, nframes):
        """Return up to *nframes* frames as bytes (b'' at the end)."""
        fp = self._live()
        left = self._data_len - self._cursor
        want = min(max(nframes, 0) * self._frame_bytes, left)
        if want <= 0:
            return b""
        data = fp.read(want)
        # A file cut short may end in the middle of a frame.
        data = data[:len(data) - len(data) % self._frame_bytes]
        self._cursor += len(data)
        if _SWAP:
            data = _swapped(data, self._layout.width)
        return data


def _checked_channels(value):
    if value < 1:
        raise Error("bad # of channels")
    return value


def _checked_width(value):
    if not 1 <= value <= 4:
        raise Error("bad sample width")
    return value


def _checked_rate(value):
    if value <= 0:
        raise Error("bad frame rate")
    return int(round(value))


def _check_compression(comptype):
    if comptype != "NONE":
        raise Error("unsupported compression type")


# Wave_write's format parameters: the check applied when one is set, the
# complaint of its getter while it is unset, and the complaint when frames
# are written without it.
_FORMAT_FIELDS = {
    "nchannels": (_checked_channels, "number of channels not set",
                  "# channels not specified"),
    "sampwidth": (_checked_width, "sample width not set",
                  "sample width not specified"),
    "framerate": (_checked_rate, "frame rate not set",
                  "sampling rate not specified"),
}


class Wave_write(_WaveFile):
    """A WAV file opened for writing."""

    def __init__(self, f):
        self._adopt(f, "wb")
        self._fmt = dict.fromkeys(_FORMAT_FIELDS, 0)
        self._planned = 0       # frames announced by setnframes()
        self._sent = 0          # bytes of frame data written
        self._stated = None     # data size the header on file states
        self._home = None       # file offset of that header, if seekable

    # -- parameters ----------------------------------------------------

    def _assign(self, comptype="NONE", **values):
        if self._stated is not None:
            raise Error("cannot change parameters after starting to write")
        checked = {name: _FORMAT_FIELDS[name][0](value)
                   for name, value in values.items()}
        _check_compression(comptype)
        self._fmt.update(checked)

    def setnchannels(self, nchannels):
        self._assign(nchannels=nchannels)

    def setsampwidth(self, sampwidth):
        self._assign(sampwidth=sampwidth)

    def setframerate(self, framerate):
        self._assign(framerate=framerate)

    def setnframes(self, nframes):
        self._assign()
        self._planned = nframes

    def setcomptype(self, comptype, compname):
        self._assign(comptype)

    def setparams(self, params):
        """Set all six parameters from a tuple like getparams() returns.

        Nothing changes unless every value is acceptable.
        """
        nchannels, sampwidth, framerate, nframes, comptype, _ = params
        self._assign(comptype, nchannels=nchannels, sampwidth=sampwidth,
                     framerate=framerate)
        self._planned = nframes

    def setmark(self, id, pos, name):
        _warn_going("Wave_write.setmark")
        raise Error("setmark() not supported")

    def _field(self, name):
        value = self._fmt[name]
        if not value:
            raise Error(_FORMAT_FIELDS[name][1])
        return value

    def getnchannels(self):
        return self._field("nchannels")

    def getsampwidth(self):
        return self._field("sampwidth")

    def getframerate(self):
        return self._field("framerate")

    def getnframes(self):
        return self.tell()

    def getcomptype(self):
        return "NONE"

    def getcompname(self):
        return "not compressed"

    def getparams(self):
        if not all(self._fmt.values()):
            raise Error("not all parameters set")
        fmt = self._fmt
        return _wave_params(fmt["nchannels"], fmt["sampwidth"],
                            fmt["framerate"], self.tell(), "NONE",
                            "not compressed")

    def getmark(self, id):
        _warn_going("Wave_write.getmark")
        raise Error("no marks")

    def getmarkers(self):
        _warn_going("Wave_write.getmarkers")
        return None

    # -- writing -------------------------------------------------------

    def _frame_size(self):
        return self._fmt["nchannels"] * self._fmt["sampwidth"]

    def tell(self):
        size = self._frame_size()
        return self._sent // size if size else 0

    def writeframesraw(self, data):
        """Append frames without correcting the header's sizes yet."""
        self._emit(data)

    def writeframes(self, data):
        """Append frames and make the header state the data written so far."""
        self._emit(data)
        self._settle()

    def _emit(self, data):
        fp = self._live()
        view = memoryview(data)
        if self._stated is None:
            for name, (_, _, missing) in _FORMAT_FIELDS.items():
                if not self._fmt[name]:
                    raise Error(missing)
            try:
                self._home = fp.tell()
            except (AttributeError, OSError):
                self._home = None
            self._put_header(self._planned * self._frame_size()
                             or view.nbytes)
        if view.nbytes:
            fp.write(_swapped(view.tobytes(), self._fmt["sampwidth"])
                     if _SWAP else view)
            self._sent += view.nbytes

    def _put_header(self, data_len):
        fmt = self._fmt
        frame = self._frame_size()
        riff_len = _HEADER_SIZE - 8 + data_len + (data_len & 1)
        self._fp.write(b"".join((
            _RIFF_HEAD.pack(b"RIFF", riff_len, b"WAVE"),
            _CHUNK_HEAD.pack(b"fmt ", _FMT.size),
            _FMT.pack(WAVE_FORMAT_PCM, fmt["nchannels"], fmt["framerate"],
                      fmt["framerate"] * frame, frame, fmt["sampwidth"] * 8),
            _CHUNK_HEAD.pack(b"data", data_len))))
        self._stated = data_len

    def _settle(self):
        if self._stated == self._sent:
            return
        if self._home is None:
            raise Error("the frame count written differs from the header's "
                        "and the output stream cannot seek to correct it")
        fp = self._fp
        end = fp.tell()
        fp.seek(self._home)
        self._put_header(self._sent)
        fp.seek(end)

    def _finish(self):
        # A file with no frames still gets its header, saying so.
        self._emit(b"")
        if self._sent & 1:
            self._fp.write(b"\0")
        self._settle()
        self._fp.flush()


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
