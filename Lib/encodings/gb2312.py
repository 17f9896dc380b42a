"""The gb2312 codec (simplified Chinese, EUC form of GB 2312), over _codecs_cn."""

import codecs
import _codecs_cn
from _multibytecodec import (MultibyteIncrementalDecoder,
                             MultibyteIncrementalEncoder,
                             MultibyteStreamReader, MultibyteStreamWriter)

_native = _codecs_cn.getcodec("gb2312")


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
        name="gb2312",
        encode=Codec().encode,
        decode=Codec().decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamreader=StreamReader,
        streamwriter=StreamWriter,
    )
