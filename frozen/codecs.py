"""Codec registry access and the base classes codec modules build on.

The registry itself lives in the native `_codecs` module; this module
re-exports its functions and adds the classes a codec module derives from,
the stream wrappers, and the helpers that fetch one piece of a codec."""

# Layout.
#   * Everything `_codecs` offers is re-exported unchanged (lookup, register,
#     encode, the per-codec conversion functions, the error handlers).
#   * CodecInfo is a 4-tuple (encode, decode, reader, writer) carrying the
#     incremental classes and the name as attributes.
#   * Stateless conversion: Codec. Chunked conversion: the Incremental*
#     classes; the Buffered* variants keep the unconsumed tail of the input
#     and hand it back to the subclass's `_buffer_encode` / `_buffer_decode`
#     (input, errors, final) -> (output, consumed) on the next call.
#   * Streams: StreamWriter encodes and writes at once. StreamReader keeps
#     two pieces of state: `_raw`, bytes read but not yet decodable, and
#     `_ready`, decoded output not yet handed out; `_pull` moves one chunk
#     from the stream through the decoder. Its class attribute `_output_type`
#     is what the decoder produces (str, or bytes for bytes-to-bytes codecs).
#   * The two-codec wrappers (StreamReaderWriter, StreamRecoder) and the
#     lookup helpers (get*, open, EncodedFile, iter*) come last.
#   * Import only defines: this module is frozen and loaded at start-up.

import builtins as _builtins
import sys as _sys
from _codecs import *
from _codecs import lookup as _lookup

__all__ = [
    # the registry (from _codecs)
    "lookup", "register", "unregister", "encode", "decode",
    "lookup_error", "register_error",
    # byte order marks
    "BOM_UTF8", "BOM_UTF16", "BOM_UTF16_LE", "BOM_UTF16_BE",
    "BOM_UTF32", "BOM_UTF32_LE", "BOM_UTF32_BE",
    "BOM", "BOM_LE", "BOM_BE", "BOM32_LE", "BOM32_BE", "BOM64_LE", "BOM64_BE",
    # classes
    "CodecInfo", "Codec", "IncrementalEncoder", "IncrementalDecoder",
    "StreamWriter", "StreamReader", "StreamReaderWriter", "StreamRecoder",
    # helpers
    "getencoder", "getdecoder", "getincrementalencoder",
    "getincrementaldecoder", "getreader", "getwriter",
    "open", "EncodedFile", "iterencode", "iterdecode",
    # the standard error handlers
    "strict_errors", "ignore_errors", "replace_errors",
    "xmlcharrefreplace_errors", "backslashreplace_errors",
    "namereplace_errors",
]

# ---- byte order marks -------------------------------------------------------

BOM_UTF8 = b"\xef\xbb\xbf"
BOM_UTF16_LE = BOM_LE = b"\xff\xfe"
BOM_UTF16_BE = BOM_BE = b"\xfe\xff"
BOM_UTF32_LE = b"\xff\xfe\x00\x00"
BOM_UTF32_BE = b"\x00\x00\xfe\xff"
if _sys.byteorder == "big":
    BOM_UTF16, BOM_UTF32 = BOM_UTF16_BE, BOM_UTF32_BE
else:
    BOM_UTF16, BOM_UTF32 = BOM_UTF16_LE, BOM_UTF32_LE
BOM = BOM_UTF16
# The older spellings, kept as names for the same values.
BOM32_LE, BOM32_BE = BOM_UTF16_LE, BOM_UTF16_BE
BOM64_LE, BOM64_BE = BOM_UTF32_LE, BOM_UTF32_BE


# ---- the codec record ---------------------------------------------------------

class CodecInfo(tuple):
    """What a codec search function returns for one codec."""

    _is_text_encoding = True

    def __new__(cls, encode, decode, streamreader=None, streamwriter=None,
                incrementalencoder=None, incrementaldecoder=None, name=None,
                *, _is_text_encoding=None):
        self = tuple.__new__(cls, (encode, decode, streamreader, streamwriter))
        self.name = name
        self.encode = encode
        self.decode = decode
        self.streamreader = streamreader
        self.streamwriter = streamwriter
        self.incrementalencoder = incrementalencoder
        self.incrementaldecoder = incrementaldecoder
        if _is_text_encoding is not None:
            self._is_text_encoding = _is_text_encoding
        return self

    def __repr__(self):
        kind = type(self)
        return "<%s.%s object for encoding %s at %#x>" % (
            kind.__module__, kind.__qualname__, self.name, id(self))

    def __getnewargs__(self):
        return tuple(self)


