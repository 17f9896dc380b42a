# ZIP64 fields among a member's other extra fields: written from the sizes
# next to the member's own fields, and found wherever they sit on reading.
import io
import struct
import zipfile
import zlib


def field(tag, payload):
    return struct.pack("<HH", tag, len(payload)) + payload


def whole_fields(block):
    """The (tag, payload) fields read from the front of block, and the rest."""
    fields = []
    while len(block) >= 4:
        tag, size = struct.unpack_from("<HH", block)
        if 4 + size > len(block):
            break
        fields.append((tag, block[4:4 + size]))
        block = block[4 + size:]
    return sorted(fields), block


# Writing: a stale ZIP64 field is replaced by one holding the real sizes
# (plain, then compressed); the other field and the short tail stay.
b = io.BytesIO()
with zipfile.ZipFile(b, "w") as z:
    zi = zipfile.ZipInfo("w")
    zi.extra = field(0x7075, b"xyz") + field(1, struct.pack("<Q", 99)) + b"\x01\x00"
    with z.open(zi, "w", force_zip64=True) as out:
        out.write(b"hello")
data = b.getvalue()
name_len, extra_len = struct.unpack_from("<HH", data, 26)
print(whole_fields(data[30 + name_len:30 + name_len + extra_len]))
with zipfile.ZipFile(b) as z:
    print(z.read("w"), z.testzip())


def archive(extra):
    """A one-member archive whose directory entry gives both sizes as
    0xFFFFFFFF, leaving them to the ZIP64 field in extra."""
    body = b"hello"
    crc = zlib.crc32(body)
    local = struct.pack("<4sHHHHHLLLHH", b"PK\x03\x04", 45, 0, 0, 0, 33, crc,
                        5, 5, 1, 0) + b"r" + body
    entry = struct.pack("<4sBBBBHHHHLLLHHHHHLL", b"PK\x01\x02", 45, 3, 45, 0, 0, 0, 0, 33,
                        crc, 0xFFFFFFFF, 0xFFFFFFFF, 1, len(extra), 0, 0, 0, 0, 0)
    entry += b"r" + extra
    end = struct.pack("<4sHHHHLLH", b"PK\x05\x06", 0, 0, 1, 1, len(entry), len(local), 0)
    return io.BytesIO(local + entry + end)


for label, extra in [
        ("after another field", field(0xCAFE, b"ok") + field(1, struct.pack("<QQ", 5, 5))),
        ("first", field(1, struct.pack("<QQ", 5, 5)) + field(0xCAFE, b"ok")),
        ("too short", field(0xCAFE, b"ok") + field(1, struct.pack("<Q", 5))),
        ("cut off", field(0xCAFE, b"ok") + struct.pack("<HH", 1, 16) + bytes(8))]:
    try:
        with zipfile.ZipFile(archive(extra)) as z:
            info = z.getinfo("r")
            print(label, info.file_size, info.compress_size, z.read("r"))
    except zipfile.BadZipFile:
        print(label, "BadZipFile")
