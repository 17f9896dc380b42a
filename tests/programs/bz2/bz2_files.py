# bz2's file class, open() and the one-shot functions, cross-checked both
# ways with the bzip2 program.
import bz2, io, os, subprocess

base = "/tmp/dz_bz2_files_%d" % os.getpid()
text = "".join("line %d\n" % i for i in range(2000))
data = text.encode()

# Ours to bzip2, and bzip2's to ours.
with bz2.open(base + ".bz2", "wb", compresslevel=3) as f:
    print(f.write(data[:5000]), f.write(memoryview(data[5000:])), f.tell())
r = subprocess.run(["bzip2", "-dc", base + ".bz2"], capture_output=True)
print("bzip2 -d:", r.returncode, r.stdout == data)
r = subprocess.run(["bzip2", "-c9"], input=data, capture_output=True)
print("bzip2 -c:", bz2.decompress(r.stdout) == data)

# Appending adds a second stream; both are read as one.
with bz2.BZ2File(base + ".bz2", "a") as f:
    f.write(b"appended\n")
r = subprocess.run(["bzip2", "-dc", base + ".bz2"], capture_output=True)
print("bzip2 -d after append:", r.stdout[-9:])
with bz2.open(base + ".bz2", "rt", encoding="ascii") as f:
    lines = f.readlines()
print(len(lines), repr(lines[0]), repr(lines[-1]))

with bz2.BZ2File(base + ".bz2") as f:
    print(f.mode, f.readable(), f.writable(), f.seekable())
    print(f.read(7), f.peek(1)[:1], f.tell())
    print(f.seek(-9, io.SEEK_END), f.read())
    print(f.seek(3), f.readline())
print(f.closed)
try:
    f.read()
except ValueError as e:
    print(e)
os.remove(base + ".bz2")

# "x" refuses an existing file; text mode in a binary open is refused.
with open(base, "wb"):
    pass
try:
    bz2.open(base, "xb")
except FileExistsError:
    print("FileExistsError")
os.remove(base)
for kw in ({"encoding": "utf-8"}, {"errors": "strict"}, {"newline": "\n"}):
    try:
        bz2.open(io.BytesIO(), "rb", **kw)
    except ValueError as e:
        print(e)
for mode in ("rbt", "z"):
    try:
        bz2.open(io.BytesIO(), mode)
    except ValueError as e:
        print(e)
try:
    bz2.BZ2File(123)
except TypeError as e:
    print(e)
try:
    bz2.BZ2File(io.BytesIO(), compresslevel=0)
except ValueError as e:
    print(e)

# readline and readlines take integer-like limits only.
class Two:
    def __index__(self):
        return 2
with bz2.BZ2File(io.BytesIO(bz2.compress(b"abc\ndef\n"))) as f:
    print(f.readline(Two()), f.readlines(Two()))
    try:
        f.readline("1")
    except TypeError as e:
        print(e)

# A file object: writing does not close it.
buf = io.BytesIO()
with bz2.BZ2File(buf, "w") as f:
    f.writelines([b"a", b"b"])
print(buf.closed, bz2.decompress(buf.getvalue()))

# Exactly one read-buffer of output from one read of input: the reader
# must ask the decompressor again rather than report a truncated file.
block = bytes(range(256)) * 32
with bz2.BZ2File(io.BytesIO(bz2.compress(block))) as f:
    print(f.read() == block)

# Truncated files and trailing garbage.
whole = bz2.compress(data)
with bz2.BZ2File(io.BytesIO(whole[:-10])) as f:
    try:
        f.read()
    except EOFError as e:
        print("EOFError", e)
with bz2.BZ2File(io.BytesIO(whole + b"garbage!")) as f:
    print(len(f.read()))
print(len(bz2.decompress(whole + whole + b"garbage!")))
try:
    bz2.decompress(whole[:-10])
except ValueError as e:
    print(e)
try:
    bz2.decompress(b"garbage!")
except OSError as e:
    print(e)
print(bz2.decompress(b""), bz2.decompress(bz2.compress(b"")))
