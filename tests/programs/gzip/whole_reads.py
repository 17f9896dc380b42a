# gzip reading at scale: read() of whole files (one member, several of
# different sizes, zero padding, empty members), read() after partial
# reads, sources that read in short pieces or have no readinto, read(n)
# across the reader's block size, and the errors of truncated and corrupt
# files met in the middle of a large read.
import gzip
import io
import os
import random
import tempfile
import zlib

rng = random.Random(7)
text = b"".join(b"row %d,%d,some words here\n" % (i, i * 7 % 1000) for i in range(120000))
noise = rng.randbytes(2_500_000)           # compresses to more than 2 MB
tmp = tempfile.mkdtemp(prefix="dz-gzip-whole-%d-" % os.getpid())


def member(data, level=6):
    return gzip.compress(data, level, mtime=0)


def write(name, blob):
    path = os.path.join(tmp, name)
    with open(path, "wb") as f:
        f.write(blob)
    return path


def outcome(f):
    try:
        return f()
    except zlib.error:
        return "zlib.error"
    except (EOFError, gzip.BadGzipFile) as e:
        return "%s: %s" % (type(e).__name__, str(e).split(" 0x")[0])


class ShortReads(io.RawIOBase):
    # A raw stream handing out at most `step` bytes per call.
    def __init__(self, blob, step):
        self.blob, self.at, self.step = blob, 0, step

    def readable(self):
        return True

    def readinto(self, b):
        n = min(len(b), self.step, len(self.blob) - self.at)
        b[:n] = self.blob[self.at:self.at + n]
        self.at += n
        return n


class ReadOnly:
    # Only read(size): no readinto, no seek.
    def __init__(self, blob):
        self.src = io.BytesIO(blob)

    def read(self, size):
        return self.src.read(size)


# Whole files through a path: the size guess from the last trailer is right
# for one member, too small for the first of several and too large for the
# later ones; zero padding between members and empty members are skipped.
cases = [
    ("one member", [text]),
    ("incompressible", [noise]),
    ("small then large", [text[:1000], noise, text]),
    ("large then small", [text, noise[:5000], b"", b"end"]),
    ("empty", [b""]),
]
for name, parts in cases:
    blob = b"".join(member(p) for p in parts)
    whole = b"".join(parts)
    path = write("case.gz", blob)
    with gzip.open(path) as f:
        got = f.read()
        print(name, got == whole, f.tell() == len(whole), f.read() == b"")
print("padded", gzip.decompress(member(text) + bytes(1000) + member(noise) + bytes(3)) == text + noise)

# read() after reads that stopped inside a member, after readline and peek.
blob = member(text) + member(noise)
with gzip.GzipFile(fileobj=io.BytesIO(blob)) as f:
    head = f.read(100)
    line = f.readline()
    peeked = f.peek(10)
    rest = f.read()
    print("after partial reads", head + line + rest == text + noise, peeked == rest[:len(peeked)])
    print("seek in data read whole", f.seek(5), f.read(6), f.seek(-4, io.SEEK_END) == len(text + noise) - 4,
          f.read() == noise[-4:])

# Sources: short reads (headers, bodies and trailers split across pieces),
# and an object with only read(size).
small = member(text[:5000]) + member(noise[:3000]) + member(b"end")
for step, source in ((1, small), (10, small), (4093, blob), (1 << 20, blob)):
    with gzip.GzipFile(fileobj=io.BufferedReader(ShortReads(source, step), 16)) as f:
        print("short reads", step, f.read() == (text + noise if source is blob else text[:5000] + noise[:3000] + b"end"))
with gzip.GzipFile(fileobj=ReadOnly(blob), mode="rb") as f:
    print("read(size) only", f.read() == text + noise)

# read(n) with sizes around the reader's block size, line iteration.
for size in (131071, 131072, 131073, 300000):
    with gzip.GzipFile(fileobj=io.BytesIO(blob)) as f:
        pieces = iter(lambda: f.read(size), b"")
        print("read", size, b"".join(pieces) == text + noise)
with gzip.open(write("lines.gz", member(text) + member(text[:50])), "rt") as f:
    count = sum(1 for _ in f)
# The last line has no newline of its own.
print("lines", count, text.count(b"\n") + text[:50].count(b"\n"))

# Truncated and corrupt files read whole: the cut in the first body, in its
# trailer, in the next header and in the last body; a changed CRC and
# length in either member; a body that is not deflate data; a last length
# field far larger than any output (only a wrong size guess).
two = member(noise) + member(text)
first = len(member(noise))
damaged = [
    ("cut in body", two[:first // 2]),
    ("cut in trailer", two[:first - 3]),
    ("cut in header", two[:first + 5]),
    ("cut in last body", two[:-100]),
    ("crc of first", two[:first - 8] + bytes(4) + two[first - 4:]),
    ("length of first", two[:first - 4] + b"\1\0\0\0" + two[first:]),
    ("crc of last", two[:-8] + bytes(4) + two[-4:]),
    ("length of last", two[:-4] + b"\xff\xff\xff\x7f"),
    ("bad body", two[:first + 10] + b"\xff" * 50 + two[first + 60:]),
]
for name, bad in damaged:
    path = write("bad.gz", bad)

    def whole(path=path):
        with gzip.open(path) as f:
            return len(f.read())

    print(name, "|", outcome(whole), "|", outcome(lambda: len(gzip.decompress(bad))))

os.remove(os.path.join(tmp, "case.gz"))
os.remove(os.path.join(tmp, "lines.gz"))
os.remove(os.path.join(tmp, "bad.gz"))
os.rmdir(tmp)
