# bzip2 and LZMA members: written here, read back, bzip2 cross-checked with
# zip and unzip.  (Runs once the bz2 and lzma modules exist.)
import io
import os
import shutil
import subprocess
import tempfile
import zipfile

tmp = tempfile.mkdtemp(prefix="dz-zipbz-%d-" % os.getpid())
body = b"".join(b"record %d\n" % i for i in range(5000))

b = io.BytesIO()
with zipfile.ZipFile(b, "w") as z:
    z.writestr("b.txt", body, compress_type=zipfile.ZIP_BZIP2)
    z.writestr("b1.txt", body, compress_type=zipfile.ZIP_BZIP2, compresslevel=1)
    z.writestr("l.txt", body, compress_type=zipfile.ZIP_LZMA)
    with z.open(zipfile.ZipInfo("streamed-l.txt"), "w") as w:
        pass
with zipfile.ZipFile(b) as z:
    for info in z.infolist():
        print(info.filename, info.compress_type, info.extract_version, info.flag_bits & 2,
              z.read(info) == (body if info.file_size else b""), info.compress_size < max(info.file_size, 1))
    print(z.testzip())
    with z.open("l.txt") as f:
        print(f.seek(50000), f.read(12), f.seek(7), f.read(3))

bz = os.path.join(tmp, "ours-bz2.zip")
with zipfile.ZipFile(bz, "w", zipfile.ZIP_BZIP2) as z:
    z.writestr("x.txt", body)
print("unzip -t", subprocess.run(["unzip", "-tq", bz], capture_output=True).returncode)
print("unzip -p", subprocess.run(["unzip", "-p", bz, "x.txt"], capture_output=True).stdout == body)

with open(os.path.join(tmp, "in.txt"), "wb") as f:
    f.write(body)
theirs = os.path.join(tmp, "theirs.zip")
subprocess.run(["zip", "-q", "-Z", "bzip2", theirs, "in.txt"], cwd=tmp, check=True)
with zipfile.ZipFile(theirs) as z:
    print("zip -Z bzip2", z.getinfo("in.txt").compress_type, z.read("in.txt") == body)
shutil.rmtree(tmp)
