"""The cp949 codec (Korean, Unified Hangul Code), over _codecs_kr."""

import codecs
import _codecs_kr
from _multibytecodec import (MultibyteIncrementalDecoder,
                             MultibyteIncrementalEncoder,
                             MultibyteStreamReader, MultibyteStreamWriter)

_native = _codecs_kr.getcodec("cp949")


class Codec(codecs.Codec):
    encode = _native.encode
    decode = _native.decode


class IncrementalEncoder(MultibyteIncrementalEncoder, codecs.IncrementalEncoder):
    codec = _native


class IncrementalDecoder(MultibyteIncrementalDecoder, codecs.IncrementalDecoder):
    codec = _native


class StreamReader(Codec, MultibyteStreamReader, codecs.StreamReader):
    codec = _native


class StreamWriter(Codec, MultibyteStreamWriter, codecs.StreamWriter):
    codec = _native


def getregentry():
    return codecs.CodecInfo(
        name="cp949",
        encode=Codec().encode,
        decode=Codec().decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamreader=StreamReader,
        streamwriter=StreamWriter,
    )
