# codecs and the encodings package: lookup by name and alias, the refusal
# of names that are not plain module names, the Unicode codecs with byte
# order marks, incremental and stream classes, code pages.
import codecs
import encodings
import io
import warnings

n = encodings.normalize_encoding
print([n(x) for x in ["UTF-8", "  utf 8  ", "latin--1", "a.b", "../x", "\u00e9-x", b"Utf_8"]])

for name in ["utf-8", "UTF8", "u8", "latin1", "ISO-8859-1", "646", "us-ascii", "utf-16", "UTF-16LE",
             "utf_32_be", "U7", "utf-8-sig", "unicode_escape", "raw-unicode-escape", "cp1252",
             "windows-1252", "latin9", "IBM437"]:
    print(name, codecs.lookup(name).name)
info = codecs.lookup("utf-8")
print(type(info).__name__, isinstance(info, tuple), len(info), info[0] is info.encode)

# Names that are not plain identifiers after normalisation never reach an
# import: no relative names, no dotted names, no other modules.
for bad in ["../x", "a.b", "encodings.utf_8", ".utf_8", "os", "aliases", "__init__", "no-such"]:
    print(repr(bad), encodings.search_function(bad))
for bad in ["../x", "a.b", "no-such"]:
    try:
        codecs.lookup(bad)
    except LookupError as e:
        print("LookupError", e)

print("h\u00e9".encode("utf-16"), "h\u00e9".encode("utf-16-be"), "h".encode("utf-32"))
print(b"\xff\xfeh\x00".decode("utf-16"), b"\xfe\xff\x00h".decode("utf-16"), b"h\x00".decode("utf-16"))
enc = codecs.getincrementalencoder("utf-16")()
print(enc.encode("a"), enc.encode("b"), enc.getstate())
enc.reset()
print(enc.encode("c"))
dec = codecs.getincrementaldecoder("utf-16")()
print(repr(dec.decode(b"\xfe")), repr(dec.decode(b"\xff\x00")), repr(dec.decode(b"a", True)))
dec = codecs.getincrementaldecoder("utf-16")()
try:
    dec.decode(b"a\x00")
except UnicodeError as e:
    print(type(e).__name__, e)
print("x".encode("utf-8-sig"), b"\xef\xbb\xbfxy".decode("utf-8-sig"), b"xy".decode("utf-8-sig"))
dec = codecs.getincrementaldecoder("utf-8-sig")()
print([dec.decode(b) for b in [b"\xef", b"\xbb", b"\xbfz", b"\xef\xbb\xbf"]])
dec = codecs.getincrementaldecoder("utf-8")()
print(repr(dec.decode(b"h\xc3")), repr(dec.decode(b"\xa9", True)), dec.getstate())
try:
    codecs.getincrementaldecoder("utf-8")().decode(b"\xc3", True)
except UnicodeDecodeError as e:
    print(e)
print(list(codecs.iterencode(["a", "", "b"], "utf-8-sig")), list(codecs.iterdecode([b"\xc3", b"\xa9x"], "utf-8")))
print(codecs.encode("a\u20ac\n", "unicode_escape"), codecs.decode(b"\\u20ac\\x41", "unicode-escape"))
dec = codecs.getincrementaldecoder("unicode_escape")()
print(repr(dec.decode(b"a\\u20")), repr(dec.decode(b"ac", True)))
print("+".encode("utf-7"), b"+AOk-".decode("utf7"), "\u00e9".encode("l1"), b"\xe9".decode("latin-1"))
print(codecs.encode("\u0100", "ascii", "backslashreplace"), codecs.decode(b"a\xffb", "ascii", "replace"))
print(codecs.getencoder("ascii")("ab"), codecs.getdecoder("latin-1")(b"\xe9"))

# Streams: writer, reader with lines, reader-writer over a file, recoder.
raw = io.BytesIO()
w = codecs.getwriter("utf-16-le")(raw)
w.write("h\u00e9")
w.writelines(["a", "b"])
print(raw.getvalue())
r = codecs.getreader("utf-8")(io.BytesIO("line1\nl\u00efne2\r\nend".encode()))
print([r.readline(), r.readline(), r.read()])
r = codecs.getreader("utf-8")(io.BytesIO(b"x\ny\n"))
print(list(r), [codecs.getreader("utf-8")(io.BytesIO(b"p\nq")).readline(keepends=False)])
w = codecs.getwriter("utf-16")(io.BytesIO())
w.write("a")
w.write("b")
print(w.stream.getvalue())
path = "/tmp/dz_lib_codecs_%d.txt" % __import__("os").getpid()
with warnings.catch_warnings(record=True) as log:
    warnings.simplefilter("always")
    f = codecs.open(path, "w", "utf-16")
print([(str(w.message), w.category.__name__) for w in log])
with f:
    print(type(f).__name__, f.encoding)
    f.write("\u00e9t\u00e9\n2")
with open(path, "rb") as f:
    print(f.read())
with warnings.catch_warnings(action="ignore"), codecs.open(path, "r", "utf-16") as f:
    print(f.readlines())
__import__("os").remove(path)
buf = io.BytesIO()
ef = codecs.EncodedFile(buf, "utf-8", "latin-1")
ef.write("\u00e9".encode())
print(buf.getvalue(), ef.data_encoding, ef.file_encoding)
ef = codecs.EncodedFile(io.BytesIO(b"\xe9t\xe9"), "utf-8", "latin-1")
print(ef.read())

# Code pages: bytes the page leaves undefined go to the error handler.
print(b"\x80\x9f\xe9".decode("cp1252"), "\u20ac\u0178".encode("windows-1252"))
print(b"\xa4\xbd".decode("latin9"), "\u20ac\u0153".encode("iso-8859-15"))
print(b"\xc9\xcd\xbb\xe0\xe1\xfe".decode("cp437"), "\u2554\u2550\u2557".encode("IBM437"))
try:
    b"a\x81b".decode("cp1252")
except UnicodeDecodeError as e:
    print(e)
print(b"a\x81b".decode("cp1252", "replace"), b"a\x81\x8db".decode("cp1252", "ignore"))
try:
    "a\u0100\u0101b".encode("cp437")
except UnicodeEncodeError as e:
    print(e)
print("a\u20acb\u0100".encode("cp437", "xmlcharrefreplace"), "a\u0100".encode("cp1252", "replace"))
print(codecs.lookup("charmap").name, codecs.encode("ab\u00e9", "charmap"), codecs.decode(b"\xe9", "charmap"))
enc = codecs.getincrementalencoder("charmap")(mapping={ord("a"): 7})
print(enc.encode("aa"), codecs.charmap_decode(b"\x00\x01", "strict", "xy"))
from encodings import cp437
print(all(cp437.decoding_table[b].encode("cp437") == bytes([b]) for b in range(256)))

print(codecs.BOM_UTF8, codecs.BOM_UTF16_BE, codecs.BOM_UTF32_LE, codecs.BOM_UTF16 in (codecs.BOM_LE, codecs.BOM_BE))
print(codecs.lookup_error("strict") is codecs.strict_errors, codecs.ignore_errors(UnicodeDecodeError("x", b"ab", 0, 1, "r")))
