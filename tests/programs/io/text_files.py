# Text files: encodings, newline translation in each mode, tell/seek
# cookies across multibyte characters and chunk boundaries, errors.
import _io, posix

path = "/tmp/dz_io_text_%d" % posix.getpid()

def raw_bytes():
    with open(path, "rb") as f:
        return f.read()

def write_bytes(b):
    with open(path, "wb") as f:
        f.write(b)

# Writing: "\n" becomes the newline argument; "" and None leave it.
for nl in [None, "", "\n", "\r", "\r\n"]:
    with open(path, "w", newline=nl) as f:
        f.write("a\nb\r\nc\rd")
    print(repr(nl), raw_bytes())

# Reading the same mixed endings in each mode, whole and by lines.
write_bytes(b"a\nb\r\nc\rd\r")
for nl in [None, "", "\n", "\r", "\r\n"]:
    with open(path, newline=nl) as f:
        whole = f.read()
    with open(path, newline=nl) as f:
        f._CHUNK_SIZE = 2
        lines = f.readlines()
    print(repr(nl), repr(whole), lines)

with open(path) as f:
    f.read()
    print(f.newlines)

# Multibyte text read through tiny chunks, with positions that come back.
text = "αβγ\nδ€\n😀x\nend"
with open(path, "w", encoding="utf-8") as f:
    print(f.write(text))
with open(path, encoding="utf-8") as f:
    f._CHUNK_SIZE = 1
    marks = []
    while True:
        pos = f.tell()
        line = f.readline()
        if not line:
            break
        marks.append((pos, line))
    print(marks)
    for pos, line in reversed(marks):
        f.seek(pos)
        print(f.readline() == line, end=" ")
    print()
    f.seek(marks[1][0])
    print(repr(f.read(2)), f.tell(), repr(f.read()))
    print(f.tell(), f.seek(0, 2), repr(f.read()))
    try:
        f.seek(1, 1)
    except _io.UnsupportedOperation as e:
        print(e)
    try:
        f.seek(-1)
    except ValueError as e:
        print(e)
    try:
        f.seek(2 ** 200)
    except ValueError as e:
        print(e)

# Encodings and error handlers.
with open(path, "w", encoding="latin-1") as f:
    f.write("café ÿ")
print(raw_bytes())
with open(path, encoding="latin-1") as f:
    print(repr(f.read()), f.encoding, f.errors)
with open(path, "w", encoding="ascii", errors="replace") as f:
    f.write("naïve")
print(raw_bytes())
with open(path, "w", encoding="ascii") as f:
    try:
        f.write("é")
    except UnicodeEncodeError as e:
        print("UnicodeEncodeError", e.start, e.end)
write_bytes(b"ok\xff\xfeok")
with open(path) as f:
    try:
        f.read()
    except UnicodeDecodeError as e:
        print("UnicodeDecodeError", e.start, e.end)
for errors in ["replace", "ignore", "surrogateescape", "backslashreplace"]:
    with open(path, errors=errors) as f:
        print(errors, ascii(f.read()))
with open(path, errors="surrogateescape") as f:
    s = f.read()
with open(path, "w", errors="surrogateescape") as f:
    f.write(s)
print(raw_bytes())
try:
    open(path, encoding="nosuchcodec")
except LookupError as e:
    print(e)

# Writing after reading continues at the read position.
with open(path, "w") as f:
    f.write("hello\nworld\n")
with open(path, "r+") as f:
    print(repr(f.readline()))
    f.write("W")
    f.seek(0)
    print(repr(f.read()))

# Line buffering hands each line to the file at once.
f = open(path, "w", buffering=1)
print(f.line_buffering, f.write_through)
f.write("partial")
print(raw_bytes())
f.write(" line\nmore")
print(raw_bytes())
f.close()
print(raw_bytes())
with open(path, "w") as f:
    f.reconfigure(line_buffering=True)
    f.write("x\n")
    print(raw_bytes(), f.line_buffering)
with open(path, "w") as f:
    try:
        f.write(b"bytes")
    except TypeError as e:
        print(e)
    print(repr(f)[:24], f.name == path, f.mode, f.encoding)

# Encodings beyond UTF-8, ASCII and Latin-1 come from the codec registry.
with open(path, "w", encoding="utf-16-le") as f:
    f.write("h€\n")
print(raw_bytes())
with open(path, encoding="utf-16-le") as f:
    f._CHUNK_SIZE = 1
    print(repr(f.read()), f.tell())
posix.unlink(path)

# A reader that met the end of the file sees what is written afterwards.
w = open(path, "w", buffering=1)
r = open(path)
w.write("a\n")
print(repr(r.readline()), repr(r.readline()))
w.write("b\n")
print(repr(r.readline()), repr(r.read()))
w.close()
r.close()
posix.unlink(path)

# TextIOWrapper control: the chunk size must fit a machine integer, encoding
# and newline are fixed once reading has begun; the text base's property docs.
import _io
wrapper = _io.TextIOWrapper(_io.BytesIO(b"abc\ndef"), "utf-8")
for value in (2**40, 0):
    try:
        wrapper._CHUNK_SIZE = value
    except ValueError as e:
        print(e)
wrapper.read(1)
try:
    wrapper.reconfigure(encoding="latin-1")
except _io.UnsupportedOperation as e:
    print(e)
print([getattr(_io._TextIOBase, p).__doc__.split("\n")[0] for p in ("encoding", "newlines", "errors")])
