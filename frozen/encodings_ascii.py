"""The ascii codec (code points 0-127, one byte each), frozen into the
executable so start-up can register it before any search runs; the
package module encodings.ascii re-exports these names."""

# The conversions are the native `_codecs.ascii_*` functions held as class
# attributes (built-in functions do not bind, so Codec.encode is the native
# function itself and the record below can share it). The record is made
# once and handed out by getregentry().

import codecs
from _codecs import ascii_encode as _to_bytes, ascii_decode as _to_text


class Codec(codecs.Codec):
    encode = _to_bytes
    decode = _to_text


class IncrementalEncoder(codecs.IncrementalEncoder):
    def encode(self, input, final=False):
        return _to_bytes(input, self.errors)[0]


class IncrementalDecoder(codecs.IncrementalDecoder):
    def decode(self, input, final=False):
        return _to_text(input, self.errors)[0]


class StreamWriter(Codec, codecs.StreamWriter):
    pass


class StreamReader(Codec, codecs.StreamReader):
    pass


_record = codecs.CodecInfo(
    _to_bytes, _to_text, StreamReader, StreamWriter,
    IncrementalEncoder, IncrementalDecoder, "ascii")


def getregentry():
    return _record
