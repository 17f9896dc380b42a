# Buffered and text layers over raw streams written in Python, and the
# generic methods the abstract classes give to subclasses.
import _io

class SlowRaw(_io._RawIOBase):
    """Hands out at most two bytes per readinto and records writes."""
    def __init__(self, data=b""):
        self.data = data
        self.pos = 0
        self.written = []
    def readable(self):
        return True
    def writable(self):
        return True
    def readinto(self, b):
        n = min(len(b), 2, len(self.data) - self.pos)
        b[:n] = self.data[self.pos:self.pos + n]
        self.pos += n
        return n
    def write(self, b):
        self.written.append(bytes(b))
        return len(b)

r = SlowRaw(b"line one\nline two\nend")
print(r.read(3), r.read(), r.read())
print(list(SlowRaw(b"a\nbc\n")), SlowRaw(b"xy\nz").readlines())
print(SlowRaw(b"abc\ndef").readline(), SlowRaw(b"abcdef").readline(4))

br = _io.BufferedReader(SlowRaw(b"line one\nline two\nend"), 4)
print(br.read(5), br.readline(), list(br))
print(_io.BufferedReader(SlowRaw(b"0123456789"), 3).read())

raw = SlowRaw()
bw = _io.BufferedWriter(raw, 4)
bw.write(b"ab")
print(raw.written)
bw.write(b"cdef")
print(raw.written)
bw.write(b"g")
bw.flush()
print(raw.written)

# A multibyte character split across raw reads decodes whole.
t = _io.TextIOWrapper(_io.BufferedReader(SlowRaw("xé€😀\r\ny\rz".encode())), encoding="utf-8")
print(t.readlines())

# Text over BytesIO.
w = _io.BytesIO()
tw = _io.TextIOWrapper(w, encoding="utf-8", newline="\r\n")
tw.write("a\nb")
tw.flush()
print(w.getvalue(), tw.encoding, tw.errors, tw.line_buffering, tw.buffer is w)
print(tw.detach() is w, w.closed)
try:
    tw.write("x")
except ValueError as e:
    print(e)

# The abstract bases refuse what a subclass has not defined.
class Bare(_io._IOBase):
    pass
x = Bare()
for name in ["seek", "truncate", "fileno"]:
    try:
        getattr(x, name)(0) if name != "fileno" else x.fileno()
    except _io.UnsupportedOperation as e:
        print(name, e)
print(x.readable(), x.writable(), x.seekable(), x.closed, x.isatty())
with x as y:
    print(y is x)
print(x.closed)
try:
    x.flush()
except ValueError as e:
    print(e)
try:
    iter(x)
except ValueError as e:
    print(e)
for cls, name in [(_io._BufferedIOBase, "read"), (_io._BufferedIOBase, "write"),
                  (_io._TextIOBase, "read"), (_io._TextIOBase, "write")]:
    try:
        getattr(cls(), name)("")
    except _io.UnsupportedOperation as e:
        print(cls.__name__, e)

class Reads(_io._BufferedIOBase):
    def read(self, n=-1):
        return b"xyz"[:n]
buf = bytearray(2)
print(Reads().readinto(buf), buf)

# BufferedRWPair reads from one stream and writes to the other.
src = _io.BytesIO(b"in\ndata")
dst = _io.BytesIO()
pair = _io.BufferedRWPair(src, dst)
print(pair.readline(), pair.read(2), pair.write(b"out"))
pair.flush()
print(dst.getvalue(), pair.readable(), pair.writable(), pair.closed)

# close and detach go through a subclass's flush; a detached stream has no raw.
class CountingWriter(_io.BufferedWriter):
    flushes = 0
    def flush(self):
        CountingWriter.flushes += 1
        return super().flush()
sink = _io.BytesIO()
cw = CountingWriter(sink)
cw.write(b"data")
cw.close()
print(CountingWriter.flushes, sink.closed)
cw = CountingWriter(_io.BytesIO())
cw.write(b"x")
raw = cw.detach()
print(CountingWriter.flushes, raw.getvalue(), cw.raw, repr(cw))
try:
    cw.write(b"y")
except ValueError as e:
    print(e)
br = _io.BufferedReader(_io.BytesIO(b"abc"))
try:
    br.seek(0, 5)
except ValueError as e:
    print(e)
try:
    br.read(-2)
except ValueError as e:
    print(e)
print(br.read(None))

# Two failures of one close: the later carries the earlier as its context.
class BadRaw(_io._RawIOBase):
    def writable(self):
        return True
    def write(self, b):
        raise OSError(5, "write failed")
    def close(self):
        raise ValueError("close failed")
bw = _io.BufferedWriter(BadRaw())
bw.write(b"pending")
try:
    bw.close()
except ValueError as e:
    print(e, "|", type(e.__context__).__name__, e.__context__)
class BadClose(_io.BytesIO):
    def __init__(self, tag):
        super().__init__()
        self.tag = tag
    def close(self):
        raise OSError(self.tag)
pair = _io.BufferedRWPair(BadClose("reader"), BadClose("writer"))
try:
    pair.close()
except OSError as e:
    print(e, "|", e.__context__)

# flush of a BufferedRandom puts the raw position back at the logical one.
br = _io.BufferedRandom(_io.BytesIO(b"0123456789"), 4)
print(br.read(1), br.raw.tell(), br.flush(), br.raw.tell())
