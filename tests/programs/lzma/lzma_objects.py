# _lzma's compressor and decompressor: constructor checks, the compressor's
# states, and one table of decompressor cases (unused_data, eof,
# needs_input, check, the max_length boundary).
import lzma
from lzma import *

def show(f):
    try:
        f()
        print("ok")
    except Exception as e:
        print(type(e).__name__, e)

show(lambda: LZMACompressor(format=FORMAT_ALONE, check=CHECK_CRC32))
show(lambda: LZMACompressor(format=FORMAT_ALONE, check=CHECK_NONE))
show(lambda: LZMACompressor(check=2))
show(lambda: LZMACompressor(format=FORMAT_AUTO))
show(lambda: LZMACompressor(format=FORMAT_RAW))
show(lambda: LZMACompressor(format=7))
show(lambda: LZMACompressor(preset=6, filters=[{"id": FILTER_LZMA2}]))
show(lambda: LZMACompressor(format=FORMAT_ALONE, filters=[{"id": FILTER_LZMA2}]))
show(lambda: LZMACompressor(format=FORMAT_ALONE, preset=10))
show(lambda: LZMACompressor(preset=10))
show(lambda: LZMACompressor(preset=9 | PRESET_EXTREME))
show(lambda: LZMADecompressor(format=FORMAT_RAW, memlimit=1 << 20, filters=[{"id": FILTER_LZMA2}]))
show(lambda: LZMADecompressor(format=FORMAT_RAW))
show(lambda: LZMADecompressor(format=FORMAT_XZ, filters=[{"id": FILTER_LZMA2}]))
show(lambda: LZMADecompressor(format=9))
print(LZMAError.__module__, LZMAError.__mro__[1].__name__, __import__("_lzma").LZMAError is LZMAError)

c = LZMACompressor()
print(c.compress(b""))
out = c.flush()
print(out[:6], len(out))
show(lambda: c.compress(b"x"))
show(c.flush)

payload = bytes(range(256)) * 40 + b"end"          # 10243 bytes
xz = compress(payload)

def run(feeds, **kw):
    d = LZMADecompressor(**kw)
    out = []
    for data, max_length in feeds:
        out.append(d.decompress(data, max_length))
    got = b"".join(out)
    return [len(got), got == payload[:len(got)], d.eof, d.needs_input, d.check, d.unused_data[:4]]

cases = [
    ("whole", [(xz, -1)]),
    ("whole with tail", [(xz + b"tail", -1)]),
    ("byte by byte", [(xz[i:i + 1], -1) for i in range(len(xz))]),
    ("stream header only", [(xz[:12], -1)]),
    ("one byte short of the header", [(xz[:11], -1)]),
    ("empty data", [(b"", -1)]),
    ("max_length 0", [(xz, 0)]),
    ("max_length 0 then all", [(xz, 0), (b"", -1)]),
    ("one short of the end", [(xz, len(payload) - 1)]),
    ("then the last byte", [(xz + b"tail", len(payload) - 1), (b"", 10)]),
    ("limited steps", [(xz, 4000), (b"", 4000), (b"", 4000)]),
    ("two streams", [(xz + xz, -1)]),
]
for name, feeds in cases:
    print(name, *run(feeds))
print("alone", *run([(compress(payload, FORMAT_ALONE), -1)]))
print("no check", *run([(compress(payload, check=CHECK_NONE), -1)]))
print("sha256", *run([(compress(payload, check=CHECK_SHA256), -1)], format=FORMAT_XZ))
print("alone as xz", end=" ")
show(lambda: run([(compress(payload, FORMAT_ALONE), -1)], format=FORMAT_XZ))
print("garbage", end=" ")
show(lambda: run([(b"\xfdgarbage garbage garbage", -1)]))
print("not a stream", end=" ")
show(lambda: run([(b"hello there, world", -1)]))
print("memlimit", end=" ")
show(lambda: run([(xz, -1)], memlimit=1024))
print("corrupt", end=" ")
show(lambda: run([(xz[:40] + bytes(40) + xz[80:], -1)]))

d = LZMADecompressor()
d.decompress(xz)
show(lambda: d.decompress(b""))
print(d.eof, d.needs_input)
show(lambda: LZMADecompressor().decompress(b"", max_length=2 ** 31))
for obj in (LZMACompressor(), LZMADecompressor()):
    show(obj.__reduce__)
