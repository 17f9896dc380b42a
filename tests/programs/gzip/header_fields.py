# gzip members whose headers carry the optional fields (extra data, name,
# comment, header CRC), read whole and through a file object.
import gzip
import io
import zlib

payload = b"payload " * 10
deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
body = deflater.compress(payload) + deflater.flush()
head = (b"\x1f\x8b\x08" + bytes([4 | 8 | 16 | 2]) + (1234).to_bytes(4, "little") + b"\x00\xff"
        + (3).to_bytes(2, "little") + b"abc" + b"name\0" + b"comment\0" + b"\x00\x00")
trailer = zlib.crc32(payload).to_bytes(4, "little") + len(payload).to_bytes(4, "little")
blob = head + body + trailer

print(gzip.decompress(blob) == payload, gzip.decompress(blob + blob) == payload * 2)
with gzip.GzipFile(fileobj=io.BytesIO(blob)) as f:
    print(f.read(7), f.mtime)
    print(f.seek(-4, io.SEEK_END), f.read())
    print(f.seek(3), f.read(4))
# Cut inside the name and inside the comment.
for cut in (20, 26):
    try:
        gzip.decompress(blob[:cut])
    except EOFError as e:
        print("EOFError", e)
