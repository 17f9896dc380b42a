"""The iso8859-15 codec (Latin-9): Latin-1 with the euro sign and seven
other letters in place of eight little-used symbols."""

from ._charmap import make_codec

_CHANGED = {
    0xA4: 0x20AC, 0xA6: 0x0160, 0xA8: 0x0161, 0xB4: 0x017D,
    0xB8: 0x017E, 0xBC: 0x0152, 0xBD: 0x0153, 0xBE: 0x0178,
}

decoding_table = "".join(chr(_CHANGED.get(b, b)) for b in range(256))

(Codec, IncrementalEncoder, IncrementalDecoder, StreamWriter, StreamReader,
 getregentry, encoding_table) = make_codec("iso8859-15", decoding_table)
