# Reading a non-blocking pipe with nothing ready: the buffered layer says
# "nothing now" (None), which is not the end of the stream, so the text
# layer neither ends there nor decodes a character split across writes as
# if it were the last.
import io
import os

r, w = os.pipe()
os.set_blocking(r, False)
raw = io.open(r, "rb", buffering=0)
buffered = io.BufferedReader(raw)
print(buffered.read1(10), buffered.read1(), buffered.read(5))
os.write(w, b"abc")
print(buffered.read1(10), buffered.read1(10))

text = io.TextIOWrapper(buffered, encoding="utf-8")
os.write(w, "é".encode()[:1])
print(repr(text.read(10)))
os.write(w, "é".encode()[1:] + b"\r")
print(repr(text.read(10)))
os.write(w, b"\nz")
print(repr(text.read(10)))
os.close(w)
print(repr(text.read(10)), repr(text.read()))
text.close()
