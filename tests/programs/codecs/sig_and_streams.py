# utf-8-sig: the signature written once and skipped once, in the one-shot,
# incremental and stream forms with their states; StreamReader's size and
# chars limits; EncodedFile reading lines; the charmap table helpers; the
# codec record and a codec without incremental classes.
import codecs
import io

print(codecs.encode("ab", "utf-8-sig"), repr(codecs.decode(b"\xef\xbb\xbf\xef\xbb\xbfa", "utf-8-sig")))
print(codecs.lookup("utf-8-sig").decode(b"\xef\xbb\xbfab"), codecs.lookup("UTF-8-SIG").encode("a"))

dec = codecs.getincrementaldecoder("utf-8-sig")()
print(dec.getstate())
print(repr(dec.decode(b"\xef\xbb")), dec.getstate())
print(repr(dec.decode(b"\xbfh\xc3")), dec.getstate())
print(repr(dec.decode(b"\xa9\xef\xbb\xbf")), dec.getstate())
dec.setstate((b"", 1))
print(repr(dec.decode(b"\xef\xbb\xbfx", final=True)))
dec.reset()
print(repr(dec.decode(b"ab")), repr(dec.decode(b"\xef\xbb\xbf", final=True)))
dec.reset()
try:
    dec.decode(b"\xef", final=True)
except UnicodeDecodeError as e:
    print(e)

enc = codecs.getincrementalencoder("utf-8-sig")()
print(enc.getstate(), enc.encode("a"), enc.getstate(), enc.encode("b"))
enc.setstate(1)
print(enc.encode("c"))
enc.reset()
print(enc.encode(""), enc.encode("", True))

buf = io.BytesIO()
w = codecs.getwriter("utf-8-sig")(buf)
w.write("x")
w.write("y")
print(buf.getvalue())
w.seek(0)
w.write("Q")
print(buf.getvalue())

r = codecs.getreader("utf-8-sig")(io.BytesIO(b"\xef\xbb\xbfline1\nl\xc3\xa9ne2\n\xef\xbb\xbf"))
print([r.readline(), r.readline(), r.read()])
r = codecs.getreader("utf-8-sig")(io.BytesIO(b"\xef\xbb\xbfabc"))
print(repr(r.read(1)), repr(r.read(chars=2)), repr(r.read()))
r.seek(0)
print(repr(r.read()))

r = codecs.getreader("utf-8")(io.BytesIO(b"abcdef\ngh"))
print(repr(r.readline(size=3)), repr(r.readline()), repr(r.readline()), repr(r.readline()))
r = codecs.getreader("utf-8")(io.BytesIO(b"a\r\nb\rc\xe2\x80\xa8d\r"))
print([r.readline() for _ in range(5)])
r = codecs.getreader("utf-8")(io.BytesIO(b"one\r\ntwo\n"))
print(r.readlines(keepends=False), r.readlines())
r = codecs.getreader("utf-8")(io.BytesIO("\xe9\xe9\xe9".encode()))
print(repr(r.read(chars=1)), repr(r.read(chars=5)), repr(r.read(chars=1)))

ef = codecs.EncodedFile(io.BytesIO("\xe9\nz".encode("utf-16-le")), "utf-8", "utf-16-le")
print(ef.readline(), ef.read())
hexw = codecs.getwriter("hex")(io.BytesIO())
hexw.writelines([b"\x01", b"\x02"])
print(hexw.getvalue())

print(codecs.make_identity_dict(range(3)))
print(codecs.make_encoding_map({1: 10, 2: 20, 3: 10}))
table = codecs.make_encoding_map({0x41: 0x61, 0x61: 0x41})
print(codecs.charmap_encode("aA", "strict", table))

info = codecs.CodecInfo(len, len, name="mine")
print(len(info), info.name, info.streamreader, info.incrementalencoder, tuple(info) == (len, len, None, None))
print(repr(info).startswith("<codecs.CodecInfo object for encoding mine at 0x"), isinstance(info, tuple))

def bare(name):
    return codecs.CodecInfo(lambda s, e="strict": (s.encode(), len(s)), len, name="dz_bare") if name == "dz_bare" else None
codecs.register(bare)
print(codecs.encode("k", "dz_bare"), codecs.getreader("dz_bare"))
for get in (codecs.getincrementalencoder, codecs.getincrementaldecoder):
    try:
        get("dz_bare")
    except LookupError as e:
        print(type(e).__name__, e)
codecs.unregister(bare)
try:
    codecs.encode(b"x", "hex", "ignore")
except ValueError as e:
    print("ValueError")
