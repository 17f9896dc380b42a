# The documented code points and sequences of each charset codec.
def dec(enc, data, errors="strict"):
    try:
        return "%a" % data.decode(enc, errors)
    except UnicodeDecodeError as e:
        return "UnicodeDecodeError %s %d-%d" % (e.reason, e.start, e.end)

def enc(name, text, errors="strict"):
    try:
        return text.encode(name, errors).hex(" ")
    except UnicodeEncodeError as e:
        return "UnicodeEncodeError %s %d-%d" % (e.reason, e.start, e.end)

DECODE = [
    ("euc_kr", b"\xa4\xd4\xa4\xa1\xa4\xbf\xa4\xd4"),
    ("euc_kr", b"\xa4\xd4\xa4\xa1\xa4"),
    ("euc_kr", b"\xa4\xd4\xa4\xa1\xa4\xbf\xa4\xa8"),
    ("euc_kr", b"\xb0\xa1"),
    ("cp949", b"\x81\x41"),
    ("johab", b"\x88\x61\x84\x41\xd9\x31"),
    ("gbk", b"\xa1\xa4\xa1\xaa\xa8\x44"),
    ("gb2312", b"\xb0\xa1"),
    ("gb18030", b"\x81\x30\x81\x30\x90\x30\x81\x30\x84\x31\xa4\x39"),
    ("gb18030", b"\x81\x30"),
    ("gb18030", b"\x85\x30\x81\x30"),
    ("hz", b"~{0!~}"),
    ("hz", b"~~"),
    ("hz", b"a~\nb"),
    ("hz", b"~{~{"),
    ("big5hkscs", b"\x88\x62\x88\x64\x88\xa3\x88\xa5"),
    ("cp950", b"\xa1\x45"),
    ("big5", b"\xa1\x45"),
    ("shift_jis", b"\x5c\x81\x5f"),
    ("shift_jis", b"\x88\x9f"),
    ("shift_jis_2004", b"\x5c\x7e"),
    ("cp932", b"\x80\xa0\xfd\xf0\x40"),
    ("euc_jp", b"\x8f\xa2\xaf\xa1\xc0\xb0\xa1"),
    ("euc_jis_2004", b"\xa4\xf7"),
    ("euc_jisx0213", b"\xae\xa1"),
    ("iso2022_jp", b"\x1b(J\x5c"),
    ("iso2022_jp", b"\x1b&@\x1b$B0!"),
    ("iso2022_kr", b"\x1b$)C\x0e0!\x0f"),
    ("iso2022_kr", b"\x1b$)C\x0e0!\n0"),
    ("iso2022_jp", b"\x0e\x0f"),
    ("iso2022_jp_2", b"\x1b.A\x1bNA"),
    ("iso2022_jp_2", b"\x1b.F\x1bN!"),
    ("iso2022_jp", b"\x1bxabZc"),
    ("iso2022_jp", b"\x1b$A"),
    ("iso2022_jp", b"\x1b$B"),
    ("iso2022_jp", b"\x80"),
    ("iso2022_jp_ext", b"\x1b(I1"),
    ("iso2022_jp_1", b"\x1b$(D\x22\x2f"),
]
for name, data in DECODE:
    print(name, data.hex(" "), "->", dec(name, data))
# euc_jis_2004 accepts what the 2000 edition refuses
print(dec("euc_jis_2004", b"\xae\xa1") != dec("euc_jisx0213", b"\xae\xa1"))

ENCODE = [
    ("euc_kr", "\uac02"),
    ("cp949", "\uac02"),
    ("johab", "\u3131\u314f\uac00"),
    ("gbk", "\u30fb"),
    ("gbk", "\u00b7\u2014\u2015"),
    ("gb18030", "\U00010000\uffff\x80"),
    ("gb18030", "\ud800"),
    ("hz", "a~"),
    ("hz", "\u554a"),
    ("hz", "\u4e00a\u4e00"),
    ("big5hkscs", "\u00ca\u0304\u00ea\u030c"),
    ("big5hkscs", "\u00ca"),
    ("shift_jis", "\u00a5\u203e\uff61"),
    ("shift_jis", "\u4e9c"),
    ("cp932", "\ue757\ue000\uf8f0"),
    ("euc_jp", "\uff3c\uff61"),
    ("euc_jis_2004", "\u304b\u309a"),
    ("euc_jis_2004", "\u304b"),
    ("shift_jisx0213", "\u4ff1"),
    ("iso2022_jp", "\u3042"),
    ("iso2022_jp", "a\u00a5b"),
    ("iso2022_kr", "\uac00"),
    ("iso2022_kr", "\uac00a\uac00"),
    ("iso2022_jp_2004", "\u304b\u309a"),
    ("iso2022_jp_2", "\uac00\u4e00"),
    ("iso2022_jp", "\uac00"),
    ("iso2022_jp_ext", "\uff71a"),
    ("iso2022_jp_1", "\u02d8"),
    ("iso2022_jp_3", "\u304b\u309a\u4e9c"),
    ("iso2022_jp_3", "\u4ff1"),
    ("iso2022_jp_2004", "\u4ff1"),
    ("iso2022_jp_2", "\u00c1"),
]
for name, text in ENCODE:
    print(name, "%a" % text, "->", enc(name, text))
print(enc("shift_jis_2004", "\u4ff1") != enc("shift_jisx0213", "\u4ff1"))
