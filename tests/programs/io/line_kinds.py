# Lines read from text files whose chunks mix ASCII, other UTF-8 and (under
# error handlers) replaced or escaped bytes: each line must behave as the
# same text decoded in one piece (length, isascii, indexing from the end,
# encoding back), whichever way the file is iterated.
import os
import tempfile

fd, path = tempfile.mkstemp()
os.close(fd)


def write(data):
    with open(path, "wb") as f:
        f.write(data)


def show(errors, newline=None):
    with open(path, encoding="utf-8", errors=errors, newline=newline) as f:
        for line in f:
            print(repr(line), len(line), line.isascii(), repr(line[-2:]),
                  line.encode("utf-8", "surrogateescape"))


write(b"abc\ncaf\xc3\xa9 x\n\xe2\x82\xac\xf0\x9f\x98\x80\nend")
show("strict")
write(b"ok\nbad\xff\xfe\nmix\xc3\xa9\x80\n")
show("surrogateescape")
show("replace", newline="")
show("ignore")
# Strict decoding fails on the chunk holding the bad bytes.
with open(path, encoding="utf-8") as f:
    try:
        for line in f:
            print(repr(line))
    except UnicodeDecodeError as e:
        print("UnicodeDecodeError", e.reason)

# Many chunks: ASCII runs, then non-ASCII lines, then escaped bytes.
lines = []
for i in range(3000):
    if i < 1000:
        lines.append(b"line %d plain" % i)
    elif i < 2000:
        lines.append(b"line %d caf\xc3\xa9 \xe2\x82\xac" % i if i % 7 == 0 else b"line %d ascii" % i)
    else:
        lines.append(b"line %d bad\xff" % i if i % 11 == 0 else b"line %d caf\xc3\xa9" % i)
data = b"\n".join(lines) + b"\n"
write(data)
for errors in ("surrogateescape", "replace"):
    whole = data.decode("utf-8", errors).splitlines(keepends=True)
    for newline in (None, ""):
        with open(path, encoding="utf-8", errors=errors, newline=newline) as f:
            got = list(f)
        same = got == whole
        shape = all(len(a) == len(b) and a.isascii() == b.isascii() and a[-3:] == b[-3:]
                    for a, b in zip(got, whole))
        print(errors, repr(newline), len(got), same, shape)
os.remove(path)
