# Every byte of the ISO 8859 code pages.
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
]:
    check_page(name)
