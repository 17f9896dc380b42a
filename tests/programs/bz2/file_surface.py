# The file surface BZ2File and LZMAFile have in common: mode checks, the
# closed state, names, positions and seeking, for both classes alike.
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


tmp = tempfile.mkdtemp()
for cls, ext in ((bz2.BZ2File, ".bz2"), (lzma.LZMAFile, ".xz")):
    print(cls.__name__)
    w = cls(io.BytesIO(), "w")
    print(" ", w.write(memoryview(b"abcd")[1:3]), w.write(bytearray(b"xyz")), w.tell())
    print(" ", w.readable(), w.writable(), w.seekable(), w.mode)
    show(lambda: w.read())
    show(lambda: w.seek(0))
    w.close()
    w.close()
    print(" ", w.closed)
    show(lambda: w.read())
    show(lambda: w.tell())
    show(lambda: w.write(b"x"))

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
    print(" ", r.closed)
    show(lambda: r.name)
    show(lambda: cls(12345))
    os.remove(path)
os.rmdir(tmp)
