# gzip-compressed archives both ways with the tar program: files and
# streams, detection by "r:*" and "r|*", and shutil's gztar format.
import io, os, random, shutil, subprocess, tarfile

base = "/tmp/dz_tar_gzip_%d" % os.getpid()
os.makedirs(base + "/src/d")
with open(base + "/src/d/f.txt", "wb") as f:
    f.write(b"gzip member\n" * 100)

subprocess.run(["tar", "czf", base + "/p.tgz", "-C", base + "/src", "d"], check=True)
for mode in ("r:gz", "r:*", "r|gz", "r|*"):
    with tarfile.open(base + "/p.tgz", mode) as t:
        for m in t:
            if m.isreg():
                print(mode, m.name, len(t.extractfile(m).read()))

for mode in ("w:gz", "w|gz"):
    with tarfile.open(base + "/o.tgz", mode, compresslevel=1) as t:
        t.add(base + "/src/d", arcname="d")
    r = subprocess.run(["tar", "xzOf", base + "/o.tgz", "d/f.txt"], capture_output=True)
    print(mode, r.returncode, len(r.stdout), r.stdout[:12])

name = shutil.make_archive(base + "/s", "gztar", root_dir=base + "/src")
r = subprocess.run(["tar", "tzf", name], capture_output=True, text=True)
print(os.path.basename(name), sorted(r.stdout.split()))
shutil.unpack_archive(name, base + "/u")
print(os.listdir(base + "/u/d"))

for mode in ("r:gz", "r:bz2", "r:xz"):
    try:
        tarfile.open(fileobj=io.BytesIO(b"plain bytes, not compressed" * 40), mode=mode)
    except tarfile.ReadError as e:
        print(mode, e)

# Stream writers pass their setting to the compressor: compresslevel for
# gz (0 stores the data as it is), preset for xz (0 has a 256 KiB window,
# too short to see a 1 MiB block repeated; the default sees it).
def stream_size(mode, data, **setting):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode=mode, **setting) as t:
        ti = tarfile.TarInfo("blob")
        ti.size = len(data)
        t.addfile(ti, io.BytesIO(data))
    return len(out.getvalue())
text = b"a" * 100000
block = random.Random(5).randbytes(2 ** 20) * 2
print(stream_size("w|gz", text, compresslevel=0) > 100000,
      stream_size("w|gz", text, compresslevel=9) < 1000)
print(stream_size("w|xz", block, preset=0) > 2 ** 21,
      stream_size("w|xz", block) < 2 ** 21 * 0.6)
shutil.rmtree(base)
