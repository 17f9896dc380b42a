# One-shot decompress reserves its output from what the stream says of its
# size (a gzip trailer) or from the input; the hint never changes the result.
import zlib

text = b"".join(b"line %d of the sample\n" % i for i in range(20000))

def gz(data):
    c = zlib.compressobj(6, zlib.DEFLATED, 31)
    return c.compress(data) + c.flush()

cases = [
    ("gzip, trailer exact", gz(text), 31),
    ("gzip, auto-detected", gz(text), 47),
    ("zlib, ratio above the guess", zlib.compress(b"a" * 3_000_000), 15),
    ("zlib, incompressible", zlib.compress(bytes(range(256)) * 40, 0), 15),
    ("raw stream", zlib.compress(text)[2:-4], -15),
]
expect = {"gzip, trailer exact": text, "gzip, auto-detected": text,
          "zlib, ratio above the guess": b"a" * 3_000_000,
          "zlib, incompressible": bytes(range(256)) * 40, "raw stream": text}
for name, blob, wbits in cases:
    out = zlib.decompress(blob, wbits)
    print(name, len(out), out == expect[name])

# A trailer that lies (junk after the stream stands where the length would
# be) still gives the stream's own output.
blob = gz(b"short") + b"\xff\xff\xff\x7f"
print(zlib.decompress(blob, 31))
blob = gz(text)
lying = blob[:-4] + (5).to_bytes(4, "little")
try:
    zlib.decompress(lying, 31)
except zlib.error as e:
    print("zlib.error", e)
# A small bufsize is only where output starts.
print(zlib.decompress(gz(text), 31, 1) == text)
