# The zlib module: constants, checksums, one-shot calls in every wbits form
# and the argument and stream errors.
import zlib

names = ["Z_BEST_COMPRESSION", "Z_BEST_SPEED", "Z_BLOCK", "Z_DEFAULT_COMPRESSION",
         "Z_DEFAULT_STRATEGY", "DEFLATED", "Z_FILTERED", "Z_FINISH", "Z_FIXED",
         "Z_FULL_FLUSH", "Z_HUFFMAN_ONLY", "Z_NO_COMPRESSION", "Z_NO_FLUSH",
         "Z_PARTIAL_FLUSH", "Z_RLE", "Z_SYNC_FLUSH", "Z_TREES", "MAX_WBITS",
         "DEF_BUF_SIZE", "DEF_MEM_LEVEL"]
print([getattr(zlib, n) for n in names])
print(zlib.__version__, zlib.ZLIB_VERSION is zlib.ZLIB_RUNTIME_VERSION, type(zlib.ZLIB_VERSION).__name__)
print(zlib.error.__module__, zlib.error.__name__, zlib.error.__bases__)
print([c.__module__ + "." + c.__name__ for c in (zlib.Compress, zlib.Decompress, zlib._ZlibDecompressor)])

# Checksums: the standard check values, start values, and continuation
# across every split (the CRC's 16-byte steps against its byte steps).
print(zlib.crc32(b""), zlib.adler32(b""))
print(hex(zlib.crc32(b"123456789")), hex(zlib.adler32(b"Wikipedia")))
print(hex(zlib.crc32(b"The quick brown fox jumps over the lazy dog")))
print(zlib.crc32(b"", -1), zlib.crc32(b"", 2**32 + 5), zlib.crc32(b"", True), zlib.adler32(b"abc", 1) == zlib.adler32(b"abc"))
print(zlib.crc32(bytearray(b"123456789")) == zlib.crc32(memoryview(b"123456789")) == 0xCBF43926)
long = bytes((i * 7 + i // 5) % 256 for i in range(12000))
ok = True
for split in (0, 1, 15, 16, 63, 64, 65, 5551, 5552, 5553, 11999):
    a, b = long[:split], long[split:]
    ok &= zlib.crc32(b, zlib.crc32(a)) == zlib.crc32(long)
    ok &= zlib.adler32(b, zlib.adler32(a)) == zlib.adler32(long)
c = 0
for i in range(0, 200):
    c = zlib.crc32(long[i:i + 1], c)
ok &= c == zlib.crc32(long[:200])
print("continuation", ok)
for bad in (1.0, "1", None):
    try:
        zlib.crc32(b"", bad)
    except TypeError:
        print("crc32 start", type(bad).__name__, "TypeError")
try:
    zlib.adler32("text")
except TypeError:
    print("adler32 of str TypeError")

# One-shot calls in every container.
data = b"zlib round trip " * 50 + bytes(range(256))
for wbits in (9, 12, 15, -9, -15, 25, 31):
    c = zlib.compress(data, 6, wbits)
    print(wbits, zlib.decompress(c, wbits) == data, c[:2].hex() if wbits > 0 else "raw")
c8 = zlib.compress(data, wbits=8)
print("wbits 8", c8[:1].hex(), zlib.decompress(c8, 9) == data, zlib.decompress(c8) == data)
zc, gz = zlib.compress(data), zlib.compress(data, wbits=31)
print("auto", zlib.decompress(zc, 47) == data, zlib.decompress(gz, 47) == data,
      zlib.decompress(zc, 0) == data, zlib.decompress(gz, 45) == data)
print("levels", all(zlib.decompress(zlib.compress(data, lv)) == data for lv in range(-1, 10)),
      len(zlib.compress(data, 0)) > len(data), len(zlib.compress(data, 9)) < len(data))
print("keywords", zlib.decompress(zlib.compress(data, level=1, wbits=-12), wbits=-12, bufsize=1) == data)
print("trailing bytes ignored", zlib.decompress(zc + b"junk") == data)
print("bufsize 1", zlib.decompress(zc, 15, 1) == data)
# bufsize only sizes the first output area: 0 and 1 decompress whole streams.
print("bufsize 0", zlib.decompress(zc, bufsize=0) == data, zlib.decompress(zlib.compress(b""), 15, 0),
      zlib.decompress(zlib.compress(data * 200), bufsize=0) == data * 200,
      zlib.decompress(zlib.compress(data * 200), bufsize=1) == data * 200)
big = bytes((i * i + i // 7) % 253 for i in range(70000)) * 3
print("large", zlib.decompress(zlib.compress(big)) == big, zlib.decompress(zlib.compress(big, 1), bufsize=10**6) == big)

def show(f):
    try:
        r = f()
    except Exception as e:
        print(" ", type(e).__name__, e if not isinstance(e, (TypeError, OverflowError)) else "")
    else:
        print("  ok", len(r))

print("invalid wbits for compress")
for wbits in (-8, 24, 0, 40, 47, 7, 16, -16, 32):
    show(lambda: zlib.compress(data, wbits=wbits))
print("invalid wbits for decompress")
for wbits in (7, 16, -16, 23, 32, 48, -24, -40, -2**31):
    show(lambda: zlib.decompress(zc, wbits))
print("errors")
show(lambda: zlib.compress(data, 10))
show(lambda: zlib.compress(data, -2))
show(lambda: zlib.compress(data, 2**40))
show(lambda: zlib.compress("text"))
show(lambda: zlib.decompress(b""))
show(lambda: zlib.decompress(zc[:-1]))
show(lambda: zlib.decompress(zc, bufsize=0))
show(lambda: zlib.decompress(zc[:-1], bufsize=0))
show(lambda: zlib.decompress(zc, bufsize=-1))
show(lambda: zlib.decompress(b"garbage!"))
show(lambda: zlib.decompress(zc[:-1] + bytes([zc[-1] ^ 1])))
show(lambda: zlib.decompress(gz, 15))
show(lambda: zlib.decompress(data=zc))
show(lambda: zlib.decompress())
