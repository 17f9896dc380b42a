# gzip: the one-shot functions, GzipFile reading and writing, and the files
# of the real gzip program read here and the other way round.
import gzip
import io
import os
import shutil
import subprocess
import tempfile

data = b"".join(b"line %d of the gzip test\n" % i for i in range(2000))
tmp = tempfile.mkdtemp(prefix="dz-gzip-%d-" % os.getpid())


def gzip_tool(*args, input=None):
    p = subprocess.run(["gzip", *args], input=input, capture_output=True)
    return p.returncode, p.stdout


def show(f):
    try:
        r = f()
    except Exception as e:
        print(" ", type(e).__name__, e)
    else:
        print("  ok", r)


# compress: the header fields for each level, and the trailer.
for level in (9, 1, 6):
    c = gzip.compress(data, level, mtime=0)
    print(level, c[:10].hex(), c[-8:] == (__import__("zlib").crc32(data)).to_bytes(4, "little")
          + len(data).to_bytes(4, "little"))
print(gzip.compress(b"", mtime=1).hex()[:20], gzip.decompress(gzip.compress(b"")))
print("mtime", gzip.compress(b"x", mtime=0x01020304)[4:8].hex())

# decompress: members one after the other, zero padding, empty input.
one = gzip.compress(b"first ", mtime=0)
two = gzip.compress(b"second", mtime=0)
print(gzip.decompress(one + two), gzip.decompress(one + b"\0\0\0" + two + b"\0"), gzip.decompress(b""))
print("errors")
show(lambda: gzip.decompress(b"xy" + one))
show(lambda: gzip.decompress(one + b"garbage"))
show(lambda: gzip.decompress(one[:-1]))
show(lambda: gzip.decompress(one[:5]))
show(lambda: gzip.decompress(one[:-8] + bytes(4) + one[-4:]))
show(lambda: gzip.decompress(one[:-4] + b"\x07\0\0\0"))
show(lambda: gzip.decompress(one[:2] + b"\x07" + one[3:]))
print(issubclass(gzip.BadGzipFile, OSError))

# The real program reads ours, we read its.
rc, out = gzip_tool("-dc", input=gzip.compress(data) + gzip.compress(b"tail\n"))
print("gzip -dc of ours", rc, out == data + b"tail\n")
rc, theirs = gzip_tool("-c", "-6", input=data)
print("ours of gzip -c", gzip.decompress(theirs) == data)
rc, theirs_n = gzip_tool("-c", "-n", "-1", input=b"")
print("empty member of gzip", gzip.decompress(theirs_n))

# Writing a file by name: the stored name, then gzip -t and -dc on it.
path = os.path.join(tmp, "notes.txt.gz")
with gzip.open(path, "wb") as f:
    print(f.mode, f.name == path, f.writable(), f.readable(), f.seekable())
    f.write(data[:1000])
    f.write(memoryview(data)[1000:])
    f.flush()
    print("tell", f.tell() == len(data))
with open(path, "rb") as raw:
    head = raw.read(20)
print("flags", head[3], "name", head[10:19])
print("gzip -t", gzip_tool("-t", path)[0])
print("gzip -dc", gzip_tool("-dc", path)[1] == data)
# Appending adds a member.
with gzip.open(path, "ab") as f:
    f.write(b"appended\n")
with gzip.open(path) as f:
    whole = f.read()
print("append", whole == data + b"appended\n", gzip_tool("-dc", path)[1] == whole)
try:
    gzip.open(path, "xb")
except FileExistsError:
    print("x mode on an existing file: FileExistsError")

# Reading a file the real program wrote.
plain = os.path.join(tmp, "plain.txt")
with open(plain, "wb") as f:
    f.write(data)
gzip_tool("-k", "-9", plain)
with gzip.open(plain + ".gz", "rb") as f:
    print(f.mode, f.read(4), f.peek(1)[:1], f.read1(6), f.readline())
    print("tell", f.tell(), "mtime", f.mtime == int(os.stat(plain).st_mtime))
    print(f.seek(0), f.read(4), f.seek(100), f.read(4), f.seek(-4, io.SEEK_CUR), f.read(4))
    f.rewind()
    lines = list(f)
    print(len(lines), lines[-1])
    buf = bytearray(10)
    f.seek(5)
    print(f.readinto(buf), bytes(buf), f.fileno() > 0)
    show(lambda: f.write(b"x"))
print(f.closed)
show(lambda: f.read())

# Reading in small pieces gives the whole data, whatever the sizes.
for size in (1, 7, 4096, 65536):
    with gzip.GzipFile(fileobj=io.BytesIO(gzip.compress(data) * 2)) as f:
        parts = []
        while chunk := f.read(size):
            parts.append(chunk)
    print("pieces", size, b"".join(parts) == data * 2)

# A truncated or corrupt file.
bad = gzip.compress(data)
for name, blob in (("cut", bad[:-20]), ("cut in trailer", bad[:-3]), ("flipped crc", bad[:-8] + bytes(8)),
                   ("garbage after", bad + b"junk"), ("zero padding", bad + bytes(5))):
    def read_all(blob=blob):
        with gzip.GzipFile(fileobj=io.BytesIO(blob)) as f:
            return len(f.read())
    try:
        print(name, "ok", read_all())
    except (EOFError, gzip.BadGzipFile) as e:
        print(name, type(e).__name__, str(e).split(" 0x")[0])

# Text mode and the mode checks.
tpath = os.path.join(tmp, "text.gz")
with gzip.open(tpath, "wt", encoding="utf-8", newline="\r\n") as f:
    f.write("héllo\nworld\n")
with gzip.open(tpath, "rb") as f:
    print(f.read())
with gzip.open(tpath, "rt", encoding="utf-8") as f:
    print(repr(f.read()))
show(lambda: gzip.open(tpath, "rbt"))
show(lambda: gzip.open(tpath, "rb", encoding="utf-8"))
show(lambda: gzip.open(tpath, "rb", newline="\n"))
show(lambda: gzip.open(42))
show(lambda: gzip.GzipFile(fileobj=io.BytesIO(), mode="z"))
with gzip.GzipFile(fileobj=io.BytesIO(), mode="wb") as w:
    show(lambda: w.read())
    print(w.seek(3), w.tell())
    show(lambda: w.seek(1))
    w.write(b"abc")
print("closed", w.closed)
bio = io.BytesIO()
with gzip.GzipFile(fileobj=bio, mode="wb", mtime=0, compresslevel=1) as w:
    w.write(b"abc")
    w.seek(6)
    w.write(b"z")
print(gzip.decompress(bio.getvalue()), bio.getvalue()[4:10].hex())
shutil.rmtree(tmp)
