# The header formats both ways: archives written by the tar program in
# ustar, GNU and pax form read here, and archives written here in each
# format read by tar; header fields, long names, numbers out of the octal
# range, and the errors of broken headers.
import io, os, shutil, subprocess, tarfile

base = "/tmp/dz_tar_formats_%d" % os.getpid()
src = base + "/src"
long_dir = "d" * 60 + "/" + "e" * 60
os.makedirs(src + "/" + long_dir)
with open(src + "/small.txt", "wb") as f:
    f.write(b"small\n")
with open(src + "/" + long_dir + "/long-" + "n" * 40, "wb") as f:
    f.write(b"x" * 1000)
with open(src + "/caf\u00e9.txt", "wb") as f:
    f.write(b"accent\n")
os.symlink("small.txt", src + "/sym")
os.link(src + "/small.txt", src + "/hard")
os.utime(src + "/small.txt", (1234567890, 1234567890))

def summary(t):
    for m in sorted(t.getmembers(), key=lambda m: m.name):
        kind = "d" if m.isdir() else "l" if m.issym() else "h" if m.islnk() else "f"
        line = [kind, m.name[:20] + ("..." if len(m.name) > 20 else ""), len(m.name), m.size]
        if m.issym() or m.islnk():
            line.append("-> " + m.linkname)
        if m.isreg():
            line.append(t.extractfile(m).read()[:6])
        print(*line)

# Read what tar wrote (ustar cannot hold the long name: leave it out).
for fmt, extra in (("gnu", []), ("pax", []), ("ustar", ["--exclude=" + long_dir.split("/")[0]])):
    path = "%s/%s.tar" % (base, fmt)
    subprocess.run(["tar", "cf", path, "--format=" + fmt, "-C", src] + extra +
                   ["small.txt", "sym", "hard", "caf\u00e9.txt", long_dir.split("/")[0]],
                   check=True, capture_output=True)
    with tarfile.open(path) as t:
        print(fmt, len(t.getmembers()), t.getmember("small.txt").mtime)
        if fmt == "gnu":
            summary(t)
for flag, mode in (("-j", "r:bz2"), ("-J", "r:xz"), ("-J", "r:*"), ("-j", "r|*")):
    path = base + "/c.tar"
    subprocess.run(["tar", "cf", path, flag, "-C", src, "small.txt"], check=True)
    with tarfile.open(path, mode) as t:
        print(mode, [(m.name, t.extractfile(m).read()) for m in t])

# Write each format here and let tar list and extract it.
for fmt in (tarfile.USTAR_FORMAT, tarfile.GNU_FORMAT, tarfile.PAX_FORMAT):
    path = "%s/w%d.tar" % (base, fmt)
    with tarfile.open(path, "w", format=fmt) as t:
        t.add(src + "/small.txt", arcname="small.txt")
        t.add(src + "/sym", arcname="sym")
        t.add(src + "/caf\u00e9.txt", arcname="caf\u00e9.txt")
        if fmt != tarfile.USTAR_FORMAT:
            t.add(src + "/" + long_dir, arcname=long_dir)
    print(fmt, os.path.getsize(path) % tarfile.RECORDSIZE)
    r = subprocess.run(["tar", "tf", path], capture_output=True, encoding="utf-8")
    print(r.returncode, sorted(len(n) for n in r.stdout.split("\n") if n))
    out = base + "/x%d" % fmt
    os.mkdir(out)
    subprocess.run(["tar", "xf", path, "-C", out], check=True)
    print(open(out + "/caf\u00e9.txt", "rb").read(), os.readlink(out + "/sym"),
          os.path.getmtime(out + "/small.txt"))

# A ustar name longer than 100 bytes goes into the prefix field; what does
# not fit is refused.
def header(name, fmt, **fields):
    ti = tarfile.TarInfo(name)
    for k, v in fields.items():
        setattr(ti, k, v)
    try:
        return ti.tobuf(fmt)
    except ValueError as e:
        return e
