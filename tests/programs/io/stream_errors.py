# Failures a program sees: closed streams, unsupported operations, a
# failed flush that line buffering asks for, reentrant calls, finalisers.
import _io, posix

path = "/tmp/dz_io_errors_%d" % posix.getpid()

# A flush that line buffering asks for reports a full device.
f = open("/dev/full", "w", buffering=1)
try:
    print("x", file=f)
    print("not reached")
except OSError as e:
    print("print", e.errno)
try:
    f.write("y\n")
except OSError as e:
    print("write", e.errno)
try:
    f.close()
except OSError as e:
    print("close", e.errno)
print(f.closed)
g = open("/dev/full", "wb")
g.write(b"data")
try:
    g.flush()
except OSError as e:
    print("flush", e.errno)

with open(path, "w") as f:
    f.write("abc")
for mode in ["r", "rb", "wb"]:
    f = open(path, mode)
    f.close()
    for op in ["read", "write", "seek", "tell", "flush", "readline", "fileno"]:
        try:
            args = {"write": ("" if mode == "r" else b"",), "seek": (0,)}.get(op, ())
            getattr(f, op)(*args)
            print(mode, op, "ok")
        except ValueError as e:
            print(mode, op, type(e).__name__, e)
    f.close()

with open(path, "rb") as f:
    for op, args in [("write", (b"x",)), ("truncate", ())]:
        try:
            getattr(f, op)(*args)
        except _io.UnsupportedOperation as e:
            print(op, e)
with open(path, "wb") as f:
    try:
        f.read()
    except _io.UnsupportedOperation as e:
        print("read", e)
raw = _io.FileIO(path, "r")
try:
    raw.write(b"x")
except _io.UnsupportedOperation as e:
    print(e)
raw.close()
raw = _io.FileIO(path, "w")
try:
    raw.read()
except _io.UnsupportedOperation as e:
    print(e)
raw.close()
# The mode is checked before the closed state, for write and for read; truncate
# leaves the mode to the system, whose refusal is an OSError.
for mode, op, args in [("r", "write", (b"x",)), ("w", "read", ()), ("w", "readinto", (bytearray(1),))]:
    raw = _io.FileIO(path, mode)
    raw.close()
    try:
        getattr(raw, op)(*args)
    except _io.UnsupportedOperation as e:
        print("closed", mode, op, e)
raw = _io.FileIO(path, "r")
try:
    raw.truncate(0)
except OSError as e:
    print("truncate read-only:", type(e) is not _io.UnsupportedOperation)
print(type(raw._blksize).__name__, "_blksize" in vars(_io.FileIO))
raw.close()
print([getattr(_io.FileIO, p).__doc__ for p in ("closed", "_blksize", "mode", "closefd")])
for bad in ["rw", "q", ""]:
    try:
        _io.FileIO(path, bad)
    except ValueError as e:
        print(repr(bad), e)

# A second __init__ lets go of the first descriptor.
raw = _io.FileIO(path, "r")
first = raw.fileno()
other = open(path, "rb")
raw.__init__(other.fileno(), closefd=False)
try:
    posix.fstat(first)
    print("first descriptor still open:", raw.fileno() == first)
except OSError as e:
    print("first descriptor closed", e.errno)
raw.close()
print(other.read())
other.close()

# Text that the stream does not accept, and misuse of a wrapper.
with open(path, "w") as f:
    for bad in [b"x", 5, None]:
        try:
            f.write(bad)
        except TypeError as e:
            print(e)
try:
    _io.TextIOWrapper(_io.BytesIO(), newline="x")
except ValueError as e:
    print(e)
try:
    _io.TextIOWrapper(_io.BytesIO(), encoding=5)
except TypeError as e:
    print(e)
try:
    _io.BufferedReader(_io.BytesIO(), 0)
except ValueError as e:
    print(e)

class Reenter(_io._RawIOBase):
    def readable(self):
        return True
    def readinto(self, b):
        return outer.readinto(b)
outer = _io.BufferedReader(Reenter())
try:
    outer.read(1)
except RuntimeError as e:
    print("RuntimeError", e)

# Dropping an open file flushes and closes it.
def scribble():
    h = open(path, "w")
    h.write("from a finaliser")
scribble()
with open(path) as f:
    print(f.read())
posix.unlink(path)

# Streams over descriptors cannot be pickled.
import _io
for stream in [_io.FileIO("/dev/null"), open("/dev/null"), open("/dev/null", "rb")]:
    try:
        stream.__getstate__()
    except TypeError as e:
        print(e)
    stream.close()

# FileIO: seek and truncate take any __index__ object within 64 bits; mode
# None is read-only; closefd must be an int; a name that shows the file
# itself is refused instead of recursing.
class Two:
    def __index__(self):
        return 2
with open(path, "wb") as f:
    f.write(b"abc")
raw = _io.FileIO(path, None)
print(raw.mode, raw.seek(Two()))
for label, call in [("seek 2**63", lambda: raw.seek(2**63)), ("seek float", lambda: raw.seek(1.5)),
                    ("truncate 2**63", lambda: raw.truncate(2**63)),
                    ("closefd float", lambda: _io.FileIO("/dev/null", closefd=1.0))]:
    try:
        call()
    except (TypeError, ValueError) as e:
        print(label, type(e).__name__, e)
raw.name = raw
try:
    repr(raw)
except RuntimeError as e:
    print(e)
raw.close()
posix.unlink(path)

# Path arguments: __fspath__ is looked up on the class, None there refuses
# the object, and an error raised inside __fspath__ passes through.
class NoPath:
    __fspath__ = None
class Raising:
    def __fspath__(self):
        raise AttributeError("inside")
for label, call in [("open None", lambda: open(NoPath())), ("FileIO None", lambda: _io.FileIO(NoPath())),
                    ("open raising", lambda: open(Raising())), ("FileIO 2**40", lambda: _io.FileIO(2**40))]:
    try:
        call()
    except Exception as e:
        print(label, type(e).__name__, e)

# A closed buffered reader names the operation; truncate and readinto's
# argument check are their own.
with open(path, "wb") as f:
    f.write(b"abc")
reader = _io.BufferedReader(_io.FileIO(path))
try:
    reader.readinto(b"xy")
except TypeError as e:
    print("readinto bytes:", e)
reader.close()
for op, args in [("read", ()), ("read1", ()), ("peek", ()), ("readinto", (bytearray(2),)), ("seek", (0,))]:
    try:
        getattr(reader, op)(*args)
    except ValueError as e:
        print(op, e)
posix.unlink(path)

# A buffered seek target goes through the same offset conversion as the raw one.
reader = _io.BufferedReader(_io.FileIO("/dev/null"))
try:
    reader.seek(2**63)
except ValueError as e:
    print("buffered seek:", e)
reader.close()

# TextIOWrapper checks its error handler name when it is made.
try:
    _io.TextIOWrapper(_io.BytesIO(b"ab"), "utf-8", "no-such-handler")
except LookupError as e:
    print(e)
