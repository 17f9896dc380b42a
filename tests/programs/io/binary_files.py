# Raw and buffered binary files: reads, writes, seeks, truncation, append,
# and mixing reads with writes on one BufferedRandom.
import _io, posix

path = "/tmp/dz_io_binary_%d" % posix.getpid()

# Round trip through each buffering, with data larger than a small buffer.
data = bytes(range(256)) * 3
for buffering in [0, 1, 7, -1]:
    with open(path, "wb", buffering=buffering) as f:
        for i in range(0, len(data), 100):
            f.write(data[i:i + 100])
    with open(path, "rb", buffering=buffering) as f:
        back = f.read()
    print(buffering, len(back), back == data)

# A buffered writer keeps bytes until flush; the file shows them afterwards.
w = open(path, "wb", buffering=16)
w.write(b"abc")
with open(path, "rb") as r:
    print(r.read())
w.flush()
with open(path, "rb") as r:
    print(r.read())
w.close()

with open(path, "wb") as f:
    f.write(b"0123456789")
with open(path, "rb") as f:
    print(f.read(3), f.tell(), f.peek(2)[:2], f.tell())
    print(f.read1(2), f.tell())
    print(f.seek(-2, 2), f.read(), f.read(), f.read(5))
    print(f.seek(1), f.seek(2, 1), f.read(1))
    b = bytearray(4)
    print(f.readinto(b), b)
    m = memoryview(bytearray(3))
    print(f.readinto(m), bytes(m))
    print(f.readable(), f.writable(), f.seekable(), f.isatty())

with open(path, "r+b") as f:
    print(f.read(2))
    f.write(b"AB")
    print(f.tell(), f.read(2))
    f.seek(0)
    print(f.read())
    print(f.truncate(4), f.tell())
    f.seek(0)
    print(f.read())
    f.seek(8)
    f.write(b"Z")
    f.seek(0)
    print(f.read())

with open(path, "ab") as f:
    print(f.tell())
    f.write(b"!")
with open(path, "rb") as f:
    print(f.read())

with open(path, "wb") as f:
    f.write(b"one\ntwo\n\nthree")
with open(path, "rb") as f:
    print(f.readline(), f.readline(2), f.readline(), f.readline(), f.readline(), f.readline())
with open(path, "rb") as f:
    print(list(f))
with open(path, "rb") as f:
    print(f.readlines(5))
with open(path, "rb", buffering=0) as f:
    print(f.readline(), f.readall())
with open(path, "wb") as f:
    f.writelines([b"a", bytearray(b"b"), memoryview(b"c")])
with open(path, "rb") as f:
    print(f.read())

# FileIO directly
raw = _io.FileIO(path, "w")
print(raw.mode, raw.closefd, raw.write(b"xyz"), raw.tell())
raw.close()
raw = _io.FileIO(path)
fd = raw.fileno()
print(raw.mode, raw.read(2), raw.read(), raw.read())
raw2 = _io.FileIO(fd, closefd=False)
raw2.seek(0)
print(raw2.read(), raw2.closefd)
raw2.close()
print(raw.closed, raw2.closed)
raw.close()
posix.unlink(path)

# Sizes are machine-size integers.
raw = _io.FileIO("/dev/null")
try:
    raw.read(2 ** 40)
except OverflowError as e:
    print(e)
raw.close()
