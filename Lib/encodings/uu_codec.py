"""The uu bytes-to-bytes codec: uuencoded data between a "begin" line
(mode and file name) and an "end" line.

Encoding writes "begin 666 <data>", lines of at most 45 bytes each, a line
holding one space, then "end". Decoding skips everything before the first
line starting with "begin" and stops at a line "end".

Its incremental and stream forms convert each piece on its own."""

import codecs
import binascii


def uu_encode(input, errors="strict", filename="<data>", mode=0o666):
    assert errors == "strict"
    data = memoryview(input).cast("B")
    # A line end in the name would end the begin line early.
    filename = filename.replace("\n", "\\n").replace("\r", "\\r")
    out = [("begin %o %s\n" % (mode & 0o777, filename)).encode("ascii")]
    for start in range(0, len(data), 45):
        out.append(binascii.b2a_uu(data[start:start + 45]))
    out.append(b" \nend\n")
    return b"".join(out), len(data)


def _decode_line(line):
    try:
        return binascii.a2b_uu(line)
    except binascii.Error:
        # Some encoders pad a line with characters past what its length
        # byte counts: decode only the characters the length needs.
        needed = (((line[0] - 32) & 63) * 4 + 5) // 3
        return binascii.a2b_uu(line[:needed])


def _lines(data):
    # Lines end at b"\n" only, which stays on the line.
    start = 0
    while start < len(data):
        end = data.find(b"\n", start) + 1 or len(data)
        yield data[start:end]
        start = end


def uu_decode(input, errors="strict"):
    assert errors == "strict"
    lines = _lines(bytes(input))
    for line in lines:
        if line.startswith(b"begin"):
            break
    else:
        raise ValueError('Missing "begin" line in input data')
    out = []
    for line in lines:
        if line == b"end\n":
            break
        out.append(_decode_line(line))
    else:
        raise ValueError("Truncated input data")
    return b"".join(out), len(input)


class Codec(codecs.Codec):
    def encode(self, input, errors="strict"):
        return uu_encode(input, errors)

    def decode(self, input, errors="strict"):
        return uu_decode(input, errors)


class IncrementalEncoder(codecs.IncrementalEncoder):
    def encode(self, input, final=False):
        return uu_encode(input, self.errors)[0]


class IncrementalDecoder(codecs.IncrementalDecoder):
    def decode(self, input, final=False):
        return uu_decode(input, self.errors)[0]


class StreamWriter(Codec, codecs.StreamWriter):
    charbuffertype = bytes


class StreamReader(Codec, codecs.StreamReader):
    charbuffertype = bytes


def getregentry():
    return codecs.CodecInfo(
        name="uu",
        encode=uu_encode,
        decode=uu_decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamreader=StreamReader,
        streamwriter=StreamWriter,
        _is_text_encoding=False,
    )
