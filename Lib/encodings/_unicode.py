"""The codec classes of the codecs this package builds from _codecs
functions, made by one of three makers:

- final_flag_codec: codecs whose decoder takes a "final" flag and keeps
  incomplete input between calls (UTF-8, UTF-16/32 of one byte order,
  UTF-7);
- stateless_codec: codecs whose conversions need no state (ASCII,
  Latin-1), or whose decoder keeps incomplete escapes (escape codecs);
- bom_codec: UTF-16 and UTF-32 with a byte order mark.

Each returns a namespace of the module-level names a codec module has.
"""

import codecs
import sys
import _codecs


class _Names:
    def __init__(self, **names):
        self.__dict__.update(names)


def _export(module_globals, names):
    module_globals.update(names.__dict__)


def final_flag_codec(name, encode_fn, decode_fn):
    def decode(input, errors="strict"):
        return decode_fn(input, errors, True)

    class IncrementalEncoder(codecs.IncrementalEncoder):
        def encode(self, input, final=False):
            return encode_fn(input, self.errors)[0]

    class IncrementalDecoder(codecs.BufferedIncrementalDecoder):
        _buffer_decode = decode_fn

    class StreamWriter(codecs.StreamWriter):
        encode = encode_fn

    class StreamReader(codecs.StreamReader):
        decode = decode_fn

    return _Names(encode=encode_fn, decode=decode,
                  IncrementalEncoder=IncrementalEncoder,
                  IncrementalDecoder=IncrementalDecoder,
                  StreamWriter=StreamWriter, StreamReader=StreamReader,
                  getregentry=_regentry(name, encode_fn, decode,
                                        IncrementalEncoder, IncrementalDecoder,
                                        StreamReader, StreamWriter))


def stateless_codec(name, encode_fn, decode_fn, escapes=False):
    class Codec(codecs.Codec):
        encode = encode_fn
        decode = decode_fn

    class IncrementalEncoder(codecs.IncrementalEncoder):
        def encode(self, input, final=False):
            return encode_fn(input, self.errors)[0]

    if escapes:
        # An escape cut by the end of a chunk waits for the next one.
        class IncrementalDecoder(codecs.BufferedIncrementalDecoder):
            def _buffer_decode(self, input, errors, final):
                return decode_fn(input, errors, final)

        class StreamReader(Codec, codecs.StreamReader):
            def decode(self, input, errors="strict"):
                return decode_fn(input, errors, False)
    else:
        class IncrementalDecoder(codecs.IncrementalDecoder):
            def decode(self, input, final=False):
                return decode_fn(input, self.errors)[0]

        class StreamReader(Codec, codecs.StreamReader):
            pass

    class StreamWriter(Codec, codecs.StreamWriter):
        pass

    return _Names(Codec=Codec, IncrementalEncoder=IncrementalEncoder,
                  IncrementalDecoder=IncrementalDecoder,
                  StreamWriter=StreamWriter, StreamReader=StreamReader,
                  getregentry=_regentry(name, encode_fn, decode_fn,
                                        IncrementalEncoder, IncrementalDecoder,
                                        StreamReader, StreamWriter))


def _regentry(name, encode, decode, incrementalencoder, incrementaldecoder,
              streamreader, streamwriter):
    def getregentry():
        return codecs.CodecInfo(
            name=name,
            encode=encode,
            decode=decode,
            incrementalencoder=incrementalencoder,
            incrementaldecoder=incrementaldecoder,
            streamreader=streamreader,
            streamwriter=streamwriter,
        )
    return getregentry


