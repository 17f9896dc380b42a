# Decompression whose output outgrows the address space raises MemoryError
# (one-shot, Decompress and _ZlibDecompressor), and the program goes on.
import zlib

# A raw deflate stream of 1.6 GB of zero bytes: a fully flushed block of
# 16 MiB zeros does not refer back, so copies of it can be joined.
zeros = bytes(16 << 20)
co = zlib.compressobj(1, zlib.DEFLATED, -15)
first = co.compress(zeros) + co.flush(zlib.Z_FULL_FLUSH)
block = co.compress(zeros) + co.flush(zlib.Z_FULL_FLUSH)
print("block repeats", block == co.compress(zeros) + co.flush(zlib.Z_FULL_FLUSH))
bomb = first + block * 100 + co.flush()
zeros = None
print("bomb", len(bomb) < 64 << 20)

for name, f in (("decompress", lambda: zlib.decompress(bomb, -15)),
                ("Decompress", lambda: zlib.decompressobj(-15).decompress(bomb)),
                ("_ZlibDecompressor", lambda: zlib._ZlibDecompressor(-15).decompress(bomb))):
    try:
        r = f()
        print(name, "no error", len(r))
    except MemoryError:
        print(name, "MemoryError")
    r = None
# A bounded read of the same stream works.
d = zlib._ZlibDecompressor(-15)
print(d.decompress(bomb, 1000) == bytes(1000), d.needs_input)
