# Every two-byte code that a codec decodes encodes back to the same bytes,
# except the codes whose character the source mapping writes elsewhere.
ONE_WAY = {
    # Johab: the fill code alone is U+3000 (written in the KS X 1001 area),
    # and a lone jamo is written with the jamo in its first possible field.
    "johab": {"8441"} | {"84%02x" % f for f in (0x42, 0x43, 0x45, 0x48, 0x49, 0x51, 0x53, 0x55,
                                                0x56, 0x57, 0x58, 0x59, 0x5a, 0x5b, 0x5c, 0x5d)},
    # CP950: box drawing in both A2 and F9 rows, and two repeated hanzi.
    "cp950": {"a2a4", "a2a5", "a2a6", "a2a7", "a2cc", "a2ce", "f9fa", "f9fb", "f9fc", "f9fd"},
    # CP932: the NEC row 13 duplicates and the NEC-selected IBM extensions
    # (rows ED and EE) are written in their IBM or JIS form.
    "cp932": {"%04x" % c for c in list(range(0xED40, 0xEEFD)) + list(range(0xFA4A, 0xFA55)) +
              list(range(0xFA58, 0xFA5C)) + [0x8790, 0x8791, 0x8792, 0x8795, 0x8796, 0x8797,
                                             0x879A, 0x879B, 0x879C]},
    # Big5-HKSCS: the same box drawing, and the full-width slashes.
    "big5hkscs": {"a1fe", "a240", "a27e", "a2a1", "a2a2", "a2a3", "a2a4", "a2a5", "a2a6", "a2a7"},
}
CODECS = ["euc_kr", "cp949", "johab", "big5", "cp950", "big5hkscs", "shift_jis", "cp932",
          "euc_jp", "shift_jis_2004", "euc_jis_2004", "euc_jisx0213", "shift_jisx0213",
          "gb2312", "gbk", "gb18030"]
for enc in CODECS:
    wrong = []
    one_way = ONE_WAY.get(enc, set())
    for c1 in range(0x80, 0x100):
        for c2 in range(0x21, 0x100):
            b = bytes((c1, c2))
            try:
                s = b.decode(enc)
            except UnicodeDecodeError:
                continue
            if len(s) == 2 and ord(s[1]) < 0x80:
                continue  # a single-byte character followed by ASCII
            back = s.encode(enc)
            if b.hex() in one_way:
                if back == b:
                    wrong.append(b.hex() + " is not one-way")
            elif back != b:
                wrong.append(b.hex())
    print(enc, "ok" if not wrong else wrong[:5])

# Three- and four-byte forms: EUC JIS X 0212 / plane 2 and GB 18030.
for enc in ("euc_jp", "euc_jis_2004"):
    wrong = 0
    for c2 in range(0xA1, 0xFF):
        for c3 in range(0xA1, 0xFF):
            b = bytes((0x8F, c2, c3))
            try:
                s = b.decode(enc)
            except UnicodeDecodeError:
                continue
            # JIS X 0212 characters that JIS X 0213 also holds are written
            # in its form, so only the text must come back
            wrong += s.encode(enc).decode(enc) != s
    print(enc, "three-byte", wrong)
wrong = 0
for cp in list(range(0x80, 0xD800)) + list(range(0xE000, 0x10000)) + [0x10000, 0x2A6D6, 0x10FFFF]:
    s = chr(cp)
    if s.encode("gb18030").decode("gb18030") != s:
        wrong += 1
print("gb18030 every character", wrong)
