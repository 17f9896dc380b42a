"""The cp1252 codec (Windows Western European code page)."""

from ._charmap import make_codec, UNDEFINED

# Bytes 0x80-0x9F; 0x00-0x7F are ASCII and 0xA0-0xFF are U+00A0-U+00FF.
# None marks a byte the code page leaves undefined.
_HIGH = [
    0x20AC, None, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, None, 0x017D, None,
    None, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, None, 0x017E, 0x0178,
]

decoding_table = (
    "".join(map(chr, range(0x80))) +
    "".join(UNDEFINED if c is None else chr(c) for c in _HIGH) +
    "".join(map(chr, range(0xA0, 0x100)))
)

(Codec, IncrementalEncoder, IncrementalDecoder, StreamWriter, StreamReader,
 getregentry, encoding_table) = make_codec("cp1252", decoding_table)
