# zipfile: archives written here and read by unzip, archives of the zip
# program read here, every mode, member streams, ZIP64 and the errors.
import io
import os
import shutil
import subprocess
import tempfile
import warnings
import zipfile
import zlib

tmp = tempfile.mkdtemp(prefix="dz-zipfile-%d-" % os.getpid())
body = b"".join(b"row %d\n" % i for i in range(3000))


def run(*cmd, cwd=None):
    p = subprocess.run(cmd, capture_output=True, cwd=cwd)
    return p.returncode, p.stdout


def show(f):
    try:
        r = f()
    except Exception as e:
        print(" ", type(e).__name__, e.args[0] if e.args else "")
    else:
        print("  ok", r)


# Writing: fixed ZipInfos in both methods, a text member, a directory.
path = os.path.join(tmp, "ours.zip")
with zipfile.ZipFile(path, "w") as z:
    print(repr(z) == "<zipfile.ZipFile filename=%r mode='w'>" % path)
    z.writestr(zipfile.ZipInfo("stored.txt", (2024, 5, 17, 13, 45, 30)), body)
    zi = zipfile.ZipInfo("deflated.txt", (2024, 5, 17, 13, 45, 31))
    zi.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(zi, body)
    z.writestr(zipfile.ZipInfo("sub/ünïcode.txt", (2000, 1, 1, 0, 0, 0)), "text",
               compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    z.mkdir("emptydir")
    with z.open("streamed.bin", "w") as w:
        print(w.write(b"abc"), w.write(memoryview(b"def")), w.name, w.mode)
    z.comment = b"archive comment"
print(repr(z))
print("is_zipfile", zipfile.is_zipfile(path), zipfile.is_zipfile(io.BytesIO(b"PK not a zip")),
      zipfile.is_zipfile(os.path.join(tmp, "missing")))
print("unzip -t", run("unzip", "-tq", path)[0])
print("unzip -p", run("unzip", "-p", path, "deflated.txt")[1] == body, run("unzip", "-p", path, "streamed.bin")[1])

with zipfile.ZipFile(path) as z:
    print(z.namelist())
    for info in z.infolist():
        print(" ", info.filename, info.date_time, info.compress_type, info.file_size, info.flag_bits, info.is_dir())
    print(z.comment, z.data_offset)
    print(z.read("stored.txt") == body, z.read("deflated.txt") == body, z.read("sub/ünïcode.txt"))
    info = z.getinfo("stored.txt")
    print(info.compress_size == info.file_size == len(body), info.CRC == zlib.crc32(body),
          z.getinfo("deflated.txt").compress_size < len(body))
    print(repr(info))
    print(repr(z.getinfo("emptydir/")))
    print(repr(z.getinfo("deflated.txt")).startswith("<ZipInfo filename='deflated.txt' compress_type=deflate filemode='?rw-------' file_size=25890 compress_size="))
    z.printdir()
    print("testzip", z.testzip())
    # Member streams.
    with z.open("deflated.txt") as f:
        print(f.read(4), f.readline(), f.readable(), f.seekable())
        print(f.seek(100), f.read(3), f.tell())
        print(f.seek(-6, 2), f.read(), f.read(5))
        print(f.seek(0), len(f.readlines()), f.seek(5), f.read1(3), f.peek(2)[:2])
    print(f.closed)
    with z.open(z.getinfo("stored.txt")) as a, z.open("deflated.txt") as b:
        print("two at once", a.read(10) == b.read(10) == body[:10], a.read() == b.read() == body[10:])
    show(lambda: z.open("stored.txt", "a"))
    show(lambda: z.getinfo("nope"))
    show(lambda: z.writestr("new", b"x"))
show(lambda: z.read("stored.txt"))

# Appending keeps what was there; unzip still accepts the archive.
with zipfile.ZipFile(path, "a", zipfile.ZIP_DEFLATED) as z:
    z.writestr("appended.txt", b"more " * 100)
with zipfile.ZipFile(path) as z:
    print(z.namelist()[-2:], z.comment, z.read("appended.txt") == b"more " * 100,
          z.getinfo("appended.txt").compress_type)
print("unzip -t after append", run("unzip", "-tq", path)[0])
try:
    zipfile.ZipFile(path, "x")
except FileExistsError:
    print("x mode: FileExistsError")
xpath = os.path.join(tmp, "new.zip")
with zipfile.ZipFile(xpath, "x") as z:
    z.writestr("n", b"new")
print(zipfile.ZipFile(xpath).read("n"))
# Appending to a file that is not an archive adds one after its data.
stub = os.path.join(tmp, "stub.bin")
with open(stub, "wb") as f:
    f.write(b"#!prefix data\n" * 10)
with zipfile.ZipFile(stub, "a") as z:
    z.writestr("inner.txt", b"inside")
with zipfile.ZipFile(stub) as z:
    print("prefixed", z.read("inner.txt"))
print("unzip -t of prefixed", run("unzip", "-tq", stub)[0])

# Archives written by the zip program.
src = os.path.join(tmp, "src")
os.makedirs(os.path.join(src, "sub"))
with open(os.path.join(src, "a.txt"), "wb") as f:
    f.write(body)
with open(os.path.join(src, "sub", "b.txt"), "wb") as f:
    f.write(b"bee")
for name, opts in (("deflated", ["-9"]), ("stored", ["-0"]), ("zip64", ["-fz"])):
    zpath = os.path.join(tmp, name + ".zip")
    run("zip", "-rq", *opts, zpath, "a.txt", "sub", cwd=src)
    with zipfile.ZipFile(zpath) as z:
        info = z.getinfo("a.txt")
        print(name, sorted(z.namelist()), z.read("a.txt") == body, z.read("sub/b.txt"),
              info.compress_type, info.extract_version >= 45, z.testzip())
rc, piped = run("zip", "-q", "-", "a.txt", cwd=src)
with zipfile.ZipFile(io.BytesIO(piped)) as z:
    info = z.getinfo("a.txt")
    print("streamed by zip", info.flag_bits & 8, z.read("a.txt") == body)
    with z.open("a.txt") as f:
        f.seek(20000)
        print(f.read(9), f.seek(10), f.read(5))
epath = os.path.join(tmp, "enc.zip")
run("zip", "-q", "-P", "secret", epath, "a.txt", "sub/b.txt", cwd=src)
with zipfile.ZipFile(epath) as z:
    print("encrypted", z.getinfo("a.txt").flag_bits & 1, z.read("a.txt", pwd=b"secret") == body)
    show(lambda: z.read("a.txt"))
    try:
        z.read("sub/b.txt", pwd=b"wrong")
        print("  wrong password accepted")
    except (RuntimeError, zlib.error, zipfile.BadZipFile):
        print("  wrong password refused")
    z.setpassword(b"secret")
    print(z.read("sub/b.txt"))
    show(lambda: z.setpassword("text"))

# Extraction stays inside the target directory.
evil = os.path.join(tmp, "evil.zip")
with zipfile.ZipFile(evil, "w") as z:
    z.writestr("../../escape.txt", b"caught")
    z.writestr("/abs/path.txt", b"abs")
    z.writestr("x/./y//z.txt", b"dots")
    z.writestr("dir/", b"")
out = os.path.join(tmp, "out")
with zipfile.ZipFile(evil) as z:
    print([os.path.relpath(z.extract(n, out), out) for n in z.namelist()])
with zipfile.ZipFile(os.path.join(tmp, "deflated.zip")) as z:
    z.extractall(os.path.join(tmp, "all"))
with open(os.path.join(tmp, "all", "sub", "b.txt"), "rb") as f:
    print("extractall", f.read())

# ZIP64 member headers, unseekable output, and the limits.
b = io.BytesIO()
with zipfile.ZipFile(b, "w") as z:
    with z.open("big", "w", force_zip64=True) as w:
        w.write(body)
    z.writestr("small", b"s")
raw = b.getvalue()
print("zip64 header", raw[4], raw.count(b"\x01\x00\x10\x00"))
with zipfile.ZipFile(b) as z:
    print(z.read("big") == body, z.getinfo("big").extract_version, z.getinfo("small").extract_version)
z64 = os.path.join(tmp, "z64.zip")
with open(z64, "wb") as f:
    f.write(raw)
print("unzip -t zip64", run("unzip", "-tq", z64)[0])


class Pipe:
    def __init__(self):
        self.parts = []

    def write(self, data):
        self.parts.append(bytes(data))
        return len(data)

    def flush(self):
        pass


p = Pipe()
with zipfile.ZipFile(p, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("piped.txt", body)
    with z.open("second", "w") as w:
        w.write(b"2nd")
piped = b"".join(p.parts)
with zipfile.ZipFile(io.BytesIO(piped)) as z:
    print("unseekable", [i.flag_bits & 8 for i in z.infolist()], z.read("piped.txt") == body, z.read("second"))
ppath = os.path.join(tmp, "piped.zip")
with open(ppath, "wb") as f:
    f.write(piped)
print("unzip -t unseekable", run("unzip", "-tq", ppath)[0])

with zipfile.ZipFile(io.BytesIO(), "w", allowZip64=False) as z:
    show(lambda: z.open("x", "w", force_zip64=True))
    z.writestr("one", b"1")
    z.filelist.extend([z.filelist[0]] * 65534)
    show(lambda: z.writestr("two", b"2"))
    del z.filelist[1:]
b = io.BytesIO()
with zipfile.ZipFile(b, "w") as z:
    z.writestr("one", b"1")
    z.filelist.extend([z.filelist[0]] * 65535)
raw = b.getvalue()
print("many members", raw.count(b"PK\x06\x06"), raw.count(b"PK\x06\x07"), raw[-22:][8:12].hex())
with zipfile.ZipFile(b) as z:
    print(len(z.infolist()), z.infolist()[-1].filename)

# Errors and warnings.
show(lambda: zipfile.ZipFile(io.BytesIO(b"not a zip at all"), "r"))
show(lambda: zipfile.ZipFile(io.BytesIO(), "q"))
show(lambda: zipfile.ZipFile(io.BytesIO(), "w", compression=99))
show(lambda: zipfile.ZipFile(io.BytesIO(), "w", compression=zipfile.ZIP_ZSTANDARD))
show(lambda: zipfile.ZipInfo("old", (1979, 12, 31, 0, 0, 0)))
show(lambda: zipfile.ZipFile(io.BytesIO(), "w", metadata_encoding="cp437"))
with zipfile.ZipFile(io.BytesIO(), "w") as z:
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        z.writestr("dup", b"1")
        z.writestr("dup", b"2")
    print([(w.category.__name__, str(w.message)) for w in caught])
    w1 = z.open("w1", "w")
    show(lambda: z.open("w2", "w"))
    show(lambda: z.close())
    w1.close()
    show(lambda: z.open("x", "r", pwd=b"p"))
    show(lambda: z.mkdir(3))
bad = bytearray(open(path, "rb").read())
at = bad.find(b"row 1000")
bad[at] ^= 1
with zipfile.ZipFile(io.BytesIO(bytes(bad))) as z:
    print("testzip", z.testzip())
    show(lambda: z.read("stored.txt"))
    print(z.read("deflated.txt") == body)

# ZipInfo.from_file and write().
fpath = os.path.join(src, "a.txt")
os.utime(fpath, (1700000000, 1700000000))
zi = zipfile.ZipInfo.from_file(fpath, "renamed/a.txt")
print(zi.filename, zi.file_size, zi.external_attr >> 16 == os.stat(fpath).st_mode)
di = zipfile.ZipInfo.from_file(os.path.join(src, "sub"))
print(di.filename.endswith("sub/"), di.is_dir(), di.external_attr & 0x10)
os.utime(fpath, (0, 0))
show(lambda: zipfile.ZipInfo.from_file(fpath))
print(zipfile.ZipInfo.from_file(fpath, "x", strict_timestamps=False).date_time)
b = io.BytesIO()
with zipfile.ZipFile(b, "w", zipfile.ZIP_DEFLATED, strict_timestamps=False) as z:
    z.write(fpath, "a.txt")
    z.write(os.path.join(src, "sub"), "sub")
    z.write(fpath, "stored-a.txt", compress_type=zipfile.ZIP_STORED)
with zipfile.ZipFile(b) as z:
    print([(i.filename, i.compress_type) for i in z.infolist()], z.read("a.txt") == body)
shutil.rmtree(tmp)
