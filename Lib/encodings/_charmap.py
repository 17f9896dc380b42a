"""Encoding and decoding through a character map: the machinery of the
single-byte code page codecs of this package.

A decoding table is a str of 256 characters: the character of each byte,
U+FFFE for a byte the code page leaves undefined. An encoding map is a dict
from code point to byte value, built from the table.
"""

import codecs

UNDEFINED = "\ufffe"


def build_encoding_map(decoding_table):
    """The dict code point -> byte value of a decoding table."""
    emap = {}
    for byte, ch in enumerate(decoding_table):
        if ch != UNDEFINED:
            emap.setdefault(ord(ch), byte)
    return emap


def _check_errors(errors):
    if errors is None:
        return "strict"
    if not isinstance(errors, str):
        raise TypeError("errors must be str, not %s" % type(errors).__name__)
    return errors


def charmap_decode(input, errors, decoding_table, encoding):
    """Decode bytes with the table; returns (text, bytes consumed)."""
    errors = _check_errors(errors)
    data = bytes(memoryview(input))
    out = []
    i = 0
    n = len(data)
    while i < n:
        ch = decoding_table[data[i]]
        if ch != UNDEFINED:
            out.append(ch)
            i += 1
            continue
        # Bytes the code page leaves undefined go to the error handler.
        end = i + 1
        exc = UnicodeDecodeError(encoding, data, i, end,
                                 "character maps to <undefined>")
        replacement, newpos = codecs.lookup_error(errors)(exc)
        if not isinstance(replacement, str):
            raise TypeError("decoding error handler must return "
                            "(str, int) tuple")
        if newpos < 0:
            newpos += n
        if not 0 <= newpos <= n:
            raise IndexError("position %d from error handler out of bounds"
                             % newpos)
        out.append(replacement)
        i = newpos
    return "".join(out), n


def charmap_encode(input, errors, encoding_map, encoding):
    """Encode text with the map; returns (bytes, characters consumed)."""
    errors = _check_errors(errors)
    if not isinstance(input, str):
        raise TypeError("charmap_encode() argument 1 must be str, not %s"
                        % type(input).__name__)
    out = bytearray()
    i = 0
    n = len(input)
    while i < n:
        b = encoding_map.get(ord(input[i]))
        if b is not None:
            out.append(b)
            i += 1
            continue
        # A run of characters the map cannot encode goes to the handler.
        end = i + 1
        while end < n and encoding_map.get(ord(input[end])) is None:
            end += 1
        exc = UnicodeEncodeError(encoding, input, i, end,
                                 "character maps to <undefined>")
        replacement, newpos = codecs.lookup_error(errors)(exc)
        if newpos < 0:
            newpos += n
        if not 0 <= newpos <= n:
            raise IndexError("position %d from error handler out of bounds"
                             % newpos)
        if isinstance(replacement, str):
            for c in replacement:
                b = encoding_map.get(ord(c))
                if b is None:
                    raise UnicodeEncodeError(encoding, input, i, end,
                                             "character maps to <undefined>")
                out.append(b)
        elif isinstance(replacement, (bytes, bytearray)):
            out += replacement
        else:
            raise TypeError("encoding error handler must return "
                            "(str/bytes, int) tuple")
        i = newpos
    return bytes(out), n


def make_codec(name, decoding_table):
    """The getregentry() of a code page codec with this table."""
    encoding_map = build_encoding_map(decoding_table)

    def encode(input, errors="strict"):
        return charmap_encode(input, errors, encoding_map, name)

    def decode(input, errors="strict"):
        return charmap_decode(input, errors, decoding_table, name)

    class Codec(codecs.Codec):
        def encode(self, input, errors="strict"):
            return charmap_encode(input, errors, encoding_map, name)

        def decode(self, input, errors="strict"):
            return charmap_decode(input, errors, decoding_table, name)

    class IncrementalEncoder(codecs.IncrementalEncoder):
        def encode(self, input, final=False):
            return charmap_encode(input, self.errors, encoding_map, name)[0]

    class IncrementalDecoder(codecs.IncrementalDecoder):
        def decode(self, input, final=False):
            return charmap_decode(input, self.errors, decoding_table, name)[0]

    class StreamWriter(Codec, codecs.StreamWriter):
        pass

    class StreamReader(Codec, codecs.StreamReader):
        pass

    def getregentry():
        return codecs.CodecInfo(
            name=name,
            encode=encode,
            decode=decode,
            incrementalencoder=IncrementalEncoder,
            incrementaldecoder=IncrementalDecoder,
            streamreader=StreamReader,
            streamwriter=StreamWriter,
        )

    return (Codec, IncrementalEncoder, IncrementalDecoder, StreamWriter,
            StreamReader, getregentry, encoding_map)
