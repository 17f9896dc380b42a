# Iterating over a text file whose blocks end inside multi-byte characters,
# whose lines are ASCII in some blocks and not in others, in several codecs;
# what the file reports afterwards (newlines, tell, the rest by read).
import os
import tempfile

fd, path = tempfile.mkstemp()
os.close(fd)

# The first 8192 bytes are ASCII lines and "é" straddles their end; with
# smaller blocks the other multi-byte characters straddle block ends too.
lines = ["a" * 99 + "\n"] * 81 + ["b" * 91 + "é\n"]
lines += ["x" * 8 + "€" + "y" * 5 + "\n", "😀" * 3 + "\n", "plain\n", "end"]
text = "".join(lines)
with open(path, "w", encoding="utf-8", newline="") as f:
    f.write(text)
size = os.path.getsize(path)
for chunk in (8192, 7, 5):
    with open(path, encoding="utf-8") as f:
        f._CHUNK_SIZE = chunk
        got = list(f)
        print(chunk, got == lines, len(got), repr(f.newlines), f.tell() == size)
print([(len(s), s.isascii(), s[-3:-1]) for s in got[80:]])
print(sum(len(s) for s in got) == len(text), got[0].isascii(), got[0] == "a" * 99 + "\n")

# next() hands out lines one at a time; read() then gives the rest.
with open(path, encoding="utf-8") as f:
    first = next(f)
    second = f.readline()
    rest = f.read()
    print(first == lines[0], second == lines[1], rest == "".join(lines[2:]))

# Other codecs: Latin-1 and ASCII decode directly, UTF-16 through its codec.
for enc, sample in (("latin-1", "café\nnaïve\r\nend"), ("ascii", "one\ntwo\rthree"),
                    ("utf-16", "ä\n€\n😀")):
    with open(path, "w", encoding=enc, newline="") as f:
        f.write(sample)
    with open(path, encoding=enc) as f:
        got = list(f)
        print(enc, got, [len(s) for s in got], f.newlines)
    with open(path, encoding=enc, newline="") as f:
        print(enc, list(f))

# Lines that end in "\n" only: newlines names just that one.
with open(path, "w", encoding="utf-8") as f:
    f.write("a\nb\n")
with open(path, encoding="utf-8") as f:
    for line in f:
        pass
    print(repr(f.newlines), f.tell())
os.remove(path)
