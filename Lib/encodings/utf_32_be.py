"""The utf-32-be codec."""

import codecs
import _codecs

encode = _codecs.utf_32_be_encode


def decode(input, errors="strict"):
    return _codecs.utf_32_be_decode(input, errors, True)


class IncrementalEncoder(codecs.IncrementalEncoder):
    def encode(self, input, final=False):
        return _codecs.utf_32_be_encode(input, self.errors)[0]


class IncrementalDecoder(codecs.BufferedIncrementalDecoder):
    _buffer_decode = _codecs.utf_32_be_decode


class StreamWriter(codecs.StreamWriter):
    encode = _codecs.utf_32_be_encode


class StreamReader(codecs.StreamReader):
    decode = _codecs.utf_32_be_decode


def getregentry():
    return codecs.CodecInfo(
        name="utf-32-be",
        encode=encode,
        decode=decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamreader=StreamReader,
        streamwriter=StreamWriter,
    )
