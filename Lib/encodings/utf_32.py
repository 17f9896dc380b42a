"""The utf-32 codec: a byte order mark first, then the machine's order
when encoding; the mark read (little-endian without one) when decoding."""

import codecs
import sys
import _codecs

_BIG = getattr(sys, "byteorder", "little") == "big"

encode = _codecs.utf_32_encode


def decode(input, errors="strict"):
    return _codecs.utf_32_decode(input, errors, True)


def _native():
    if getattr(sys, "byteorder", "little") == "little":
        return _codecs.utf_32_le_encode
    return _codecs.utf_32_be_encode


class IncrementalEncoder(codecs.IncrementalEncoder):
    def __init__(self, errors="strict"):
        codecs.IncrementalEncoder.__init__(self, errors)
        self.encoder = None

    def encode(self, input, final=False):
        if self.encoder is None:
            result = _codecs.utf_32_encode(input, self.errors)[0]
            self.encoder = _native()
            return result
        return self.encoder(input, self.errors)[0]

    def reset(self):
        codecs.IncrementalEncoder.reset(self)
        self.encoder = None

    def getstate(self):
        # 2: the mark is still to be written; 0: it has been written.
        return 2 if self.encoder is None else 0

    def setstate(self, state):
        if state:
            self.encoder = None
        else:
            self.encoder = _native()


class IncrementalDecoder(codecs.BufferedIncrementalDecoder):
    def __init__(self, errors="strict"):
        codecs.BufferedIncrementalDecoder.__init__(self, errors)
        self.decoder = None

    def _buffer_decode(self, input, errors, final):
        if self.decoder is None:
            output, consumed, byteorder = \
                _codecs.utf_32_ex_decode(input, errors, 0, final)
            if byteorder == -1:
                self.decoder = _codecs.utf_32_le_decode
            elif byteorder == 1:
                self.decoder = _codecs.utf_32_be_decode
            elif consumed >= 32 // 8:
                raise UnicodeError("UTF-32 stream does not start with BOM")
            return (output, consumed)
        return self.decoder(input, self.errors, final)

    def reset(self):
        codecs.BufferedIncrementalDecoder.reset(self)
        self.decoder = None

    def getstate(self):
        state = codecs.BufferedIncrementalDecoder.getstate(self)[0]
        if self.decoder is None:
            return (state, 2)
        addstate = int(_BIG !=
                       (self.decoder is _codecs.utf_32_be_decode))
        return (state, addstate)

    def setstate(self, state):
        codecs.BufferedIncrementalDecoder.setstate(self, state)
        state = state[1]
        if state == 0:
            self.decoder = (_codecs.utf_32_be_decode
                            if _BIG
                            else _codecs.utf_32_le_decode)
        elif state == 1:
            self.decoder = (_codecs.utf_32_le_decode
                            if _BIG
                            else _codecs.utf_32_be_decode)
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
            result = _codecs.utf_32_encode(input, errors)
            self.encoder = _native()
            return result
        return self.encoder(input, errors)


class StreamReader(codecs.StreamReader):
    def reset(self):
        codecs.StreamReader.reset(self)
        try:
            del self.decode
        except AttributeError:
            pass

    def decode(self, input, errors="strict"):
        (object, consumed, byteorder) = \
            _codecs.utf_32_ex_decode(input, errors, 0, False)
        if byteorder == -1:
            self.decode = _codecs.utf_32_le_decode
        elif byteorder == 1:
            self.decode = _codecs.utf_32_be_decode
        elif consumed >= 32 // 8:
            raise UnicodeError("UTF-32 stream does not start with BOM")
        return (object, consumed)


def getregentry():
    return codecs.CodecInfo(
        name="utf-32",
        encode=encode,
        decode=decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamreader=StreamReader,
        streamwriter=StreamWriter,
    )
