# csv.reader over text files, which it reads a line at a time from the
# file's read-ahead: the file's own position, other readers of it, a
# subclass's __next__, small read chunks, codecs, error handlers, newline
# modes and a closed file must all give what iterating the file gives.
import csv
import io
import os
import tempfile

fd, path = tempfile.mkstemp()
os.close(fd)


def write(data, **kw):
    mode = "wb" if isinstance(data, bytes) else "w"
    if mode == "w":
        kw.setdefault("newline", "")
        kw.setdefault("encoding", "utf-8")
    with open(path, mode, **kw) as f:
        f.write(data)


def rows_of(**kw):
    kw.setdefault("encoding", "utf-8")
    with open(path, **kw) as f:
        try:
            return list(csv.reader(f))
        except (csv.Error, ValueError) as e:
            return type(e).__name__ + ": " + str(e)


# Rows, lines and reads of one file interleave; a second reader carries on
# where the first left the file.
write("a,b\n1,2\nfree line\n3,4\nrest\nof it\n")
with open(path, newline="", encoding="utf-8") as f:
    r = csv.reader(f)
    print(next(r), r.line_num)
    print(next(r), r.line_num)
    print(repr(f.readline()))
    print(next(r), r.line_num)
    print(repr(next(f)))
    r2 = csv.reader(f)
    print(next(r2), r2.line_num)
    print(list(r), r.line_num)

# A record over several lines, the last line without its line end.
write('a,"b\nc",d\ne,"f"\n"g\r\n"')
with open(path, newline="", encoding="utf-8") as f:
    r = csv.reader(f)
    for row in r:
        print(row, r.line_num)

# A subclass's __next__ is the one the reader calls.
class Upper(io.TextIOWrapper):
    def __next__(self):
        return super().__next__().upper()


write("a,b\nc,d\n")
with Upper(open(path, "rb"), newline="", encoding="utf-8") as f:
    print(list(csv.reader(f)))

# Lines cut across read chunks of a few bytes, with two-byte characters
# falling on the cuts.
rows = [[str(i) * (i % 7), "é" * (i % 5), 'q"' * (i % 3), "x"] for i in range(40)]
with open(path, "w", newline="", encoding="utf-8") as f:
    csv.writer(f).writerows(rows)
for chunk in (1, 5, 8192):
    with open(path, newline="", encoding="utf-8") as f:
        f._CHUNK_SIZE = chunk
        got = list(csv.reader(f))
    print(chunk, got == rows, len(got))

# Codecs and error handlers.
write("é,ü\r\nx,\"y\"\"z\"\r\n", encoding="latin-1")
print(rows_of(newline="", encoding="latin-1"))
write(b"a,\xff\xfe\nb,\xc3\xa9,\"\xff\"\"\"\n")
print(ascii(rows_of(newline="", errors="replace")))
with open(path, newline="", encoding="utf-8") as f:
    try:
        list(csv.reader(f))
    except UnicodeDecodeError as e:
        print("UnicodeDecodeError:", e.reason)

# Each newline mode: the lines the file gives and the rows made of them.
write("a,b\r\nc,d\r\ne,f\n")
for nl in ("", None, "\n", "\r", "\r\n"):
    with open(path, newline=nl, encoding="utf-8") as f:
        lines = list(f)
    print(repr(nl), lines, rows_of(newline=nl))

# A closed file.
f = open(path, newline="", encoding="utf-8")
r = csv.reader(f)
f.close()
try:
    next(r)
except ValueError:
    print("ValueError")

os.remove(path)