# ---- stateless and incremental conversion ---------------------------------------

class Codec:
    """Stateless conversion: encode and decode return (result, length consumed)."""

    def encode(self, input, errors="strict"):
        """Convert `input`; return (output, items of input consumed)."""
        raise NotImplementedError

    def decode(self, input, errors="strict"):
        """Convert `input` back; return (output, items of input consumed)."""
        raise NotImplementedError


class IncrementalEncoder:
    """Encodes input given in pieces; subclasses define encode()."""

    def __init__(self, errors="strict"):
        self.errors = errors

    def encode(self, input, final=False):
        """Encode the next piece; `final` marks the last one."""
        raise NotImplementedError

    def reset(self):
        """Return to the start state."""

    def getstate(self):
        """The encoder's state as an int (0 for the start state)."""
        return 0

    def setstate(self, state):
        """Restore a state from getstate()."""


class BufferedIncrementalEncoder(IncrementalEncoder):
    """An IncrementalEncoder that holds back input its codec cannot encode yet."""

    def __init__(self, errors="strict"):
        IncrementalEncoder.__init__(self, errors)
        self._tail = ""

    def _buffer_encode(self, input, errors, final):
        """(output, consumed) for `input`; defined by the codec."""
        raise NotImplementedError

    def encode(self, input, final=False):
        pending = self._tail + input
        output, used = self._buffer_encode(pending, self.errors, final)
        self._tail = pending[used:]
        return output

    def reset(self):
        self._tail = ""

    def getstate(self):
        return self._tail or 0

    def setstate(self, state):
        self._tail = state or ""


class IncrementalDecoder:
    """Decodes input given in pieces; subclasses define decode()."""

    def __init__(self, errors="strict"):
        self.errors = errors

    def decode(self, input, final=False):
        """Decode the next piece; `final` marks the last one."""
        raise NotImplementedError

    def reset(self):
        """Return to the start state."""

    def getstate(self):
        """(undecoded bytes, int flag); (b"", 0) in the start state."""
        return (b"", 0)

    def setstate(self, state):
        """Restore a state from getstate()."""


class BufferedIncrementalDecoder(IncrementalDecoder):
    """An IncrementalDecoder that holds back an incomplete end of input."""

    def __init__(self, errors="strict"):
        IncrementalDecoder.__init__(self, errors)
        self._tail = b""

    def _buffer_decode(self, input, errors, final):
        """(output, consumed) for `input`; defined by the codec."""
        raise NotImplementedError

    def decode(self, input, final=False):
        pending = self._tail + input if self._tail else input
        output, used = self._buffer_decode(pending, self.errors, final)
        self._tail = pending[used:]
        return output

    def reset(self):
        self._tail = b""

    def getstate(self):
        return (bytes(self._tail), 0)

    def setstate(self, state):
        self._tail = state[0]


# ---- streams -------------------------------------------------------------------

class _OverStream:
    """Shared by the stream classes: attribute and context-manager
    pass-through to the wrapped stream."""

    def __getattr__(self, name):
        if name == "stream":
            raise AttributeError(name)
        return getattr(self.stream, name)

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.stream.close()



class StreamWriter(Codec, _OverStream):
    """Writes encoded data to a byte stream."""

    def __init__(self, stream, errors="strict"):
        self.stream = stream
        self.errors = errors

    def write(self, object):
        """Encode `object` and write the result."""
        data, _ = self.encode(object, self.errors)
        self.stream.write(data)

    def writelines(self, list):
        """Write the concatenation of the items of `list`."""
        items = [*list]
        if items:
            self.write(items[0][:0].join(items))

    def reset(self):
        """Forget encoder state, so the output restarts cleanly."""

    def seek(self, offset, whence=0):
        """Move the stream position; at the start the encoder restarts."""
        self.stream.seek(offset, whence)
        if whence == 0 and offset == 0:
            self.reset()


