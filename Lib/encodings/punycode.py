"""The punycode codec (RFC 3492): a str becomes its basic (ASCII) code
points, a "-" when there are any, then the other code points as
variable-length base-36 deltas."""

import codecs

_BASE = 36
_TMIN = 1
_TMAX = 26
_SKEW = 38
_DAMP = 700
_FIRST_BIAS = 72
_FIRST_CODE = 0x80
_DIGITS = b"abcdefghijklmnopqrstuvwxyz0123456789"


def _next_bias(delta, count, first):
    delta = delta // _DAMP if first else delta // 2
    delta += delta // count
    shift = 0
    while delta > ((_BASE - _TMIN) * _TMAX) // 2:
        delta //= _BASE - _TMIN
        shift += _BASE
    return shift + ((_BASE - _TMIN + 1) * delta) // (delta + _SKEW)


def _threshold(k, bias):
    if k <= bias:
        return _TMIN
    if k >= bias + _TMAX:
        return _TMAX
    return k - bias


def _write_number(out, q, bias):
    # One delta as generalised variable-length integer digits.
    k = _BASE
    while True:
        t = _threshold(k, bias)
        if q < t:
            out.append(_DIGITS[q])
            return
        out.append(_DIGITS[t + (q - t) % (_BASE - t)])
        q = (q - t) // (_BASE - t)
        k += _BASE


def to_punycode(text):
    """Return the punycode form of a str as bytes."""
    codes = [ord(ch) for ch in text]
    out = bytearray(c for c in codes if c < 0x80)
    basic = len(out)
    if basic:
        out.append(0x2D)
    done = basic
    code = _FIRST_CODE
    delta = 0
    bias = _FIRST_BIAS
    total = len(codes)
    while done < total:
        smallest = min(c for c in codes if c >= code)
        delta += (smallest - code) * (done + 1)
        code = smallest
        for c in codes:
            if c < code:
                delta += 1
            elif c == code:
                _write_number(out, delta, bias)
                bias = _next_bias(delta, done + 1, done == basic)
                delta = 0
                done += 1
        delta += 1
        code += 1
    return bytes(out)


class _BadPunycode(Exception):
    def __init__(self, position, reason):
        Exception.__init__(self, reason)
        self.position = position
        self.reason = reason


def _digit_value(byte):
    if 0x61 <= byte <= 0x7A:
        return byte - 0x61
    if 0x41 <= byte <= 0x5A:
        return byte - 0x41
    if 0x30 <= byte <= 0x39:
        return byte - 0x30 + 26
    return -1


def _decode_text(data):
    cut = data.rfind(b"-")
    if cut < 0:
        cut = 0
        chars = []
        pos = 0
    else:
        for i in range(cut):
            if data[i] >= 0x80:
                raise _BadPunycode(i, "non-ASCII basic code point")
        chars = [chr(b) for b in data[:cut]]
        pos = cut + 1
    code = _FIRST_CODE
    index = 0
    bias = _FIRST_BIAS
    end = len(data)
    while pos < end:
        start_index = index
        weight = 1
        k = _BASE
        while True:
            if pos >= end:
                raise _BadPunycode(end - 1, "incomplete punycode string")
            value = _digit_value(data[pos])
            if value < 0:
                raise _BadPunycode(pos, "invalid extended code point")
            pos += 1
            index += value * weight
            t = _threshold(k, bias)
            if value < t:
                break
            weight *= _BASE - t
            k += _BASE
        count = len(chars) + 1
        bias = _next_bias(index - start_index, count, start_index == 0)
        code += index // count
        index %= count
        if code > 0x10FFFF:
            raise _BadPunycode(pos - 1, "code point out of range")
        chars.insert(index, chr(code))
        index += 1
    return "".join(chars)


def from_punycode(data, errors="strict"):
    """Return the str that punycode bytes stand for."""
    if isinstance(data, str):
        data = data.encode("ascii")
    data = bytes(data)
    try:
        return _decode_text(data)
    except _BadPunycode as bad:
        if errors == "ignore":
            return ""
        if errors == "replace":
            return "?"
        raise UnicodeDecodeError("punycode", data, bad.position,
                                 bad.position + 1, bad.reason) from None


class Codec(codecs.Codec):
    def encode(self, input, errors="strict"):
        return to_punycode(input), len(input)

    def decode(self, input, errors="strict"):
        return from_punycode(input, errors), len(input)


class IncrementalEncoder(codecs.IncrementalEncoder):
    def encode(self, input, final=False):
        return to_punycode(input)


class IncrementalDecoder(codecs.IncrementalDecoder):
    def decode(self, input, final=False):
        return from_punycode(input, self.errors)


class StreamWriter(Codec, codecs.StreamWriter):
    pass


class StreamReader(Codec, codecs.StreamReader):
    pass


def getregentry():
    return codecs.CodecInfo(
        name="punycode",
        encode=Codec().encode,
        decode=Codec().decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamreader=StreamReader,
        streamwriter=StreamWriter,
    )
