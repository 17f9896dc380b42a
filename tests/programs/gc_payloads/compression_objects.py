# Subclass instances of the bz2 and lzma stream classes in reference cycles
# through their instance dict are collected.
import bz2, gc, lzma, weakref

for base in (bz2.BZ2Compressor, bz2.BZ2Decompressor, lzma.LZMACompressor, lzma.LZMADecompressor):
    class Sub(base):
        pass
    obj = Sub()
    obj.me = obj
    obj.data = obj.decompress(b"") if hasattr(obj, "decompress") else obj.compress(b"x")
    ref = weakref.ref(obj)
    del obj
    gc.collect()
    print(base.__name__, ref() is None)
