# read() with no size, on each layer: the rest of the file at once, after
# partial reads, with newline translation and the seen-newlines record.
import posix

path = "/tmp/dz_whole_reads_%d" % posix.getpid()
with open(path, "wb") as f:
    f.write(b"ab\r\ncd\re\xc3\xa9f\nlast")

with open(path) as f:
    print(repr(f.read()), f.newlines)
with open(path) as f:
    print(repr(f.readline()), repr(f.read(2)), repr(f.read()))
with open(path, newline="") as f:
    print(repr(f.read()))
with open(path, newline="\r") as f:
    print(repr(f.read()))
with open(path, "rb") as f:
    print(f.read(3), f.read(), f.read())
with open(path, "rb", buffering=0) as f:
    print(f.read(1), f.read(), f.read())
with open(path, "rb") as f:
    print(f.read1(2), f.read(), f.tell())

# A pipe has no size to ask for: the whole read grows as data comes.
r, w = posix.pipe()
posix.write(w, b"x" * 60000 + b"end")
posix.close(w)
with open(r, "rb") as f:
    data = f.read()
print(len(data), data[-4:])

# Large text: every character counted, the tail after a partial read.
with open(path, "w") as f:
    f.write("\u00e9" * 200000 + "z")
with open(path) as f:
    head = f.read(5)
    rest = f.read()
print(len(head), len(rest), rest[-2:], f.closed)
posix.unlink(path)
