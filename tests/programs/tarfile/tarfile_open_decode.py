# Mode dispatch of tarfile.open, header decoding corner cases, get_info,
# and owner/attribute setting on extraction.
import io, os, shutil, stat, tarfile

def one_member(mode="w", **fields):
    buf = io.BytesIO()
    ti = tarfile.TarInfo(fields.pop("name", "f.txt"))
    for key, value in fields.items():
        setattr(ti, key, value)
    with tarfile.open(fileobj=buf, mode=mode) as t:
        t.addfile(ti, io.BytesIO(b"abc") if ti.size else None)
    return buf.getvalue()

plain = one_member(size=3)

# Each mode either opens or fails with its own error.
for mode in ("r", "r:*", "r:", "r|*", "r|", "q", "q:gz", "r:zip", "a:*", "x|gz",
             "w|zz", "r:gz", ""):
    try:
        with tarfile.open(fileobj=io.BytesIO(plain), mode=mode) as t:
            print(repr(mode), "->", t.getnames())
    except (ValueError, tarfile.TarError) as e:
        print(repr(mode), type(e).__name__, e)
try:
    tarfile.open()
except ValueError as e:
    print("ValueError", e)
# "r" tries only the compressions whose magic number starts the data,
# then plain tar, and names each attempt when all fail.
for data in (b"x" * 1024, b"\x1f\x8b\x08" + b"x" * 1021):
    try:
        tarfile.open(fileobj=io.BytesIO(data))
    except tarfile.ReadError as e:
        print(e)
for kind in ("gz", "bz2", "xz"):
    data = one_member("w:" + kind, size=3, name="in-" + kind)
    with tarfile.open(fileobj=io.BytesIO(data)) as t, \
            tarfile.open(fileobj=io.BytesIO(data), mode="r|*") as s:
        print(kind, t.getnames(), [m.name for m in s])
print(tarfile.open is not None, callable(tarfile.open))

# Header blocks.
def header(**fields):
    ti = tarfile.TarInfo(fields.pop("name", "n"))
    for key, value in fields.items():
        setattr(ti, key, value)
    return ti.tobuf(tarfile.USTAR_FORMAT)

def reseal(block, total):
    return block[:148] + b"%06o\0 " % total + block[156:]

old_dir = tarfile.TarInfo.frombuf(header(name="old/", type=tarfile.AREGTYPE),
                                  "utf-8", "strict")
print(old_dir.type == tarfile.DIRTYPE, old_dir.name, old_dir.isdir())
long_name = "p" * 120 + "/leaf"
got = tarfile.TarInfo.frombuf(header(name=long_name), "utf-8", "strict")
print(got.name == long_name, got.size, got.mode == 0o644)

high = header(name="caf\xe9", uname="\xe9")
rest = high[:148] + high[156:]
unsigned = 256 + sum(rest)
signed = 256 + sum(b - 256 if b > 127 else b for b in rest)
print(unsigned - signed)
for label, block in (("unsigned", reseal(high, unsigned)), ("signed", reseal(high, signed)),
                     ("neither", reseal(high, signed - 1)), ("zeros", bytes(512)),
                     ("short", high[:511]), ("empty", b"")):
    try:
        info = tarfile.TarInfo.frombuf(block, "latin-1", "strict")
        print(label, info.name, info.uname, info.chksum == (unsigned if label == "unsigned" else signed))
    except tarfile.HeaderError as e:
        print(label, "HeaderError", e)

# get_info normalises what is unset.
ti = tarfile.TarInfo("d")
ti.type, ti.mode, ti.uid, ti.uname, ti.mtime = tarfile.DIRTYPE, 0o107755, None, None, None
info = ti.get_info()
print(sorted(info), info["name"], oct(info["mode"]), info["uid"], repr(info["uname"]), info["mtime"])

# Extraction: owners by name or number, and set_attrs=False.
base = "/tmp/dz_tar_open_%d" % os.getpid()
def owned(name, uname, uid):
    ti = tarfile.TarInfo(name)
    ti.size, ti.uname, ti.uid, ti.gid, ti.gname = 1, uname, uid, 4321, ""
    ti.mode, ti.mtime = 0o640, 86400
    return ti
buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode="w", format=tarfile.GNU_FORMAT) as t:
    for ti in (owned("byname", "root", 4321), owned("bynumber", "no-such-user-here", 4321)):
        t.addfile(ti, io.BytesIO(b"z"))
root = os.geteuid() == 0
for numeric in (False, True):
    buf.seek(0)
    with tarfile.open(fileobj=buf) as t:
        t.extractall(base + "/%s" % numeric, numeric_owner=numeric, filter="tar")
    st1 = os.stat(base + "/%s/byname" % numeric)
    st2 = os.stat(base + "/%s/bynumber" % numeric)
    print(numeric, not root or (st1.st_uid, st2.st_uid, st2.st_gid),
          oct(stat.S_IMODE(st1.st_mode)), st1.st_mtime)
buf.seek(0)
with tarfile.open(fileobj=buf) as t:
    t.extract("byname", base + "/plain", set_attrs=False, filter="fully_trusted")
st = os.stat(base + "/plain/byname")
print(st.st_mtime != 86400, not root or st.st_uid == 0)
# A hard link whose target was not extracted becomes a copy of that member.
buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode="w") as t:
    src = tarfile.TarInfo("sub/src")
    src.size, src.mode, src.mtime = 7, 0o600, 500
    t.addfile(src, io.BytesIO(b"payload"))
    link = tarfile.TarInfo("sub/hl")
    link.type, link.linkname, link.mode = tarfile.LNKTYPE, "sub/src", 0o755
    t.addfile(link)
buf.seek(0)
with tarfile.open(fileobj=buf) as t:
    t.extractall(base + "/links", members=[t.getmember("sub/hl")], filter="tar")
st = os.stat(base + "/links/sub/hl")
print(os.listdir(base + "/links/sub"), open(base + "/links/sub/hl", "rb").read(),
      oct(stat.S_IMODE(st.st_mode)), st.st_mtime)
shutil.rmtree(base)