class StreamReader(Codec, _OverStream):
    """Reads and decodes data from a byte stream."""

    _output_type = str
    # The stream read size readline() uses when no size is given.
    _line_chunk = 80

    def __init__(self, stream, errors="strict"):
        self.stream = stream
        self.errors = errors
        self._raw = b""
        self._ready = self._output_type()

    def _pull(self, size):
        """Read up to `size` bytes (all when negative) and decode what can be
        decoded; False once the stream has nothing more."""
        got = self.stream.read() if size < 0 else self.stream.read(size)
        data = self._raw + got if self._raw else got
        if not data:
            return False
        text, used = self.decode(data, self.errors)
        self._raw = data[used:]
        if text:
            self._ready += text
        return bool(got)

    def _satisfied(self, size, chars):
        if chars >= 0:
            return len(self._ready) >= chars
        return size >= 0 and len(self._ready) > 0

    def read(self, size=-1, chars=-1, firstline=False):
        """Decoded data: at most `chars` items when chars >= 0; otherwise
        what reading about `size` bytes gives (everything when negative)."""
        while not self._satisfied(size, chars):
            try:
                more = self._pull(size)
            except UnicodeDecodeError as exc:
                if not firstline:
                    raise
                # Keep what decodes in front of the fault when it holds a
                # whole line; the caller only wants that line.
                head = self.decode(exc.object[:exc.start], self.errors)[0]
                if len(head.splitlines(True)) < 2:
                    raise
                self._ready += head
                self._raw = b""
                break
            if not more:
                break
        if chars < 0:
            out, self._ready = self._ready, self._output_type()
        else:
            out, self._ready = self._ready[:chars], self._ready[chars:]
        return out

    def _line_in_ready(self, at_end):
        """The first whole line of `_ready`, or None when it may still grow.
        A lone CR at the very end waits for the next chunk: LF may follow."""
        parts = self._ready.splitlines(True)
        if not parts:
            return None
        first = parts[0]
        if len(parts) > 1 or at_end:
            return first
        if first.splitlines() == [first]:
            return None
        if first[-1:] in ("\r", b"\r"):
            return None
        return first

    def readline(self, size=None, keepends=True):
        """The next line; `size`, when given, is the stream read size and a
        line not complete after one read comes back as it is."""
        chunk = self._line_chunk if size is None else size
        at_end = False
        while True:
            line = self._line_in_ready(at_end)
            if line is not None:
                break
            if at_end:
                line = self._ready
                break
            at_end = not self._pull(chunk)
            if size is None:
                # A long line: fewer, larger reads.
                chunk = min(chunk * 2, 1 << 16)
            elif size >= 0 and not at_end and self._line_in_ready(False) is None:
                line = self._ready
                break
        self._ready = self._ready[len(line):]
        if not keepends:
            line = line.splitlines()[0] if line else line
        return line

    def readlines(self, sizehint=None, keepends=True):
        """All remaining lines as a list."""
        return self.read().splitlines(keepends)

    def reset(self):
        """Drop buffered data and decoder state."""
        self._raw = b""
        self._ready = self._output_type()

    def seek(self, offset, whence=0):
        """Move the stream position and drop what was buffered."""
        self.stream.seek(offset, whence)
        self.reset()

    def __iter__(self):
        return self

    def __next__(self):
        line = self.readline()
        if line:
            return line
        raise StopIteration


class StreamReaderWriter(_OverStream):
    """A stream read through one codec's reader and written through its writer."""

    encoding = "unknown"

    def __init__(self, stream, Reader, Writer, errors="strict"):
        self.stream = stream
        self.reader = Reader(stream, errors)
        self.writer = Writer(stream, errors)
        self.errors = errors

    def read(self, size=-1):
        return self.reader.read(size)

    def readline(self, size=None, keepends=True):
        return self.reader.readline(size, keepends)

    def readlines(self, sizehint=None, keepends=True):
        return self.reader.readlines(sizehint, keepends)

    def __iter__(self):
        return self

    def __next__(self):
        return next(self.reader)

    def write(self, data):
        return self.writer.write(data)

    def writelines(self, list):
        return self.writer.writelines(list)

    def reset(self):
        self.reader.reset()
        self.writer.reset()

    def seek(self, offset, whence=0):
        self.stream.seek(offset, whence)
        self.reader.reset()
        if whence == 0 and offset == 0:
            self.writer.reset()


