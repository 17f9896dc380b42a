# A member's own extra block is written back less any ZIP64 field, which
# is rebuilt from the sizes; other fields and a short tail stay as given.
import zipfile, io, struct
b = io.BytesIO()
with zipfile.ZipFile(b, "w") as z:
    for name, extra in (("a", struct.pack("<HHQ", 1, 8, 5) + struct.pack("<HH", 0x7075, 3) + b"xyz"),
                        ("b", struct.pack("<HH", 0xCAFE, 2) + b"ok" + b"\x01\x00"),
                        ("c", b"")):
        zi = zipfile.ZipInfo(name); zi.extra = extra
        z.writestr(zi, b"data")
with zipfile.ZipFile(b) as z:
    print([(i.filename, i.extra) for i in z.infolist()], z.read("a"))
