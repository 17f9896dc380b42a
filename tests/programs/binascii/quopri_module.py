# quopri: quoted-printable over strings and binary files, with quotetabs and
# header, soft line breaks, and every byte value surviving a round trip.
import io
import quopri

cases = [
    (b"hello world", {}),
    (b"tab\tend \n", {}),
    (b"=\xff\x00", {}),
    (b"a b\tc", {"quotetabs": True}),
    (b"a b_c", {"header": True}),
    (b"x" * 80, {}),
]
for data, kw in cases:
    print(quopri.encodestring(data, **kw))

for data, kw in [(b"a=3Db=\nc", {}), (b"=4a=4A", {}), (b"a_b", {}), (b"a_b", {"header": True})]:
    print(quopri.decodestring(data, **kw))

src = io.BytesIO(b"caf\xe9 = x \n")
dst = io.BytesIO()
quopri.encode(src, dst, False)
print(dst.getvalue())
back = io.BytesIO()
quopri.decode(io.BytesIO(dst.getvalue()), back)
print(back.getvalue())
dst = io.BytesIO()
quopri.encode(io.BytesIO(b"a b"), dst, True, header=True)
print(dst.getvalue())
back = io.BytesIO()
quopri.decode(io.BytesIO(b"a_b=20"), back, header=True)
print(back.getvalue())

data = bytes(range(256)) * 2
for qt in (False, True):
    for hd in (False, True):
        enc = quopri.encodestring(data, quotetabs=qt, header=hd)
        assert max(len(line) for line in enc.split(b"\n")) <= 76, (qt, hd)
        assert quopri.decodestring(enc, header=hd) == data, (qt, hd)

try:
    quopri.encode(io.BytesIO(b""), io.BytesIO())
except TypeError:
    print("quotetabs is required")
