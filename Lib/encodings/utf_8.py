"""The utf-8 codec."""

import codecs
import _codecs

encode = _codecs.utf_8_encode


def decode(input, errors="strict"):
    return _codecs.utf_8_decode(input, errors, True)


class IncrementalEncoder(codecs.IncrementalEncoder):
    def encode(self, input, final=False):
        return _codecs.utf_8_encode(input, self.errors)[0]


class IncrementalDecoder(codecs.BufferedIncrementalDecoder):
    _buffer_decode = _codecs.utf_8_decode


class StreamWriter(codecs.StreamWriter):
    encode = _codecs.utf_8_encode


class StreamReader(codecs.StreamReader):
    decode = _codecs.utf_8_decode


def getregentry():
    return codecs.CodecInfo(
        name="utf-8",
        encode=encode,
        decode=decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamreader=StreamReader,
        streamwriter=StreamWriter,
    )
