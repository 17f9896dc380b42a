# Published points of each family of code pages, their errors, and the pages
# in use through str, bytes and text files.
import codecs
import os
import tempfile

points = [
    ("cp037", b"\xc1\x81\x40\xf0\x25\x15", "Aa 0\n\x85"),
    ("cp500", b"\x4a\x5a", "[]"),
    ("cp1140", b"\x9f\xc1", "\u20acA"),
    ("cp437", b"\x80\xe1", "\u00c7\u00df"),
    ("cp850", b"\x82\xd5", "\u00e9\u0131"),
    ("cp858", b"\xd5", "\u20ac"),
    ("cp866", b"\x80\xaf\xf0", "\u0410\u043f\u0401"),
    ("cp1250", b"\x8a\xb9", "\u0160\u0105"),
    ("cp1251", b"\xc0\xff\xa8", "\u0410\u044f\u0401"),
    ("cp1253", b"\xc1\xf9", "\u0391\u03c9"),
    ("cp1255", b"\xe0\xfa", "\u05d0\u05ea"),
    ("cp874", b"\x80\xa1", "\u20ac\u0e01"),
    ("iso8859_2", b"\xb1\xa9", "\u0105\u0160"),
    ("iso8859_5", b"\xb0\xef", "\u0410\u044f"),
    ("iso8859_7", b"\xc1\xf9", "\u0391\u03c9"),
    ("iso8859_8", b"\xe0\xfa", "\u05d0\u05ea"),
    ("iso8859_16", b"\xa4", "\u20ac"),
    ("koi8_r", b"\xc1\xe1\xa3", "\u0430\u0410\u0451"),
    ("koi8_u", b"\xa4\xb4", "\u0454\u0404"),
    ("tis_620", b"\xa1", "\u0e01"),
    ("mac_roman", b"\x80\xa5", "\u00c4\u2022"),
    ("hp_roman8", b"\xa1", "\u00c0"),
]
for name, raw, text in points:
    dec = raw.decode(name)
    enc = text.encode(name)
    print(name, "ok" if (dec, enc) == (text, raw) else "WRONG %r %r" % (dec, enc))

# Errors name the charmap machinery and the offending position.
for call in (lambda: b"ab\x98".decode("cp1251"),
             lambda: "a\u0416".encode("latin2"),
             lambda: b"\xff".decode("iso8859_6")):
    try:
        call()
    except UnicodeError as e:
        print(type(e).__name__ + ":", e)
print(b"a\x98b".decode("cp1251", "replace"), "a\u0416b".encode("latin2", "replace"))
# A replacement is itself written in the page: EBCDIC digits and signs.
print("\u0416".encode("cp037", "xmlcharrefreplace"))

# A text file in KOI8-R, read back by lines.
path = os.path.join(tempfile.mkdtemp(), "koi8.txt")
with open(path, "w", encoding="koi8-r") as f:
    f.write("\u041f\u0440\u0438\u0432\u0435\u0442\n\u043c\u0438\u0440\n")
with open(path, "rb") as f:
    print(f.read())
with open(path, encoding="koi8_r") as f:
    print([len(line) for line in f])
os.remove(path)
os.rmdir(os.path.dirname(path))
