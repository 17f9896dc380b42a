# DecompressReader over a toy codec: a stream is b"<" payload b">".  The toy
# decompressor hands out at most max_length bytes per call and keeps the rest,
# like the real ones, so the reader's loop over eof / needs_input /
# unused_data is what is being checked here.
import array
import io
import _compression


class Toy:
    def __init__(self, tag=None):
        self.eof = False
        self.needs_input = True
        self.unused_data = b""
        self._started = False
        self._ending = False
        self._out = b""

    def decompress(self, data, max_length=-1):
        if self.eof:
            raise EOFError("already at end")
        if data and not self._started:
            if data[:1] != b"<":
                raise ValueError("not a toy stream")
            self._started = True
            data = data[1:]
        end = data.find(b">")
        if end >= 0:
            self._out += data[:end]
            self.unused_data = data[end + 1:]
            self._ending = True
        else:
            self._out += data
        if max_length < 0:
            max_length = len(self._out)
        out, self._out = self._out[:max_length], self._out[max_length:]
        if self._ending and not self._out:
            self.eof = True
        self.needs_input = not self._out and not self._ending
        return out


def reader(raw, **kw):
    return _compression.DecompressReader(io.BytesIO(raw), Toy,
                                         trailing_error=(ValueError,), **kw)


# Pieces, whole reads and concatenated streams.
r = reader(b"<hello><, world>")
print(r.read(3), r.read(100), r.read(), r.read(), r.tell())
print(reader(b"<abc><><def>").readall())
# An empty stream, then data: the empty one yields nothing and is skipped.
print(reader(b"<><xy>").read(10))
# Trailing bytes that are not a stream end the data quietly.
print(reader(b"<abc>junk").read())
# A stream that fills the first block of the source exactly: what follows it
# comes from the next read, as filler or as another stream.
edge = b"<" + b"a" * (_compression.BUFFER_SIZE - 2) + b">"
print(reader(edge + b"junk").read() == edge[1:-1], reader(edge + b"<xy>").read()[-3:])
# A stream cut before its end marker.
for raw in (b"<abc", b"<abc><de"):
    try:
        reader(raw).read()
    except EOFError as e:
        print("EOFError", e)
# A bad first stream is the decompressor's own error.
try:
    reader(b"xyz").read()
except ValueError as e:
    print("ValueError", e)

# readinto fills a buffer and reports the count.
buf = bytearray(5)
r = reader(b"<0123456789>")
print(r.readinto(buf), bytes(buf))
print(r.readinto(memoryview(buf)[:2]), bytes(buf))
r = reader(b"<ab>")
print(r.readinto(buf), r.readinto(buf), buf[:2])
# A buffer of wider items takes the bytes as they come.
wide = array.array("H", [0, 0])
print(reader(b"<abcdef>").readinto(wide), wide.tobytes())

# Seeking: forward skips, backward rewinds, from the end learns the size.
r = reader(b"<0123><456789>")
print(r.seekable(), r.seek(3), r.read(2))
print(r.seek(1), r.read(3))
print(r.seek(-2, io.SEEK_END), r.read(), r.tell())
print(r.seek(2, io.SEEK_CUR), r.seek(100), r.read(1), r.tell())
print(r.seek(-4, io.SEEK_CUR), r.read(4))
try:
    r.seek(0, 7)
except ValueError as e:
    print("ValueError", e)
r.close()
print(r.closed)

print(_compression.BUFFER_SIZE == io.DEFAULT_BUFFER_SIZE)
