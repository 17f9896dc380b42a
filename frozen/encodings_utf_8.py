"""The utf-8 codec, frozen into the executable so start-up can register it
before any search runs; the package module encodings.utf_8 re-exports
these names."""

# encode is the native function; decode wraps the native one to say the
# input is complete. The incremental decoder and the stream reader give the
# native decoder "not final", so a character cut by a chunk boundary waits
# for the rest.

import codecs
from _codecs import utf_8_encode as encode, utf_8_decode as _utf8_decode


def decode(input, errors="strict"):
    return _utf8_decode(input, errors, True)


class IncrementalEncoder(codecs.IncrementalEncoder):
    def encode(self, input, final=False):
        return encode(input, self.errors)[0]


class IncrementalDecoder(codecs.BufferedIncrementalDecoder):
    _buffer_decode = _utf8_decode


class StreamWriter(codecs.StreamWriter):
    encode = encode


class StreamReader(codecs.StreamReader):
    decode = _utf8_decode


_record = codecs.CodecInfo(
    encode, decode, StreamReader, StreamWriter,
    IncrementalEncoder, IncrementalDecoder, "utf-8")


def getregentry():
    return _record
