# Where an archive sits in its file and what each mode leaves there: empty
# archives, bytes put in front of an archive, appending to it, comments,
# ZIP64 data trailers on a pipe, and the writing errors.
import io
import os
import shutil
import subprocess
import tempfile
import warnings
import zipfile

tmp = tempfile.mkdtemp()


def unzip_test(data):
    path = os.path.join(tmp, "check.zip")
    with open(path, "wb") as f:
        f.write(data)
    return subprocess.run(["unzip", "-tq", path], capture_output=True).returncode


empty = io.BytesIO()
zipfile.ZipFile(empty, "w").close()
print("empty", empty.getvalue() == b"PK\x05\x06" + bytes(18), zipfile.is_zipfile(empty),
      zipfile.ZipFile(empty).namelist())

b = io.BytesIO()
with zipfile.ZipFile(b, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.txt", b"alpha" * 100)
    z.comment = b"note"
plain = b.getvalue()

# Bytes put in front after the archive was made shift every offset it holds.
stub = b"#!/bin/sh\nexit 0\n"
sfx = io.BytesIO(stub + plain)
with zipfile.ZipFile(sfx) as z:
    print("prefixed", z.data_offset == len(stub), z.read("a.txt") == b"alpha" * 100, z.comment)
with zipfile.ZipFile(sfx, "a") as z:
    z.writestr("b.txt", b"beta")
with zipfile.ZipFile(sfx) as z:
    print("appended", z.namelist(), z.read("a.txt") == b"alpha" * 100, z.read("b.txt"), z.comment)
print("unzip -t appended", unzip_test(sfx.getvalue()))

# A damaged central directory makes the file no archive: appending starts
# a new one after it, holding none of the entries read before the damage.
two = io.BytesIO()
with zipfile.ZipFile(two, "w") as z:
    z.writestr("first", b"1")
    z.writestr("second", b"2")
broken = bytearray(two.getvalue())
broken[broken.rfind(b"PK\x01\x02")] = 0
broken = io.BytesIO(bytes(broken))
with zipfile.ZipFile(broken, "a") as z:
    z.writestr("fresh", b"3")
with zipfile.ZipFile(broken) as z:
    print("after damage", z.namelist(), z.read("fresh"))

# Opening for appending and writing nothing leaves the file as it was.
path = os.path.join(tmp, "same.zip")
with open(path, "wb") as f:
    f.write(plain)
zipfile.ZipFile(path, "a").close()
with open(path, "rb") as f:
    print("untouched", f.read() == plain)

# Comments: bytes only, at most 65535 of them.
with zipfile.ZipFile(io.BytesIO(), "w") as z:
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        z.comment = b"x" * 70000
    print(len(z.comment), [str(w.message) for w in caught])
    try:
        z.comment = "text"
    except TypeError as e:
        print("TypeError", e)

# A name outside ASCII is stored as UTF-8 and can be read back while writing.
b = io.BytesIO()
with zipfile.ZipFile(b, "w") as z:
    z.writestr("ä/ö.txt", b"umlaut")
    print(z.read("ä/ö.txt"))
with zipfile.ZipFile(b, "a") as z:
    print(z.getinfo("ä/ö.txt").flag_bits & 0x800)
    w = z.open("w.txt", "w")
    try:
        z.read("ä/ö.txt")
    except ValueError as e:
        print("ValueError", e)
    w.write(b"written")
    w.close()
    w.close()  # a second close changes nothing
    try:
        w.write(b"late")
    except ValueError as e:
        print("ValueError", e)
    print(z.read("w.txt"), z.read("ä/ö.txt"))
    for call in (lambda: z.mkdir(zipfile.ZipInfo("file")),
                 lambda: z.open("x", "w", pwd=b"secret")):
        try:
            call()
        except ValueError as e:
            print("ValueError", e)
    z.mkdir(zipfile.ZipInfo("folder/"))
with zipfile.ZipFile(b) as z:
    print([(i.filename, i.file_size) for i in z.infolist()])

closed = zipfile.ZipFile(io.BytesIO(), "w")
closed.close()
for call in (lambda: closed.writestr("a", b""), lambda: closed.mkdir("d"),
             lambda: closed.write(path)):
    try:
        call()
    except ValueError as e:
        print("ValueError", e)


# On a pipe a ZIP64 member's trailer holds 8-byte sizes.
class Pipe:
    def __init__(self):
        self.parts = []

    def write(self, data):
        self.parts.append(bytes(data))
        return len(data)

    def flush(self):
        pass


p = Pipe()
with zipfile.ZipFile(p, "w") as z:
    with z.open("big", "w", force_zip64=True) as w:
        w.write(b"0123456789")
    z.writestr("small", b"s")
data = b"".join(p.parts)
trailer = data.find(b"PK\x07\x08")
print("trailer", len(data[trailer:data.find(b"PK\x03\x04", 1)]))
with zipfile.ZipFile(io.BytesIO(data)) as z:
    print([(i.filename, i.flag_bits & 8, i.extract_version) for i in z.infolist()],
          z.read("big"), z.read("small"))
print("unzip -t pipe", unzip_test(data))
shutil.rmtree(tmp)
