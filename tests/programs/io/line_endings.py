# Lines of a text file in each newline mode, with line ends that fall on
# either side of a chunk boundary and non-ASCII text before them.
import posix

path = "/tmp/dz_line_endings_%d" % posix.getpid()
body = "é" * 3 + "a\r\nb\rc\n" + "x" * 8189 + "\r\nlast"
with open(path, "w", newline="") as f:
    f.write(body)

for mode in (None, "", "\n", "\r", "\r\n"):
    with open(path, newline=mode) as f:
        f._CHUNK_SIZE = 8192
        lines = list(f)
    print(repr(mode), [(len(s), s[-2:]) for s in lines])
with open(path) as f:
    list(f)
    print(f.newlines)
posix.unlink(path)
