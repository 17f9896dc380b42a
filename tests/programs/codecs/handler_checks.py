# The standard error handlers: the encoding names surrogatepass accepts (one
# rule for encoding and decoding), and the TypeError for a non-str encoding
# attribute, which every handler but "ignore" reads.
import codecs

h = codecs.lookup_error("surrogatepass")
for enc, data in [("utf16be", b"\xd8\x00"), ("utf16le", b"\x00\xd8"), ("utf32be", b"\x00\x00\xd8\x00"), ("u8", b"\xed\xa0\x80"), ("UTF_8", b"\xed\xa0\x80"), ("utf-16", b"\x00\xd8")]:
    e = UnicodeDecodeError(enc, data, 0, len(data), "x")
    try:
        print(enc, ascii(h(e)))
    except UnicodeDecodeError as x:
        print(enc, "UnicodeDecodeError")
    e = UnicodeEncodeError(enc, "\ud800", 0, 1, "x")
    try:
        print(enc, h(e))
    except UnicodeEncodeError as x:
        print(enc, "UnicodeEncodeError")
print(ascii(b"\xed\xa0\x80".decode("utf-8", "surrogatepass")))
print(ascii(b"\x00\xd8".decode("utf-16-le", "surrogatepass")))

for name in ("replace", "backslashreplace", "namereplace", "xmlcharrefreplace", "surrogateescape"):
    h = codecs.lookup_error(name)
    e = UnicodeEncodeError("ascii", "\xe9", 0, 1, "bad")
    e.encoding = 42
    try:
        h(e)
    except TypeError as x:
        print(name, "encode", x)
for name in ("replace", "backslashreplace", "surrogatepass"):
    h = codecs.lookup_error(name)
    e = UnicodeDecodeError("ascii", b"\xe9", 0, 1, "bad")
    e.encoding = None
    try:
        h(e)
    except TypeError as x:
        print(name, "decode", x)
t = UnicodeTranslateError("\xe9", 0, 1, "bad")
print(ascii(codecs.lookup_error("replace")(t)), ascii(codecs.lookup_error("backslashreplace")(t)))
print(ascii(codecs.lookup_error("replace")(UnicodeDecodeError("ascii", b"a\xe9", 1, 2, "bad"))))