class StreamRecoder(_OverStream):
    """Bytes in one encoding on the caller's side, another in the stream:
    `encode`/`decode` convert between the caller's bytes and text, Reader and
    Writer between text and the stream."""

    data_encoding = "unknown"
    file_encoding = "unknown"

    def __init__(self, stream, encode, decode, Reader, Writer, errors="strict"):
        self.stream = stream
        self.encode = encode
        self.decode = decode
        self.reader = Reader(stream, errors)
        self.writer = Writer(stream, errors)
        self.errors = errors

    def read(self, size=-1):
        return self.encode(self.reader.read(size), self.errors)[0]

    def readline(self, size=None):
        return self.encode(self.reader.readline(size), self.errors)[0]

    def readlines(self, sizehint=None):
        return self.read().splitlines(True)

    def __iter__(self):
        return self

    def __next__(self):
        return self.encode(next(self.reader), self.errors)[0]

    def write(self, data):
        return self.writer.write(self.decode(data, self.errors)[0])

    def writelines(self, list):
        return self.write(b"".join(list))

    def reset(self):
        self.reader.reset()
        self.writer.reset()

    def seek(self, offset, whence=0):
        self.stream.seek(offset, whence)
        self.reset()


# ---- lookups by role -----------------------------------------------------------

def getencoder(encoding):
    """The stateless encoder function of `encoding`."""
    return _lookup(encoding).encode


def getdecoder(encoding):
    """The stateless decoder function of `encoding`."""
    return _lookup(encoding).decode


def _role(encoding, attribute):
    found = getattr(_lookup(encoding), attribute)
    if found is None:
        raise LookupError(encoding)
    return found


def getincrementalencoder(encoding):
    """The IncrementalEncoder class (or factory) of `encoding`."""
    return _role(encoding, "incrementalencoder")


def getincrementaldecoder(encoding):
    """The IncrementalDecoder class (or factory) of `encoding`."""
    return _role(encoding, "incrementaldecoder")


def getreader(encoding):
    """The StreamReader class (or factory) of `encoding`."""
    return _lookup(encoding).streamreader


def getwriter(encoding):
    """The StreamWriter class (or factory) of `encoding`."""
    return _lookup(encoding).streamwriter


def open(filename, mode="r", encoding=None, errors="strict", buffering=-1):
    """Open a file whose contents pass through the codec `encoding`
    (deprecated in favour of the built-in open())."""
    import warnings
    warnings.warn("codecs.open() is deprecated. Use open() instead.",
                  DeprecationWarning, stacklevel=2)
    if encoding is not None and "b" not in mode:
        mode += "b"
    raw = _builtins.open(filename, mode, buffering)
    if encoding is None:
        return raw
    try:
        info = _lookup(encoding)
        wrapped = StreamReaderWriter(raw, info.streamreader, info.streamwriter, errors)
    except BaseException:
        raw.close()
        raise
    wrapped.encoding = encoding
    return wrapped


def EncodedFile(file, data_encoding, file_encoding=None, errors="strict"):
    """Wrap `file`: the caller reads and writes bytes in `data_encoding`,
    the file holds `file_encoding` (the same when not given)."""
    if file_encoding is None:
        file_encoding = data_encoding
    outer = _lookup(data_encoding)
    inner = _lookup(file_encoding)
    recoder = StreamRecoder(file, outer.encode, outer.decode,
                            inner.streamreader, inner.streamwriter, errors)
    recoder.data_encoding = data_encoding
    recoder.file_encoding = file_encoding
    return recoder


def iterencode(iterator, encoding, errors="strict", **kwargs):
    """Encode the pieces of `iterator` one by one, yielding non-empty output."""
    coder = getincrementalencoder(encoding)(errors, **kwargs)
    for piece in iterator:
        out = coder.encode(piece)
        if out:
            yield out
    out = coder.encode("", True)
    if out:
        yield out


def iterdecode(iterator, encoding, errors="strict", **kwargs):
    """Decode the pieces of `iterator` one by one, yielding non-empty output."""
    coder = getincrementaldecoder(encoding)(errors, **kwargs)
    for piece in iterator:
        out = coder.decode(piece)
        if out:
            yield out
    out = coder.decode(b"", True)
    if out:
        yield out


# ---- charmap table helpers -------------------------------------------------------

def make_identity_dict(rng):
    """A dict mapping each item of `rng` to itself."""
    return {item: item for item in rng}


def make_encoding_map(decoding_map):
    """Invert a charmap decoding map; a target reached from several keys
    maps to None, since it cannot be encoded unambiguously."""
    inverse = {}
    for source, target in decoding_map.items():
        inverse[target] = None if target in inverse else source
    return inverse


# ---- the standard error handlers by name ------------------------------------------

strict_errors = lookup_error("strict")
ignore_errors = lookup_error("ignore")
replace_errors = lookup_error("replace")
xmlcharrefreplace_errors = lookup_error("xmlcharrefreplace")
backslashreplace_errors = lookup_error("backslashreplace")
namereplace_errors = lookup_error("namereplace")
