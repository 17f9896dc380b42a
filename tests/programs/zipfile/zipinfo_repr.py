# ZipInfo construction and the fields its repr shows or leaves out.
import zipfile

def made(name, **fields):
    info = zipfile.ZipInfo(name)
    for key, value in fields.items():
        setattr(info, key, value)
    return info

cases = [
    made("a\0tail"),
    made("d/", external_attr=(0o40755 << 16) | 0x10),
    made("d/", compress_size=4),
    made("d/", compress_type=zipfile.ZIP_DEFLATED),
    made("d/", file_size=7, compress_size=7),
    made("u", compress_type=77, file_size=3, compress_size=3),
    made("s", file_size=5, compress_size=2),
    made("z", compress_type=zipfile.ZIP_DEFLATED, file_size=0, compress_size=2),
    made("m", external_attr=(0o100644 << 16) | 0x21, file_size=9, compress_size=9),
]
for info in cases:
    print(repr(info))
first = cases[0]
print(repr(first.orig_filename), first.date_time, first.compress_type, first.extra,
      first.comment, first.flag_bits, first.create_version, first.extract_version)
print(zipfile.ZipInfo().filename, zipfile.ZipInfo("x", (1980, 1, 1, 0, 0, 0)).date_time)
try:
    zipfile.ZipInfo("old", (1979, 12, 31, 23, 59, 59))
except ValueError as e:
    print("ValueError:", e)
