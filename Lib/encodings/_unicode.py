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
        def _buffer_decode(self, input, errors, final):
            return decode_fn(input, errors, final)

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


# State of the codecs with a byte order mark.
#
# Encoding side: one boolean, "the mark is still to be written". getstate()
# reports it as 1 (pending) or 0 (written); 0 is the state a text stream
# asks for with setstate(0) when it is positioned past the start of a file,
# so that nothing is written twice.
#
# Decoding side: the byte order, None until the mark has been read, then
# "little" or "big". getstate()'s second item packs it in two bits:
# bit 1 set while the order is still unknown, bit 0 set for big-endian.
# Little-endian (the order of the target machine and of most files) is
# thus 0, which the codecs documentation asks to be the most common value.
_ORDER_BITS = {"little": 0, "big": 1, None: 2}
_ORDER_OF_BITS = {bits: order for order, bits in _ORDER_BITS.items()}


def bom_codec(bits):
    """UTF-16 (bits 16) or UTF-32 (bits 32): a byte order mark first, then
    the machine's order, when encoding; the order of the mark read (and
    little-endian without one) when decoding."""
    name = "utf-%d" % bits
    mark_size = bits // 8
    marked_encode = getattr(_codecs, "utf_%d_encode" % bits)
    probe = getattr(_codecs, "utf_%d_ex_decode" % bits)
    whole_decode = getattr(_codecs, "utf_%d_decode" % bits)
    by_order = {
        "little": (getattr(_codecs, "utf_%d_le_encode" % bits),
                   getattr(_codecs, "utf_%d_le_decode" % bits)),
        "big": (getattr(_codecs, "utf_%d_be_encode" % bits),
                getattr(_codecs, "utf_%d_be_decode" % bits)),
    }
    plain_encode = by_order[getattr(sys, "byteorder", "little")][0]
    missing_mark = "UTF-%d stream does not start with BOM" % bits

    def decode(input, errors="strict"):
        return whole_decode(input, errors, True)

    def encode_next(obj, text, errors):
        # Writes the mark on the first call after creation or reset.
        if obj._mark_pending:
            obj._mark_pending = False
            return marked_encode(text, errors)
        return plain_encode(text, errors)

    def decode_next(obj, data, errors, final):
        # Until the order is known, the native probe reads the mark: it
        # reports -1 (little), 1 (big) or 0 (no complete mark yet).
        order = obj._order
        if order is not None:
            return by_order[order][1](data, errors, final)
        text, used, seen = probe(data, errors, 0, final)
        if seen:
            obj._order = "big" if seen > 0 else "little"
        elif used >= mark_size:
            raise UnicodeError(missing_mark)
        return text, used

    class IncrementalEncoder(codecs.IncrementalEncoder):
        _mark_pending = True

        def encode(self, input, final=False):
            return encode_next(self, input, self.errors)[0]

        def reset(self):
            self._mark_pending = True

        def getstate(self):
            return 1 if self._mark_pending else 0

        def setstate(self, state):
            self._mark_pending = bool(state)

    class IncrementalDecoder(codecs.BufferedIncrementalDecoder):
        _order = None

        def _buffer_decode(self, input, errors, final):
            return decode_next(self, input, errors, final)

        def reset(self):
            codecs.BufferedIncrementalDecoder.reset(self)
            self._order = None

        def getstate(self):
            held = codecs.BufferedIncrementalDecoder.getstate(self)[0]
            return (held, _ORDER_BITS[self._order])

        def setstate(self, state):
            held, flags = state
            codecs.BufferedIncrementalDecoder.setstate(self, (held, 0))
            self._order = _ORDER_OF_BITS.get(flags & 3)

    class StreamWriter(codecs.StreamWriter):
        _mark_pending = True

        def reset(self):
            codecs.StreamWriter.reset(self)
            self._mark_pending = True

        def encode(self, input, errors="strict"):
            return encode_next(self, input, errors)

    class StreamReader(codecs.StreamReader):
        _order = None

        def reset(self):
            codecs.StreamReader.reset(self)
            self._order = None

        def decode(self, input, errors="strict"):
            return decode_next(self, input, errors, False)

    return _Names(encode=marked_encode, decode=decode,
                  IncrementalEncoder=IncrementalEncoder,
                  IncrementalDecoder=IncrementalDecoder,
                  StreamWriter=StreamWriter, StreamReader=StreamReader,
                  getregentry=_regentry(name, marked_encode, decode,
                                        IncrementalEncoder, IncrementalDecoder,
                                        StreamReader, StreamWriter))
