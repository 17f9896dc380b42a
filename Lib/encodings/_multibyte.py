"""The classes every multibyte CJK codec module defines over its native codec.

Each module (`encodings.shift_jis`, `encodings.gb18030`, ...) takes its codec
object from one of the `_codecs_*` modules once at import and calls
`define` to get `Codec`, the incremental and stream classes (each carrying
the native codec as its `codec` attribute) and `getregentry`.
"""

import codecs
from _multibytecodec import (MultibyteIncrementalDecoder,
                             MultibyteIncrementalEncoder,
                             MultibyteStreamReader, MultibyteStreamWriter)


def define(namespace, native, name):
    """Put the codec classes over `native` and `getregentry` into `namespace`
    (the calling module's globals); `name` is the codec's registry name."""

    class Codec(codecs.Codec):
        encode = native.encode
        decode = native.decode

    class IncrementalEncoder(MultibyteIncrementalEncoder, codecs.IncrementalEncoder):
        codec = native

    class IncrementalDecoder(MultibyteIncrementalDecoder, codecs.IncrementalDecoder):
        codec = native

    class StreamReader(Codec, MultibyteStreamReader, codecs.StreamReader):
        codec = native

    class StreamWriter(Codec, MultibyteStreamWriter, codecs.StreamWriter):
        codec = native

    def getregentry():
        return codecs.CodecInfo(
            name=name,
            encode=Codec().encode,
            decode=Codec().decode,
            incrementalencoder=IncrementalEncoder,
            incrementaldecoder=IncrementalDecoder,
            streamreader=StreamReader,
            streamwriter=StreamWriter,
        )

    module = namespace["__name__"]
    made = {"Codec": Codec, "IncrementalEncoder": IncrementalEncoder,
            "IncrementalDecoder": IncrementalDecoder, "StreamReader": StreamReader,
            "StreamWriter": StreamWriter, "getregentry": getregentry}
    for obj in made.values():
        obj.__module__ = module
        obj.__qualname__ = obj.__name__
    namespace.update(made)
