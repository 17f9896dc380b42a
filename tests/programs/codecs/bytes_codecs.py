# The bytes-to-bytes codecs base64, hex, quopri and uu: through
# codecs.encode/decode under their names and aliases, their incremental and
# stream classes, their errors, and str.encode/bytes.decode refusing them.
import codecs
import io
import binascii

for name in ["base64", "base_64", "Base-64", "base64_codec", "hex", "HEX", "quopri",
             "quoted-printable", "quotedprintable", "quoted_printable", "uu", "uu_codec"]:
    info = codecs.lookup(name)
    print(name, info.name, info._is_text_encoding)

table = [
    ("base64", b"hello"),
    ("base64", b""),
    ("base64", b"x" * 58),
    ("hex", b"\x01\xab\xff"),
    ("quopri", b"a b\tc=\xe9"),
    ("uu", b"abc"),
    ("uu", b""),
    ("uu", b"\0" * 46),
]
for name, data in table:
    enc, used = codecs.encode(data, name), codecs.lookup(name).encode(data)[1]
    dec = codecs.decode(enc, name)
    print(name, enc, used, dec == data)

# Bytes-like input.
print(codecs.encode(bytearray(b"\x00\x10"), "hex"), codecs.decode(memoryview(b"YQ=="), "base64"))
print(codecs.decode(b"01AB", "hex"), codecs.decode(b"YW\nJj", "base64"), codecs.decode(b"a=3Db=\nc", "quopri"))
print(codecs.decode(b"junk\nbegin 644 f.txt\n#86)C\n \nend\n", "uu"))
print(codecs.decode(b"begin 666 x\n#86)C  trailing\nend\n", "uu"))

for data, name in [(b"0", "hex"), (b"zz", "hex"), (b"YQ", "base64"),
                   (b"#86)C\nend\n", "uu"), (b"begin 666 x\n#86)C\n", "uu")]:
    try:
        codecs.decode(data, name)
    except (binascii.Error, ValueError) as e:
        print(name, type(e).__name__, e)

for call in [lambda: "x".encode("hex"), lambda: "x".encode("base64"),
             lambda: b"eA==".decode("base64"), lambda: b"78".decode("hex"),
             lambda: str(b"78", "quopri"), lambda: b"78".decode("uu")]:
    try:
        call()
    except LookupError as e:
        print(e)

enc = codecs.getincrementalencoder("hex")()
print(enc.encode(b"\x01"), enc.encode(b"\x02", final=True))
dec = codecs.getincrementaldecoder("base64")()
print(dec.decode(b"YQ=="), dec.decode(b"Yg==", final=True))
dec = codecs.getincrementaldecoder("quopri")()
print(dec.decode(b"=41"), codecs.getincrementalencoder("uu")().encode(b"a"))

out = io.BytesIO()
w = codecs.getwriter("hex")(out)
w.write(b"\x10")
w.write(b"\x20")
print(out.getvalue())
r = codecs.getreader("base64")(io.BytesIO(b"aGVsbG8=\n"))
print(r.read())
r = codecs.getreader("quopri")(io.BytesIO(b"a=3D1\nb=3D2\n"))
print(r.readline(), r.readline(), r.readline())

# Text streams refuse them too.
import os
for make in [lambda: io.TextIOWrapper(io.BytesIO(), encoding="hex"),
             lambda: open(os.devnull, encoding="base64")]:
    try:
        make()
    except LookupError as e:
        print(e)
