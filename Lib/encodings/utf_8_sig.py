"""The utf-8-sig codec: UTF-8 whose data starts with the signature
EF BB BF. Encoding writes the signature once, in front of the first output;
decoding drops a signature found at the very start and decodes the rest as
UTF-8 (data without one decodes unchanged)."""

# Each stateful object keeps one flag, `_at_start`: True until the
# signature has been written (encoders) or looked for (decoders). A decoder
# that has seen only a prefix of the signature returns nothing and keeps
# those bytes until it can tell. getstate()/setstate() expose the flag as
# 1 (still at the start) or 0 (past it), so the common state is 0.

import codecs
from _codecs import utf_8_encode as _enc, utf_8_decode as _dec

_SIG = codecs.BOM_UTF8


def _strip_signature(data, errors, final):
    """Decode `data` found at the start of input: (text, consumed), or None
    while `data` is a proper prefix of the signature and more may come."""
    if data[:3] == _SIG:
        text, used = _dec(data[3:], errors, final)
        return text, used + 3
    if not final and len(data) < 3 and _SIG.startswith(data):
        return None
    return _dec(data, errors, final)


def encode(input, errors="strict"):
    return _SIG + _enc(input, errors)[0], len(input)


def decode(input, errors="strict"):
    return _strip_signature(input, errors, True)


class IncrementalEncoder(codecs.IncrementalEncoder):
    def __init__(self, errors="strict"):
        codecs.IncrementalEncoder.__init__(self, errors)
        self._at_start = True

    def encode(self, input, final=False):
        out = _enc(input, self.errors)[0]
        if self._at_start:
            self._at_start = False
            return _SIG + out
        return out

    def reset(self):
        self._at_start = True

    def getstate(self):
        return 1 if self._at_start else 0

    def setstate(self, state):
        self._at_start = bool(state)


class IncrementalDecoder(codecs.BufferedIncrementalDecoder):
    def __init__(self, errors="strict"):
        codecs.BufferedIncrementalDecoder.__init__(self, errors)
        self._at_start = True

    def _buffer_decode(self, input, errors, final):
        if not self._at_start:
            return _dec(input, errors, final)
        got = _strip_signature(input, errors, final)
        if got is None:
            return "", 0
        self._at_start = False
        return got

    def reset(self):
        codecs.BufferedIncrementalDecoder.reset(self)
        self._at_start = True

    def getstate(self):
        held = codecs.BufferedIncrementalDecoder.getstate(self)[0]
        return (held, 1 if self._at_start else 0)

    def setstate(self, state):
        codecs.BufferedIncrementalDecoder.setstate(self, state)
        self._at_start = bool(state[1])


class StreamWriter(codecs.StreamWriter):
    _at_start = True

    def encode(self, input, errors="strict"):
        out, used = _enc(input, errors)
        if self._at_start:
            self._at_start = False
            out = _SIG + out
        return out, used

    def reset(self):
        self._at_start = True


class StreamReader(codecs.StreamReader):
    _at_start = True

    def decode(self, input, errors="strict"):
        if not self._at_start:
            return _dec(input, errors, False)
        got = _strip_signature(input, errors, False)
        if got is None:
            return "", 0
        self._at_start = False
        return got

    def reset(self):
        codecs.StreamReader.reset(self)
        self._at_start = True


def getregentry():
    return codecs.CodecInfo(
        name="utf-8-sig",
        encode=encode,
        decode=decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamreader=StreamReader,
        streamwriter=StreamWriter,
    )
