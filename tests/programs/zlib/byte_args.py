# Bytes-like arguments of the binary codecs: any contiguous buffer is
# taken, other objects are refused with the same TypeError, and the borrow
# ends with the call (a bytearray can be resized right after).
import binascii
import bz2
import lzma
import zlib

calls = [
    ("zlib.compress", zlib.compress),
    ("zlib.crc32", zlib.crc32),
    ("zlib.adler32", zlib.adler32),
    ("binascii.hexlify", binascii.hexlify),
    ("binascii.crc32", binascii.crc32),
    ("BZ2Compressor.compress", lambda d: bz2.BZ2Compressor().compress(d)),
    ("LZMACompressor.compress", lambda d: lzma.LZMACompressor().compress(d)),
]

for name, f in calls:
    for bad in ("text", 5, [1, 2]):
        try:
            f(bad)
            print(name, "accepted", type(bad).__name__)
        except TypeError as e:
            print(name, e)
    ba = bytearray(b"abc")
    same = f(ba) == f(b"abc") == f(memoryview(b"xabcx")[1:4])
    ba.extend(b"more")
    print(name, same, len(ba))
