# TarInfo and the member queries: list(), getmember, extractfile of links
# and directories, replace(), iteration while reading.
import io, os, sys, tarfile, time

os.environ["TZ"] = "UTC"
time.tzset()
b = io.BytesIO()
with tarfile.open(fileobj=b, mode="w") as t:
    ti = tarfile.TarInfo("dir")
    ti.type, ti.mode, ti.uname, ti.gname = tarfile.DIRTYPE, 0o755, "user", "group"
    t.addfile(ti)
    ti = tarfile.TarInfo("dir/f")
    ti.size, ti.mtime, ti.uid, ti.gid = 3, 86400 * 365, 7, 8
    t.addfile(ti, io.BytesIO(b"abc"))
    ti = tarfile.TarInfo("l")
    ti.type, ti.linkname, ti.mode = tarfile.SYMTYPE, "dir/f", 0o777
    t.addfile(ti)
    ti = tarfile.TarInfo("h")
    ti.type, ti.linkname = tarfile.LNKTYPE, "dir/f"
    t.addfile(ti)
    ti = tarfile.TarInfo("dev")
    ti.type, ti.devmajor, ti.devminor = tarfile.CHRTYPE, 1, 3
    t.addfile(ti)
    big = tarfile.TarInfo("big")
    big.size = 10
    try:
        t.addfile(big)
    except ValueError as e:
        print(e)
b.seek(0)
with tarfile.open(fileobj=b) as t:
    t.list()
    t.list(verbose=False)
    m = t.getmember("dir/f")
    print(m.path, m.size, m.mtime, m.uid, m.gid, m.isfile(), m.isdir(), m.isdev())
    r = m.replace(name="renamed", uid=0)
    print(r.name, r.uid, m.name, m.uid, r.pax_headers is m.pax_headers)
    print(t.extractfile("l").read(), t.extractfile("h").read(), t.extractfile("dir"), t.extractfile("dev"))
    f = t.extractfile("dir/f")
    print(f.read(1), f.tell(), f.seek(0, io.SEEK_END), f.read(), f.seek(-2, io.SEEK_END), f.read())
    print(t.getmember("dir/").name, [m.type for m in t])
    try:
        t.getmember("missing")
    except KeyError as e:
        print("KeyError", e)
    print(t.getmember("dev").isdev(), t.getmember("dev").devminor)
try:
    t.getmembers()
except OSError as e:
    print(e)

# list() escapes what the output encoding cannot show instead of failing.
b = io.BytesIO()
with tarfile.open(fileobj=b, mode="w", format=tarfile.PAX_FORMAT) as t:
    t.addfile(tarfile.TarInfo("caf\xe9-\u2603"))
b.seek(0)
out = io.TextIOWrapper(io.BytesIO(), encoding="ascii")
with tarfile.open(fileobj=b) as t:
    real, sys.stdout = sys.stdout, out
    try:
        t.list(verbose=False)
    finally:
        sys.stdout = real
out.flush()
print(repr(out.buffer.getvalue()))
