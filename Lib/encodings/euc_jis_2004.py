"""The euc_jis_2004 codec (Japanese, EUC with JIS X 0213:2004), over _codecs_jp."""

import codecs
import _codecs_jp
from _multibytecodec import (MultibyteIncrementalDecoder,
                             MultibyteIncrementalEncoder,
                             MultibyteStreamReader, MultibyteStreamWriter)

_native = _codecs_jp.getcodec("euc_jis_2004")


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
        name="euc_jis_2004",
        encode=Codec().encode,
        decode=Codec().decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamreader=StreamReader,
        streamwriter=StreamWriter,
    )
