# What detect_encoding reports: the spellings it normalises, the byte-order mark, which lines
# may hold a declaration, how many lines it reads, and its errors; the
# origin named in errors; tokenize on marked source; tokenize.open.
import io
import os
import tempfile
import tokenize

def detect(data):
    try:
        return tokenize.detect_encoding(io.BytesIO(data).readline)
    except SyntaxError as e:
        return "SyntaxError: %s" % e

for data in (
    b"# coding: utf-8-unix\nx\n",
    b"# coding=LATIN_1\n",
    b"# coding: iso-latin-1-unix\n",
    b"# coding: cp1252\n",
    b"# coding: latin-1x\n",
    b"\xef\xbb\xbf# coding: utf-8\nx\n",
    b"\xef\xbb\xbf",
    b"\xef\xbb\xbf# coding: nonsense\n",
    b" \t\f# comment\n# coding: latin-1\n",
    b"\r\n#coding:latin-1\n",
    b"x = 1  # coding: latin-1\n",
    b"#!python\n#\n# coding: latin-1\n",
    b"x = '\xe9'\n",
    b"# \xe9\n# coding: latin-1\n",
    b"# coding: latin-1\n\xe9\n",
):
    print(detect(data))

# At most two lines are read; StopIteration from readline ends the input.
calls = []
def counting():
    calls.append(1)
    return b"#\n"
print(tokenize.detect_encoding(counting), len(calls))
print(tokenize.detect_encoding(iter([b"#\n"]).__next__))
# A second line is asked for only while a declaration may still follow.
for first in (b"x = 1\n", b"# coding: latin-1\n", b"\xef\xbb\xbf# coding: utf-8\n", b"\n"):
    given = [first, b"# coding: cp1252\n", b"z\n"]
    calls = []
    def reader():
        calls.append(1)
        return given[len(calls) - 1]
    print(tokenize.detect_encoding(reader)[0], len(calls))

# Marked source: the ENCODING token says utf-8-sig and no token sees the mark.
toks = list(tokenize.tokenize(io.BytesIO(b"\xef\xbb\xbfx = 1\n").readline))
print(toks[0].string, repr(toks[1].line), toks[1].start)

fd, path = tempfile.mkstemp(suffix=".py")
os.close(fd)

def write(data):
    with open(path, "wb") as f:
        f.write(data)

def message(e):
    return str(e).replace(repr(path), "PATH")

# A readline bound to a file names the file in errors.
for data in (b"# coding: nonsense\n", b"\xef\xbb\xbf# coding: latin-1\n", b"\xff\n"):
    write(data)
    with open(path, "rb") as f:
        try:
            tokenize.detect_encoding(f.readline)
        except SyntaxError as e:
            print(message(e))

# open: an ordinary read-only text file in the detected encoding.
write(b"\xef\xbb\xbfa = 1\r\nb = 2\r\n")
with tokenize.open(path) as f:
    print(f.encoding, f.mode, f.name == path, repr(f.read()))
write(b"# coding: nonsense\n")
try:
    tokenize.open(path)
except SyntaxError as e:
    print("SyntaxError", message(e))
os.remove(path)
