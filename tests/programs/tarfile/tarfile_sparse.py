# Sparse members written by the tar program (old GNU and pax 1.0 maps):
# reading them gives the holes back as zeros, and extraction rebuilds the
# whole file.
import os, shutil, subprocess, tarfile

base = "/tmp/dz_tar_sparse_%d" % os.getpid()
os.makedirs(base + "/src")
with open(base + "/src/holes", "wb") as f:
    f.write(b"head")
    f.seek(300000)
    f.write(b"middle")
    f.seek(700000)
    f.write(b"tail")
expected = open(base + "/src/holes", "rb").read()

for fmt in ("gnu", "pax"):
    path = "%s/%s.tar" % (base, fmt)
    subprocess.run(["tar", "cSf", path, "--format=" + fmt, "-C", base + "/src", "holes"],
                   check=True)
    with tarfile.open(path) as t:
        m = t.getmember("holes")
        print(fmt, m.name, m.size, m.issparse(), m.isreg())
        f = t.extractfile(m)
        print(f.read(4), f.seek(300000), f.read(6), f.seek(-4, 2), f.read())
        f.seek(0)
        print(f.read() == expected)
        t.extractall(base + "/out-" + fmt)
    print(open(base + "/out-" + fmt + "/holes", "rb").read() == expected)
shutil.rmtree(base)
