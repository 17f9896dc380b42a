# Releasing a file that is still open and owns its descriptor reports a
# ResourceWarning naming the outermost stream; the file is still closed
# (and a text file flushed) by its finaliser.
import _io, _warnings, posix

_warnings.filters.insert(0, ("always", None, ResourceWarning, None, 0))
_warnings._filters_mutated_lock_held()

path = "/tmp/dz_io_unclosed_%d" % posix.getpid()
with open(path, "wb") as f:
    f.write(b"abc")

f = _io.FileIO(path, "rb")
f.name = "data"
del f
print("raw released")

f = _io.FileIO(path, "rb")
f.close()
del f
print("closed first: no warning")

fd = posix.open(path, posix.O_RDONLY)
f = _io.FileIO(fd, "rb", closefd=False)
del f
print("closefd false: no warning", posix.read(fd, 3))
posix.close(fd)

f = open(path, "rb")
f.raw.name = "data"
del f
print("buffered released")

f = open(path, "w", encoding="utf-8")
f.buffer.raw.name = "data"
f.write("text")
del f
with open(path, "rb") as f:
    print("text released, kept", f.read())

# _dealloc_warn on its own: warns only while the descriptor is open and
# owned, naming the source given; the buffered layer forwards it.
f = open(path, "rb")
f.raw._dealloc_warn("source")
f._dealloc_warn(42)
f.close()
f.raw._dealloc_warn("closed")
f._dealloc_warn("closed")
print(f.raw._dealloc_warn(1))

# A source whose repr fails is shown as <file>.
class Bad:
    def __repr__(self):
        raise ValueError("no repr")
f = _io.FileIO(path, "rb")
f._dealloc_warn(Bad())
f.close()

# A warning turned into an error cannot propagate from the finaliser: it is
# reported as unraisable, and the file is closed all the same.
_warnings.filters[0] = ("error", None, ResourceWarning, None, 0)
_warnings._filters_mutated_lock_held()
f = _io.FileIO(path, "rb")
f.name = "data"
b = _io.BufferedReader(f)
del b
print("error reported, closed:", f.closed)
posix.unlink(path)

# The finaliser marks the stream with _finalizing before closing it; a
# BrokenPipeError from that close is dropped without a report.
class Pipe(_io._RawIOBase):
    def close(self):
        print("closing, _finalizing =", self._finalizing)
        raise BrokenPipeError(32, "Broken pipe")
p = Pipe()
del p
print("done")