def bom_codec(bits):
    """UTF-16 (bits 16) or UTF-32 (bits 32): a byte order mark first, then
    the machine's order, when encoding; the order of the mark read (and
    little-endian without one) when decoding."""
    name = "utf-%d" % bits
    mark_size = bits // 8
    encode = getattr(_codecs, "utf_%d_encode" % bits)
    ex_decode = getattr(_codecs, "utf_%d_ex_decode" % bits)
    le_encode = getattr(_codecs, "utf_%d_le_encode" % bits)
    be_encode = getattr(_codecs, "utf_%d_be_encode" % bits)
    le_decode = getattr(_codecs, "utf_%d_le_decode" % bits)
    be_decode = getattr(_codecs, "utf_%d_be_decode" % bits)
    big = getattr(sys, "byteorder", "little") == "big"
    native_encode = be_encode if big else le_encode
    no_bom = "UTF-%d stream does not start with BOM" % bits

    def decode(input, errors="strict"):
        return getattr(_codecs, "utf_%d_decode" % bits)(input, errors, True)

    def decoder_of(input, errors, final):
        # The first call: read the mark. Returns (output, consumed, decoder
        # chosen or None while the mark is still incomplete).
        output, consumed, byteorder = ex_decode(input, errors, 0, final)
        if byteorder == -1:
            return output, consumed, le_decode
        if byteorder == 1:
            return output, consumed, be_decode
        if consumed >= mark_size:
            raise UnicodeError(no_bom)
        return output, consumed, None

    class IncrementalEncoder(codecs.IncrementalEncoder):
        def __init__(self, errors="strict"):
            codecs.IncrementalEncoder.__init__(self, errors)
            self.encoder = None

        def encode(self, input, final=False):
            if self.encoder is None:
                self.encoder = native_encode
                return encode(input, self.errors)[0]
            return self.encoder(input, self.errors)[0]

        def reset(self):
            codecs.IncrementalEncoder.reset(self)
            self.encoder = None

        def getstate(self):
            # 2: the mark is still to be written; 0: it has been.
            return 2 if self.encoder is None else 0

        def setstate(self, state):
            self.encoder = None if state else native_encode

    class IncrementalDecoder(codecs.BufferedIncrementalDecoder):
        def __init__(self, errors="strict"):
            codecs.BufferedIncrementalDecoder.__init__(self, errors)
            self.decoder = None

        def _buffer_decode(self, input, errors, final):
            if self.decoder is None:
                output, consumed, self.decoder = decoder_of(input, errors, final)
                return output, consumed
            return self.decoder(input, self.errors, final)

        def reset(self):
            codecs.BufferedIncrementalDecoder.reset(self)
            self.decoder = None

        def getstate(self):
            # The second item: 2 before the mark is read, 0 for the
            # machine's order, 1 for the other.
            state = codecs.BufferedIncrementalDecoder.getstate(self)[0]
            if self.decoder is None:
                return (state, 2)
            return (state, int(big != (self.decoder is be_decode)))

        def setstate(self, state):
            codecs.BufferedIncrementalDecoder.setstate(self, state)
            if state[1] == 0:
                self.decoder = be_decode if big else le_decode
            elif state[1] == 1:
                self.decoder = le_decode if big else be_decode
            else:
                self.decoder = None

    class StreamWriter(codecs.StreamWriter):
        def __init__(self, stream, errors="strict"):
            self.encoder = None
            codecs.StreamWriter.__init__(self, stream, errors)

        def reset(self):
            codecs.StreamWriter.reset(self)
            self.encoder = None

        def encode(self, input, errors="strict"):
            if self.encoder is None:
                self.encoder = native_encode
                return encode(input, errors)
            return self.encoder(input, errors)

    class StreamReader(codecs.StreamReader):
        def reset(self):
            codecs.StreamReader.reset(self)
            try:
                del self.decode
            except AttributeError:
                pass

        def decode(self, input, errors="strict"):
            output, consumed, decoder = decoder_of(input, errors, False)
            if decoder is not None:
                self.decode = decoder
            return output, consumed

    return _Names(encode=encode, decode=decode,
                  IncrementalEncoder=IncrementalEncoder,
                  IncrementalDecoder=IncrementalDecoder,
                  StreamWriter=StreamWriter, StreamReader=StreamReader,
                  getregentry=_regentry(name, encode, decode,
                                        IncrementalEncoder, IncrementalDecoder,
                                        StreamReader, StreamWriter))
