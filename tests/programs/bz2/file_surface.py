# The file surface BZ2File and LZMAFile have in common: mode checks, the
# closed state, names, positions and seeking, for both classes alike.
import array
import bz2
import io
import lzma
import os
import tempfile


def show(f):
    try:
        print(" ", repr(f()))
    except Exception as e:
        print(" ", type(e).__name__, e)


class OneWay(io.BytesIO):
    def seekable(self):
        return False


tmp = tempfile.mkdtemp()
for cls, ext, mod in ((bz2.BZ2File, ".bz2", bz2), (lzma.LZMAFile, ".xz", lzma)):
    print(cls.__name__)
    w = cls(io.BytesIO(), "w")
    print(" ", w.write(memoryview(b"abcd")[1:3]), w.write(bytearray(b"xyz")), w.tell())
    print(" ", w.write(array.array("H", [1, 2])), w.tell())
    print(" ", w.readable(), w.writable(), w.seekable(), w.mode)
    show(lambda: w.read())
    show(lambda: w.seek(0))
    w.close()
    w.close()
    print(" ", w.closed)
    show(lambda: w.read())
    show(lambda: w.tell())
    show(lambda: w.write(b"x"))
    show(lambda: w.readable())

    path = os.path.join(tmp, "f" + ext)
    with cls(path, "w") as f:
        f.write(b"0123456789")
        print(" ", f.name == path, isinstance(f.fileno(), int))
    try:
        cls(path, "x")
    except FileExistsError as e:
        print(" ", type(e).__name__, e.errno == 17)
    with cls(path) as r:
        print(" ", r.readable(), r.writable(), r.seekable(), r.mode)
        show(lambda: r.write(b"x"))
        print(" ", r.seek(0, 2), r.seek(3), r.read(2), r.tell(), r.read1(), r.tell())
        print(" ", list(r), r.seek(-3, 1), list(r))
    print(" ", r.closed)
    show(lambda: r.name)
    show(lambda: cls(12345))

    # An empty mode reads with BZ2File; LZMAFile refuses it.
    def empty_mode():
        f = cls(io.BytesIO(mod.compress(b"data")), "")
        return f.mode, f.read()
    show(empty_mode)

    # A source that cannot seek: reading works, seeking does not, and the
    # file object given stays open.
    source = OneWay(mod.compress(b"line 1\nline 2\n"))
    with cls(source) as r:
        print(" ", r.seekable(), r.readline(), r.tell())
        show(lambda: r.seek(0))
        print(" ", r.read())
    print(" ", source.closed)
    os.remove(path)
os.rmdir(tmp)
