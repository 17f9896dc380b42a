# Line buffering asked of a binary file is a warning; the file gets the default buffer.
import posix
path = "/tmp/dz_io_linebuf_%d" % posix.getpid()
f = open(path, "wb", buffering=1)
print(type(f).__name__)
f.write(b"no flush at line ends\n")
with open(path, "rb") as r:
    print(r.read())
f.close()
posix.unlink(path)
g = open(True, "w", closefd=False)
print(g.fileno(), g.buffer.raw.closefd)
