# open() builds raw, buffered and text layers from the mode string.
import _io, posix

path = "/tmp/dz_io_open_modes_%d" % posix.getpid()
with open(path, "wb") as f:
    f.write(b"seed")

def layers(f):
    out = [type(f).__name__]
    while hasattr(f, "buffer") or hasattr(f, "raw"):
        f = f.buffer if hasattr(f, "buffer") else f.raw
        out.append(type(f).__name__)
    return out

cases = [("r", -1), ("rb", -1), ("rb", 0), ("w+b", -1), ("ab", -1), ("r+", -1), ("a+", -1), ("x", -1)]
for mode, buffering in cases:
    if mode == "x":
        posix.unlink(path)
    f = open(path, mode, buffering)
    raw = f
    while hasattr(raw, "buffer") or hasattr(raw, "raw"):
        raw = raw.buffer if hasattr(raw, "buffer") else raw.raw
    print(mode, buffering, layers(f), getattr(f, "mode", None), raw.mode)
    f.close()
    print(f.closed, raw.closed)

bad = ["rr", "rw", "tb", "+", "rU", "rqw", "rwq", "", "r++"]
for mode in bad:
    try:
        open(path, mode)
    except ValueError as e:
        print(repr(mode), e)

for kw in ["encoding", "errors", "newline"]:
    try:
        open(path, "rb", **{kw: ""})
    except ValueError as e:
        print(e)

try:
    open(path, "rt", buffering=0)
except ValueError as e:
    print(e)
try:
    open(path, None)
except TypeError as e:
    print("TypeError")
try:
    open(path, encoding=5)
except TypeError as e:
    print("TypeError")
try:
    open(3.5)
except TypeError as e:
    print(e)

class PathLike:
    def __fspath__(self):
        return path
with open(PathLike()) as f:
    print(f.name == path, f.read())

try:
    open("/tmp/dz_io_missing_dir_%d/x" % posix.getpid())
except FileNotFoundError as e:
    print("FileNotFoundError", e.errno)
try:
    open("/tmp")
except IsADirectoryError as e:
    print("IsADirectoryError", e.errno)
try:
    open(path, "x")
except FileExistsError as e:
    print("FileExistsError", e.errno)
try:
    open(-1)
except ValueError as e:
    print(e)

print(_io.DEFAULT_BUFFER_SIZE, _io.text_encoding(None), _io.text_encoding("latin-1"))
print([c.__name__ for c in _io.UnsupportedOperation.__mro__], _io.UnsupportedOperation.__module__)
print(_io.BlockingIOError is BlockingIOError, open is _io.open or open.__name__)
for name in ["FileIO", "BytesIO", "StringIO", "BufferedReader", "BufferedWriter", "BufferedRandom",
             "BufferedRWPair", "TextIOWrapper"]:
    cls = getattr(_io, name)
    print(name, [c.__name__ for c in cls.__mro__])
with _io.open_code(path) as f:
    print(type(f).__name__, f.read())
try:
    _io.text_encoding(5)
except TypeError:
    print("TypeError")
posix.unlink(path)
# The module doc: its fixed opening and its length.
print(len(_io.__doc__), _io.__doc__.split("\n")[:2])
