# Every byte of every single-byte code page (the expected output is written
# by tools/gen-cjk/codepages.js from the source tables).
import codecs


def check_page(name):
    # Prints the code point of every byte ("----" when the byte raises), one
    # row of sixteen a line; each defined character must encode back to its
    # byte, and the defined bytes must go through the incremental codecs in
    # one piece.
    info = codecs.lookup(name)
    print(name, info.name)
    data = bytearray()
    text = []
    for row in range(0, 256, 16):
        cells = []
        for b in range(row, row + 16):
            try:
                ch, used = info.decode(bytes([b]))
            except UnicodeDecodeError as e:
                assert (e.start, e.end, e.object) == (0, 1, bytes([b])), (name, b)
                cells.append("----")
                continue
            assert used == 1 and len(ch) == 1, (name, b, ch)
            assert info.encode(ch) == (bytes([b]), 1), (name, b, info.encode(ch))
            data.append(b)
            text.append(ch)
            cells.append("%04X" % ord(ch))
        print("%02X" % row, " ".join(cells))
    text = "".join(text)
    assert info.incrementaldecoder().decode(bytes(data), True) == text, name
    assert info.incrementalencoder().encode(text, True) == bytes(data), name
    # Undefined bytes in the middle of a string: one U+FFFD each.
    whole = codecs.decode(bytes(range(256)), name, "replace")
    assert whole.count("\ufffd") == 256 - len(data), name
    try:
        ("x" + "\uffff").encode(name)
    except UnicodeEncodeError as e:
        assert (e.start, e.end) == (1, 2), name
    else:
        raise AssertionError(name + " encodes U+FFFF")
    print("round trip", len(data), "bytes,", 256 - len(data), "undefined")


for name in [
        # EBCDIC code pages
        "cp037",
        "cp273",
        "cp424",
        "cp500",
        "cp875",
        "cp1026",
        "cp1140",
        # PC (DOS) code pages
        "cp437",
        "cp720",
        "cp737",
        "cp775",
        "cp850",
        "cp852",
        "cp855",
        "cp856",
        "cp857",
        "cp858",
        "cp860",
        "cp861",
        "cp862",
        "cp863",
        "cp864",
        "cp865",
        "cp866",
        "cp869",
        "cp1125",
        # Windows code pages
        "cp874",
        "cp1250",
        "cp1251",
        "cp1252",
        "cp1253",
        "cp1254",
        "cp1255",
        "cp1256",
        "cp1257",
        "cp1258",
        "cp1006",
        # ISO 8859 code pages
        "iso8859_2",
        "iso8859_3",
        "iso8859_4",
        "iso8859_5",
        "iso8859_6",
        "iso8859_7",
        "iso8859_8",
        "iso8859_9",
        "iso8859_10",
        "iso8859_11",
        "iso8859_13",
        "iso8859_14",
        "iso8859_15",
        "iso8859_16",
        # KOI8 and Central Asian Cyrillic code pages
        "koi8_r",
        "koi8_t",
        "koi8_u",
        "kz1048",
        "ptcp154",
        # Macintosh code pages
        "mac_cyrillic",
        "mac_greek",
        "mac_iceland",
        "mac_latin2",
        "mac_roman",
        "mac_turkish",
        # TIS-620 and HP Roman-8
        "tis_620",
        "hp_roman8",
]:
    check_page(name)
