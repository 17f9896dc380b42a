"""The big5hkscs codec (traditional Chinese, Big5 with HKSCS), over _codecs_hk."""

import codecs
import _codecs_hk
from _multibytecodec import (MultibyteIncrementalDecoder,
                             MultibyteIncrementalEncoder,
                             MultibyteStreamReader, MultibyteStreamWriter)

_native = _codecs_hk.getcodec("big5hkscs")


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
        name="big5hkscs",
        encode=Codec().encode,
        decode=Codec().decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamreader=StreamReader,
        streamwriter=StreamWriter,
    )
