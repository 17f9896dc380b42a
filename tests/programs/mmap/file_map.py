# Maps of a real file: reading and writing at the position, slices with
# steps, searching, moving bytes, flushing, the file's size, offsets and
# the 32-bit limits on lengths (offsets into the file are 64-bit).
import mmap, os

def fails(f, *args, **kw):
    try:
        f(*args, **kw)
    except Exception as e:
        print(type(e).__name__ + ":", e)

base = "/tmp/dz-mmap-file-" + str(os.getpid())
os.mkdir(base)
path = base + "/data"
with open(path, "wb") as f:
    f.write(b"0123456789abcdef\nline two\nend")
fd = os.open(path, os.O_RDWR)
m = mmap.mmap(fd, 0)
print(len(m), m.size(), m.tell(), m.closed)
print(m[0], m[-1], m[3:7], m[::5], m[10:2:-3], m[-3:])

# Reading moves the position.
print(m.read(4), m.tell(), m.read_byte(), m.readline(), m.readline(), m.tell())
print(m.readline(), m.readline(), m.read(), m.read(5))
m.seek(0)
print(len(m.read(-1)), m.read(None))
print(m.seek(5), m.seek(3, 1), m.seek(-4, 2), m.seek(0, 2))
for args in [(30,), (1, 2), (-1,), (-30, 1), (0, 3)]:
    try:
        m.seek(*args)
    except ValueError as e:
        print(args, e)
print(m.tell())

# Searching: absent bounds start at the position and end at the size;
# negative bounds count from the end; results are absolute.
m.seek(0)
print(m.find(b"e"), m.find(b"e", 15), m.find(b"e", 21), m.rfind(b"e"), m.rfind(b"e", 0, 26), m.find(b"a", 10, 5))
print(m.find(b"line", -15), m.find(b"en", -3), m.find(b"nd", -3, -1), m.find(b"zz"), m.find(b""), m.rfind(b""))
print(m.find(bytearray(b"ab")), m.find([99, 100]), m.find(memoryview(b"f\n")))
fails(m.find, "e")
fails(m.find, [256])
fails(m.find, None)
m.seek(20)
print(m.find(b"a"), m.find(b"a", 0), m.rfind(b"0"), m.find(b""))

# Writing at the position and through slices.
m.seek(0)
print(m.write(b"AB"), m.tell(), m.write(bytearray(b"C")), m.write(memoryview(b"xyz")[1:]), m.tell())
print(m[:6])
print(m.write_byte(33), m.tell(), m[:7])
m[0:8:2] = b"wxyz"
print(m[:8])
m[7:3:-2] = b"12"
print(m[:8])
m[1:3] = [65, 66]
m[1:1] = b""
m[-1] = 0x44
print(m[:8], m[-3:])
for key, value in [(slice(1, 3), b"abc"), (slice(0, 4, 2), b"a"), (slice(5, 5), b"x")]:
    try:
        m[key] = value
    except IndexError as e:
        print(e)

def getitem(k):
    return m[k]

def setitem(k, v):
    m[k] = v

def delitem(k):
    del m[k]

fails(getitem, 29)
fails(getitem, -30)
fails(getitem, "a")
fails(setitem, 29, 1)
fails(setitem, 0, 256)
fails(setitem, slice(0, 2), "ab")
fails(delitem, 0)
fails(delitem, slice(0, 2))
m.seek(27)
fails(m.write, b"abc")
print(m.tell())
m.seek(29)
fails(m.write_byte, 1)
fails(m.read_byte)
fails(m.write_byte, 300)
fails(m.write, "abc")
fails(m.read, "1")
fails(m.read, 10 ** 30)

# move copies overlapping ranges correctly and checks every range.
m[:10] = b"0123456789"
m.move(2, 0, 5)
print(m[:10])
m.move(0, 1, 9)
print(m[:10])
print(m.move(29, 29, 0), m.move(0, 0, 0))
for args in [(-1, 0, 1), (0, 29, 1), (29, 0, 1), (0, 0, 30), (1, 0, 29), (0, 0, 2 ** 64)]:
    fails(m.move, *args)

# flush checks its range against the map's size.
print(m.flush(), m.flush(0, 10), m.flush(5, 3), m.flush(29, 0))
fails(m.flush, -1)
fails(m.flush, 0, 30)
fails(m.flush, 10)

# size() is the file's size now, len() the map's.
os.ftruncate(fd, 100)
print(m.size(), len(m))
m.resize(40)
print(len(m), m.size(), m[26:31])
m.close()
with open(path, "rb") as f:
    data = f.read()
print(data[:10], data[26:29], len(data))

# The context manager closes; a closed map keeps its sizes.
with mmap.mmap(fd, 10) as m2:
    print(m2[:3], m2.closed, m2.__enter__() is m2)
print(m2.closed, len(m2), m2.tell(), m2.seekable(), m2.seek(4), repr(m2))
try:
    with m2:
        pass
except ValueError as e:
    print(e)
print(m2.close(), m2.__exit__(1, 2, x=3))
fails(m2.size)
fails(m2.read)
fails(getitem, 0)
fails(m2.__getitem__, slice(0, 0))
m2[1:1] = b""
fails(m2.find, b"a")
fails(m2.flush)
fails(m2.write, b"")
fails(memoryview, m2)
try:
    m2.size()
except OSError as e:
    print(e.errno)

# An offset that is not a multiple of the page size.
m3 = mmap.mmap(fd, 5, offset=3)
print(m3[:], repr(m3))
m3.close()
print(len(mmap.mmap(fd, 0, offset=40)))
fails(mmap.mmap, fd, 0, offset=41)
fails(mmap.mmap, fd, 41)
fails(mmap.mmap, fd, 10, offset=35)
fails(mmap.mmap, fd, -1)
fails(mmap.mmap, fd, 1, offset=-1)
fails(mmap.mmap, fd, 2 ** 31)
empty = os.open(base + "/empty", os.O_RDWR | os.O_CREAT)
fails(mmap.mmap, empty, 0)
fails(mmap.mmap, 12345, 1)
os.close(empty)

# trackfd=False keeps no descriptor.
t = mmap.mmap(fd, 4, trackfd=False)
print(t[:])
fails(t.size)
fails(t.resize, 8)
t.close()

# Sizes follow the 32-bit target; offsets into the file are 64-bit.
big = os.open(base + "/big", os.O_RDWR | os.O_CREAT)
os.ftruncate(big, 2 ** 31 + 4096)
fails(mmap.mmap, big, 0)
m4 = mmap.mmap(big, 0, offset=2 ** 31)
print(len(m4))
m4[10:13] = b"abc"
m4.close()
print(os.pread(big, 3, 2 ** 31 + 10))
m5 = mmap.mmap(big, 6, offset=2 ** 31 + 7)
print(m5[:], repr(m5))
m5.close()
os.close(big)

os.close(fd)
for name in ("data", "empty", "big"):
    os.unlink(base + "/" + name)
os.rmdir(base)
