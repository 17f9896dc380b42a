# lzma's file class, open() and the one-shot functions, cross-checked both
# ways with the xz program (.xz and .lzma files).
import io, lzma, os, subprocess

base = "/tmp/dz_lzma_files_%d" % os.getpid()
data = "".join("line %d\n" % i for i in range(2000)).encode()   # 18890 bytes

with lzma.open(base + ".xz", "wb", preset=1, check=lzma.CHECK_SHA256) as f:
    print(f.write(data[:5000]), f.write(memoryview(data[5000:])), f.tell())
r = subprocess.run(["xz", "-dc", base + ".xz"], capture_output=True)
print("xz -d:", r.returncode, r.stdout == data)
r = subprocess.run(["xz", "--robot", "-lv", base + ".xz"], capture_output=True, text=True)
print("check:", [l.split("\t")[-2] for l in r.stdout.splitlines() if l.startswith("stream")][0:1] or r.stdout)
with lzma.LZMAFile(base + ".lzma", "w", format=lzma.FORMAT_ALONE) as f:
    f.write(data)
r = subprocess.run(["xz", "--format=lzma", "-dc", base + ".lzma"], capture_output=True)
print("xz --format=lzma -d:", r.stdout == data)
for args in (["xz", "-c"], ["xz", "-c", "--check=none", "-0"], ["xz", "-c", "--format=lzma"],
             ["xz", "-c", "--format=raw", "--lzma2=preset=1"]):
    r = subprocess.run(args, input=data, capture_output=True)
    if "--format=raw" in args:
        out = lzma.decompress(r.stdout, lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA2, "preset": 1}])
    else:
        out = lzma.decompress(r.stdout)
    print(" ".join(args[1:]), out == data)

# Appending adds a second stream; both are read as one.
with lzma.open(base + ".xz", "ab") as f:
    f.write(b"appended\n")
r = subprocess.run(["xz", "-dc", base + ".xz"], capture_output=True)
print("xz -d after append:", r.stdout[-9:])
with lzma.open(base + ".xz", "rt", encoding="ascii") as f:
    lines = f.readlines()
print(len(lines), repr(lines[0]), repr(lines[-1]))
with lzma.LZMAFile(base + ".xz") as f:
    print(f.mode, f.readable(), f.writable(), f.seekable())
    print(f.read(7), f.peek(1)[:1], f.tell())
    print(f.seek(-9, io.SEEK_END), f.read())
    print(f.seek(3), f.readline())
print(f.closed)
os.remove(base + ".xz")
os.remove(base + ".lzma")

# Argument checks.
def show(call):
    try:
        call()
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
show(lambda: lzma.LZMAFile(io.BytesIO(), "r", check=lzma.CHECK_CRC32))
show(lambda: lzma.LZMAFile(io.BytesIO(), "r", preset=1))
show(lambda: lzma.LZMAFile(io.BytesIO(), "rw"))
show(lambda: lzma.LZMAFile(1.5))
show(lambda: lzma.open(io.BytesIO(), "rb", encoding="utf-8"))
show(lambda: lzma.open(io.BytesIO(), "wbt"))
# A bad preset is refused before the file is made.
try:
    lzma.LZMAFile(base + ".none", "w", preset=99)
except lzma.LZMAError as e:
    print("LZMAError", e, os.path.exists(base + ".none"))

# Raw files need their chain both ways.
chain = [{"id": lzma.FILTER_DELTA, "dist": 2}, {"id": lzma.FILTER_LZMA2, "preset": 0}]
buf = io.BytesIO()
with lzma.LZMAFile(buf, "w", format=lzma.FORMAT_RAW, filters=chain) as f:
    f.write(data)
print(buf.closed)
with lzma.LZMAFile(io.BytesIO(buf.getvalue()), format=lzma.FORMAT_RAW, filters=chain) as f:
    print(f.read() == data)

# Exactly one read-buffer of output from one read of input.
block = bytes(range(256)) * 32
with lzma.LZMAFile(io.BytesIO(lzma.compress(block))) as f:
    print(f.read() == block)

# Truncated files and trailing garbage.
whole = lzma.compress(data)
with lzma.LZMAFile(io.BytesIO(whole[:-10])) as f:
    try:
        f.read()
    except EOFError as e:
        print("EOFError", e)
with lzma.LZMAFile(io.BytesIO(whole + b"garbage!")) as f:
    print(len(f.read()))
print(len(lzma.decompress(whole + whole + b"garbage!")))
try:
    lzma.decompress(b"garbage!")
except lzma.LZMAError as e:
    print(e)
# Empty input is a stream without its end: at least one decompressor runs.
try:
    lzma.decompress(b"")
except lzma.LZMAError as e:
    print(e)