buf = header("p" * 120 + "/name", tarfile.USTAR_FORMAT)
print(len(buf), buf[:5], buf[345:350], buf[257:265], buf[154:156], len(tarfile.TarInfo.frombuf(buf, "utf-8", "strict").name))
for name, fields in (("q" * 200, {}), ("a/" + "q" * 101, {}),
                     ("n", {"linkname": "l" * 101, "type": tarfile.SYMTYPE}),
                     ("n", {"uid": 8 ** 7}), ("n", {"size": 8 ** 11})):
    print(header(name, tarfile.USTAR_FORMAT, **fields))
buf = header("n", tarfile.GNU_FORMAT, uid=8 ** 7, size=-1 + 8 ** 11)
print(buf[108:116], buf[124:136])
buf = header("n", tarfile.PAX_FORMAT, uid=8 ** 7, mtime=1.5, uname="\u00fc")
print(buf[:14], buf[156:157], buf[512:560])
print(len(header("n" * 99 + "/", tarfile.PAX_FORMAT, type=tarfile.DIRTYPE)))

# Records a member brings in pax_headers come first and win over its
# fields; a numeric field they cover is 0 in the ustar header.
ti = tarfile.TarInfo("\u00e9t\u00e9")
ti.uid, ti.mtime = 5, 2.5
ti.pax_headers = {"uid": "7", "path": "given"}
buf = ti.tobuf(tarfile.PAX_FORMAT)
m = tarfile.open(fileobj=io.BytesIO(buf + bytes(1024))).next()
print(list(m.pax_headers), m.name, m.uid, m.mtime, buf[1024 + 108:1024 + 116])

# Device numbers are written only for character and block devices.
for kind in (tarfile.REGTYPE, tarfile.CHRTYPE):
    ti = tarfile.TarInfo("dev")
    ti.type, ti.devmajor, ti.devminor = kind, 3, 4
    buf = ti.tobuf(tarfile.USTAR_FORMAT)
    print(buf[329:345], tarfile.TarInfo.frombuf(buf, "utf-8", "strict").devmajor)

# Round trips of the numeric edge values through each format.
for fmt in (tarfile.GNU_FORMAT, tarfile.PAX_FORMAT):
    bio = io.BytesIO()
    with tarfile.open(fileobj=bio, mode="w", format=fmt) as t:
        ti = tarfile.TarInfo("big")
        ti.uid, ti.gid, ti.mtime = 8 ** 8, 2 ** 21, -100
        t.addfile(ti)
    bio.seek(0)
    with tarfile.open(fileobj=bio) as t:
        m = t.getmember("big")
        print(fmt, m.uid, m.gid, m.mtime)

# Broken archives.
good = open(base + "/w2.tar", "rb").read()
cases = [("empty", b""), ("short", good[:100]), ("bad checksum", good[:148] + b"0000000\0" + good[156:]),
         ("text", b"just some text " * 100)]
for name, data in cases:
    try:
        tarfile.open(fileobj=io.BytesIO(data), mode="r:")
        print(name, "opened")
    except tarfile.ReadError as e:
        print(name, "ReadError", e)
try:
    tarfile.open(fileobj=io.BytesIO(b"nothing" * 100))
except tarfile.ReadError as e:
    print(e)
print(tarfile.is_tarfile(base + "/w2.tar"), tarfile.is_tarfile(io.BytesIO(b"x" * 1024)))
try:
    tarfile.open(base + "/w2.tar", "r:zip")
except tarfile.CompressionError as e:
    print(e)
for mode in ("q", "w|zz"):
    try:
        tarfile.open(base + "/other.tar", mode)
    except (ValueError, tarfile.CompressionError) as e:
        print(type(e).__name__, e)

# Appending, and a stream that cannot seek back.
with tarfile.open(base + "/w2.tar", "a") as t:
    ti = tarfile.TarInfo("appended")
    ti.size = 3
    t.addfile(ti, io.BytesIO(b"abc"))
r = subprocess.run(["tar", "xOf", base + "/w2.tar", "appended"], capture_output=True)
print(r.stdout)
with open(base + "/w2.tar", "rb") as f:
    with tarfile.open(fileobj=f, mode="r|") as t:
        first = t.next()
        t.next()
        try:
            t.extractfile(first).read()
        except tarfile.StreamError as e:
            print("StreamError", e)
shutil.rmtree(base)
