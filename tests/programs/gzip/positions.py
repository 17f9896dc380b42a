# gzip: where a stream may hold zero padding, read1 with no size, forward
# seeks in write mode across long gaps, seeking while reading, and the
# header time stamp seen through mtime.
import gzip
import io


def attempt(f):
    try:
        r = f()
    except Exception as e:
        print(" ", type(e).__name__, e)
    else:
        print("  ok", r)


one = gzip.compress(b"abc", mtime=0)

# Zero padding is allowed after a member only: a stream that starts with
# zeros is not gzip data, for the one-shot function and the file object.
print("padding")
for label, blob in (("leading", b"\0\0" + one), ("only zeros", bytes(5)),
                    ("trailing", one + bytes(3)), ("between", one + b"\0" + one)):
    print(label)
    attempt(lambda: gzip.decompress(blob))
    attempt(lambda: gzip.GzipFile(fileobj=io.BytesIO(blob)).read())

# read1() and read1(-1) give some bytes (at least one until the end), and
# the pieces add up to the data.
print("read1")
text = bytes(range(256)) * 2000
for call in (lambda f: f.read1(), lambda f: f.read1(-1)):
    with gzip.GzipFile(fileobj=io.BytesIO(gzip.compress(text, mtime=0))) as f:
        pieces = []
        while True:
            piece = call(f)
            if not piece:
                break
            pieces.append(piece)
        print(len(pieces) > 0, b"".join(pieces) == text, f.read1(-1))

# In write mode a forward seek stands for zeros, however long the gap.
print("write seek")
for moves, expected in (
        ([("seek", 100000, io.SEEK_SET), ("write", b"end")], bytes(100000) + b"end"),
        ([("write", b"a"), ("seek", 70000, io.SEEK_CUR), ("write", b"b"),
          ("seek", 70002, io.SEEK_SET), ("write", b"c")], b"a" + bytes(70000) + b"b" + b"c"),
        ([("write", b"xy"), ("seek", 2, io.SEEK_SET), ("seek", 0, io.SEEK_CUR)], b"xy")):
    sink = io.BytesIO()
    with gzip.GzipFile(fileobj=sink, mode="wb", mtime=0) as w:
        for kind, arg, *how in moves:
            if kind == "seek":
                print(" ", w.seek(arg, *how), w.tell())
            else:
                w.write(arg)
    print(gzip.decompress(sink.getvalue()) == expected)
with gzip.GzipFile(fileobj=io.BytesIO(), mode="wb") as w:
    w.write(b"12345")
    attempt(lambda: w.seek(0, io.SEEK_END))
    attempt(lambda: w.seek(-1, io.SEEK_CUR))
    attempt(lambda: w.seek(4))
    print(w.tell())

# Reading: every way of seeking, backwards included, lands on the right
# byte; a whence other than the three is refused.
print("read seek")
digits = b"".join(b"%05d" % i for i in range(30000))
with gzip.GzipFile(fileobj=io.BytesIO(gzip.compress(digits, mtime=0))) as f:
    for offset, whence in ((50000, io.SEEK_SET), (10, io.SEEK_SET), (5, io.SEEK_CUR),
                           (-10, io.SEEK_END), (-5, io.SEEK_CUR)):
        where = f.seek(offset, whence)
        got = f.read(5)
        print(" ", where, got == digits[where:where + 5], f.tell())
    try:
        f.seek(0, 7)
    except ValueError:
        print("  whence 7 refused")

# mtime is None until a header is read, then the stamp of the last header
# read, also after going back to the start.
print("mtime")
two = gzip.compress(b"first", mtime=111) + gzip.compress(b"second", mtime=222)
with gzip.GzipFile(fileobj=io.BytesIO(two)) as f:
    print(f.mtime, f.read(), f.mtime)
    f.rewind()
    print(f.read(), f.mtime)
with gzip.GzipFile(fileobj=io.BytesIO(gzip.compress(b"solo", mtime=333))) as f:
    print(f.mtime, f.read(2), f.mtime, f.seek(0), f.read(), f.mtime)
