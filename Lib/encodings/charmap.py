"""The charmap codec: single-byte conversion through a mapping the caller
passes (a table as codecs.charmap_build makes, a dict, or a str for
decoding); with no mapping, bytes and code points 0-255 correspond one to
one, as in Latin-1."""

# Every class takes the mapping as an extra argument after `errors` and
# passes it straight to the native charmap_encode / charmap_decode.

import codecs
from _codecs import charmap_encode as _enc, charmap_decode as _dec


class Codec(codecs.Codec):
    def encode(self, input, errors="strict", mapping=None):
        return _enc(input, errors, mapping)

    def decode(self, input, errors="strict", mapping=None):
        return _dec(input, errors, mapping)


class IncrementalEncoder(codecs.IncrementalEncoder):
    def __init__(self, errors="strict", mapping=None):
        codecs.IncrementalEncoder.__init__(self, errors)
        self.mapping = mapping

    def encode(self, input, final=False):
        return _enc(input, self.errors, self.mapping)[0]


class IncrementalDecoder(codecs.IncrementalDecoder):
    def __init__(self, errors="strict", mapping=None):
        codecs.IncrementalDecoder.__init__(self, errors)
        self.mapping = mapping

    def decode(self, input, final=False):
        return _dec(input, self.errors, self.mapping)[0]


class StreamWriter(codecs.StreamWriter):
    def __init__(self, stream, errors="strict", mapping=None):
        codecs.StreamWriter.__init__(self, stream, errors)
        self.mapping = mapping

    def encode(self, input, errors="strict"):
        return _enc(input, errors, self.mapping)


class StreamReader(codecs.StreamReader):
    def __init__(self, stream, errors="strict", mapping=None):
        codecs.StreamReader.__init__(self, stream, errors)
        self.mapping = mapping

    def decode(self, input, errors="strict"):
        return _dec(input, errors, self.mapping)


def getregentry():
    return codecs.CodecInfo(
        name="charmap",
        encode=Codec().encode,
        decode=Codec().decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamreader=StreamReader,
        streamwriter=StreamWriter,
    )
