"""Other names of the codecs of this package.

Keys are normalised names (see encodings.normalize_encoding, with dots kept
or turned into underscores); values are codec module names.
"""

aliases = {
    # ascii
    "646": "ascii",
    "ansi_x3.4_1968": "ascii",
    "ansi_x3_4_1968": "ascii",
    "ansi_x3.4_1986": "ascii",
    "cp367": "ascii",
    "csascii": "ascii",
    "ibm367": "ascii",
    "iso646_us": "ascii",
    "iso_646.irv_1991": "ascii",
    "iso_ir_6": "ascii",
    "us": "ascii",
    "us_ascii": "ascii",

    # latin_1
    "8859": "latin_1",
    "cp819": "latin_1",
    "csisolatin1": "latin_1",
    "ibm819": "latin_1",
    "iso8859": "latin_1",
    "iso8859_1": "latin_1",
    "iso_8859_1": "latin_1",
    "iso_8859_1_1987": "latin_1",
    "iso_ir_100": "latin_1",
    "l1": "latin_1",
    "latin": "latin_1",
    "latin1": "latin_1",

    # utf_8
    "u8": "utf_8",
    "utf": "utf_8",
    "utf8": "utf_8",
    "utf8_ucs2": "utf_8",
    "utf8_ucs4": "utf_8",
    "cp65001": "utf_8",

    # utf_16 and its fixed-order forms
    "u16": "utf_16",
    "utf16": "utf_16",
    "unicodebigunmarked": "utf_16_be",
    "utf_16be": "utf_16_be",
    "unicodelittleunmarked": "utf_16_le",
    "utf_16le": "utf_16_le",

    # utf_32 and its fixed-order forms
    "u32": "utf_32",
    "utf32": "utf_32",
    "utf_32be": "utf_32_be",
    "utf_32le": "utf_32_le",

    # utf_7
    "u7": "utf_7",
    "utf7": "utf_7",
    "unicode_1_1_utf_7": "utf_7",

    # single-byte code pages
    "437": "cp437",
    "cspc8codepage437": "cp437",
    "ibm437": "cp437",
    "1252": "cp1252",
    "windows_1252": "cp1252",
    "iso8859_15": "iso8859_15",
    "iso_8859_15": "iso8859_15",
    "l9": "iso8859_15",
    "latin9": "iso8859_15",

    # bytes-to-bytes codecs
    "base64": "base64_codec",
    "base_64": "base64_codec",
    "hex": "hex_codec",
    "quopri": "quopri_codec",
    "quoted_printable": "quopri_codec",
    "quotedprintable": "quopri_codec",
    "uu": "uu_codec",
}
