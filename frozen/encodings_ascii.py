"""The ascii codec (code points 0-127, one byte each), frozen into the
executable so start-up can register it before any search runs; the
package module encodings.ascii re-exports these names."""

# Every class converts through the native `_codecs.ascii_*` functions; the
# registry record hands out those functions directly, so a lookup costs no
# method call. The record is made once and returned by getregentry().

import codecs
from _codecs import ascii_encode as _to_bytes, ascii_decode as _to_text


class Codec(codecs.Codec):
    def encode(self, input, errors="strict"):
        return _to_bytes(input, errors)

    def decode(self, input, errors="strict"):
        return _to_text(input, errors)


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
