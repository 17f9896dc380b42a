# Seeking forward in a member passes over its bytes; what is read after
# the seek, and the CRC check at the end, must both hold.
import io
import zipfile

body = bytes(range(256)) * 1200        # past one raw chunk of the stream
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w") as z:
    z.writestr("stored", body)
    z.writestr("packed", body, compress_type=zipfile.ZIP_DEFLATED)

with zipfile.ZipFile(buf) as z:
    for name in ("stored", "packed"):
        with z.open(name) as f:
            steps = []
            for offset, whence in ((100000, 0), (-5, 1), (-10, 2), (3, 0)):
                steps.append((f.seek(offset, whence), f.read(4) == body[f.tell() - 4:f.tell()]))
            f.seek(200000)
            rest = f.read()
            print(name, steps, rest == body[200000:], f.tell() == len(body))

# A damaged byte in a stored member is caught when it is read to the end,
# with or without a seek past the damage first.
data = bytearray(buf.getvalue())
with zipfile.ZipFile(io.BytesIO(bytes(data))) as z:
    at = z.getinfo("stored").header_offset + 30 + len("stored") + 5000
data[at] ^= 0xFF
with zipfile.ZipFile(io.BytesIO(bytes(data))) as z:
    for jump in (0, 100000):
        with z.open("stored") as f:
            f.seek(jump)
            try:
                f.read()
                print(jump, "no error")
            except zipfile.BadZipFile as e:
                print(jump, e)

# A stream over a ZipInfo made by hand: an empty member reads as empty.
print(zipfile.ZipExtFile(io.BytesIO(b""), "r", zipfile.ZipInfo("empty")).read())
