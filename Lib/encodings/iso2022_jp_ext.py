"""The iso2022_jp_ext codec (Japanese, ISO-2022-JP with JIS X 0201 Katakana), over _codecs_iso2022."""

import codecs
import _codecs_iso2022
from _multibytecodec import (MultibyteIncrementalDecoder,
                             MultibyteIncrementalEncoder,
                             MultibyteStreamReader, MultibyteStreamWriter)

_native = _codecs_iso2022.getcodec("iso2022_jp_ext")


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
        name="iso2022_jp_ext",
        encode=Codec().encode,
        decode=Codec().decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamreader=StreamReader,
        streamwriter=StreamWriter,
    )
