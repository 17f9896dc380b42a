"""The utf-32-le codec."""

import codecs
import _codecs

encode = _codecs.utf_32_le_encode


def decode(input, errors="strict"):
    return _codecs.utf_32_le_decode(input, errors, True)


class IncrementalEncoder(codecs.IncrementalEncoder):
    def encode(self, input, final=False):
        return _codecs.utf_32_le_encode(input, self.errors)[0]


class IncrementalDecoder(codecs.BufferedIncrementalDecoder):
    _buffer_decode = _codecs.utf_32_le_decode


class StreamWriter(codecs.StreamWriter):
    encode = _codecs.utf_32_le_encode


class StreamReader(codecs.StreamReader):
    decode = _codecs.utf_32_le_decode


def getregentry():
    return codecs.CodecInfo(
        name="utf-32-le",
        encode=encode,
        decode=decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamreader=StreamReader,
        streamwriter=StreamWriter,
    )
