# _bz2's incremental classes: compressor states and errors, and one table of
# decompressor cases (unused_data, eof, needs_input, the max_length boundary).
from bz2 import BZ2Compressor, BZ2Decompressor, compress

for level in (0, 10, -1):
    try:
        BZ2Compressor(level)
    except ValueError as e:
        print(level, e)
try:
    BZ2Compressor(compresslevel=5)
except TypeError:
    print("compresslevel is positional only")

c = BZ2Compressor()
print(c.compress(b""))
empty = c.flush()
print(empty)
for call in (lambda: c.compress(b"x"), c.flush):
    try:
        call()
    except ValueError as e:
        print(e)

payload = bytes(range(256)) * 40 + b"end"          # 10243 bytes
stream = compress(payload, 1)

def run(feeds):
    d = BZ2Decompressor()
    out = []
    for data, max_length in feeds:
        out.append(d.decompress(data, max_length))
    got = b"".join(out)
    return [len(got), got == payload[:len(got)], d.eof, d.needs_input, d.unused_data[:4]]

cases = [
    ("whole", [(stream, -1)]),
    ("whole with tail", [(stream + b"tail", -1)]),
    ("byte by byte", [(stream[i:i + 1], -1) for i in range(len(stream))]),
    ("first half", [(stream[:len(stream) // 2], -1)]),
    ("max_length 0", [(stream, 0)]),
    ("max_length 1", [(stream, 1)]),
    ("then the rest", [(stream, 1), (b"", -1)]),
    ("one short of the end", [(stream, len(payload) - 1)]),
    ("then the last byte", [(stream + b"tail", len(payload) - 1), (b"", 10)]),
    ("limited steps", [(stream, 4000), (b"", 4000), (b"", 4000)]),
    ("saved input kept", [(stream[:100], 0), (stream[100:], -1)]),
    ("two streams", [(stream + stream, -1)]),
]
for name, feeds in cases:
    print(name, *run(feeds))

d = BZ2Decompressor()
print(d.decompress(empty), d.eof)
for data in (b"", b"more"):
    try:
        d.decompress(data)
    except EOFError as e:
        print("EOFError", e)

d = BZ2Decompressor()
try:
    d.decompress(b"not bzip2 data at all")
except OSError as e:
    print(type(e).__name__, e)
try:
    d.decompress(stream)
except ValueError as e:
    print(e)

for obj in (BZ2Compressor(), BZ2Decompressor()):
    try:
        obj.__reduce__()
    except TypeError as e:
        print(e)
print(BZ2Decompressor().decompress(memoryview(bytearray(stream)))[-3:])
