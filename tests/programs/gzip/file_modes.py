# GzipFile: the mode taken from the file object, the errors of reading
# operations on a file open for writing, which files close() closes, and
# bytes-like objects of other item sizes written and read.
import array
import gzip
import io
import os
import tempfile
import warnings

tmp = tempfile.mkdtemp(prefix="dz-gzmodes-%d-" % os.getpid())
path = os.path.join(tmp, "m.gz")

# Without a mode, a file object open for writing makes a writing GzipFile
# (with a FutureWarning pointing at the caller); one open for reading, or
# an object with no mode at all, makes a reading one.
def from_file(raw):
    return gzip.GzipFile(fileobj=raw)


maker = from_file.__code__
with open(path, "wb") as raw:
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        gz = from_file(raw)
    print("from wb:", gz.mode, [w.category.__name__ for w in caught],
          [(w.filename, w.lineno) == (maker.co_filename, maker.co_firstlineno + 1) for w in caught])
    gz.write(b"mode test")
    gz.close()
    print("fileobj given, still open after close:", not raw.closed)
with open(path, "rb") as raw:
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        gz = from_file(raw)
    print("from rb:", gz.mode, len(caught), gz.read())


class NoMode:
    def __init__(self, blob):
        self._inner = io.BytesIO(blob)

    def read(self, n=-1):
        return self._inner.read(n)


print("no mode:", gzip.GzipFile(fileobj=NoMode(gzip.compress(b"plain"))).read())

# Each reading operation names itself when the file writes.
w = gzip.GzipFile(fileobj=io.BytesIO(), mode="w")
for name, call in (("read", lambda: w.read()), ("read1", lambda: w.read1()),
                   ("peek", lambda: w.peek(1)), ("readinto", lambda: w.readinto(bytearray(2))),
                   ("readinto1", lambda: w.readinto1(bytearray(2)))):
    try:
        call()
    except OSError as e:
        print(name, "->", e.errno == __import__("errno").EBADF, e.strerror)
w.close()

# A file GzipFile opened from a name is closed with it; closing twice is fine.
gz = gzip.GzipFile(path, "rb")
under = gz.fileobj
gz.close()
gz.close()
print("named file closed:", under.closed, gz.closed)

# Bytes-like objects count in bytes, whatever their item size.
ints = array.array("i", range(10))
bio = io.BytesIO()
with gzip.GzipFile(fileobj=bio, mode="wb") as w:
    print("wrote", w.write(ints) == ints.itemsize * 10, w.write(memoryview(b"xyz")), w.write(b""))
    print("tell", w.tell() == ints.itemsize * 10 + 3)
print("round trip", gzip.decompress(bio.getvalue()) == ints.tobytes() + b"xyz")
print("compress", gzip.decompress(gzip.compress(ints)) == ints.tobytes())
# readinto fills a buffer of a wider item type byte by byte.
with gzip.GzipFile(fileobj=io.BytesIO(gzip.compress(ints.tobytes()))) as r:
    target = array.array("i", bytes(ints.itemsize * 10))
    print("readinto", r.readinto(target) == ints.itemsize * 10, target == ints)

os.remove(path)
os.rmdir(tmp)
