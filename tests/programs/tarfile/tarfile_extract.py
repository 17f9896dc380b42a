# Extraction through the filters: data (the default), tar, fully_trusted,
# a callable, and errorlevel 0.
import io, os, shutil, stat, tarfile

base = "/tmp/dz_tar_extract_%d" % os.getpid()
os.makedirs(base)

def member(name, type=tarfile.REGTYPE, data=b"", mode=0o644, linkname="", uid=1234):
    ti = tarfile.TarInfo(name)
    ti.type = type
    ti.mode = mode
    ti.linkname = linkname
    ti.uid = uid
    ti.uname = "nobody-here"
    ti.size = len(data)
    ti.mtime = 1000000000
    return ti, io.BytesIO(data) if data else None

def archive(*members):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w") as t:
        for ti, f in members:
            t.addfile(ti, f)
    buf.seek(0)
    return tarfile.open(fileobj=buf)

def mode_of(path):
    return oct(stat.S_IMODE(os.lstat(path).st_mode))

# The data filter changes modes, strips leading slashes and keeps links in.
dest = base + "/ok"
with archive(member("dir", tarfile.DIRTYPE, mode=0o777),
             member("dir/exec", data=b"#!\n", mode=0o4777),
             member("dir/plain", data=b"x", mode=0o666),
             member("dir/none", data=b"y", mode=0o000),
             member("/abs.txt", data=b"abs"),
             member("dir/rel", tarfile.SYMTYPE, linkname="plain"),
             member("dir/hard", tarfile.LNKTYPE, linkname="dir/plain")) as t:
    t.extractall(dest)
print(sorted(os.listdir(dest)), sorted(os.listdir(dest + "/dir")))
for name in ("exec", "plain", "none", "hard"):
    print(name, mode_of(dest + "/dir/" + name))
print(open(dest + "/abs.txt", "rb").read(), os.readlink(dest + "/dir/rel"),
      open(dest + "/dir/hard", "rb").read())
print(os.stat(dest + "/dir/plain").st_mtime, os.stat(dest + "/dir/plain").st_uid == os.getuid())

# Each refused member raises its FilterError subclass.
refused = [
    member("../evil", data=b"e"),
    member("dir/../../evil", data=b"e"),
    member("abslink", tarfile.SYMTYPE, linkname="/etc/passwd"),
    member("dir/outlink", tarfile.SYMTYPE, linkname="../../outside"),
    member("hardout", tarfile.LNKTYPE, linkname="../outside"),
    member("dev", tarfile.CHRTYPE),
    member("fifo", tarfile.FIFOTYPE),
]
for m in refused:
    with archive(m) as t:
        try:
            t.extractall(base + "/refused")
        except tarfile.FilterError as e:
            print(type(e).__name__, e.tarinfo.name, isinstance(e, tarfile.TarError))
print(os.path.exists(base + "/evil"), os.path.exists(base + "/refused/dev"))

# The tar filter keeps devices and modes except the dangerous bits.
with archive(member("f", data=b"1", mode=0o6777)) as t:
    print(tarfile.tar_filter(t.getmember("f"), base).mode == 0o755,
          tarfile.data_filter(t.getmember("f"), base).mode == 0o755,
          tarfile.fully_trusted_filter(t.getmember("f"), base).mode == 0o6777)
    print(tarfile.tar_filter(t.getmember("f"), base).uid,
          tarfile.data_filter(t.getmember("f"), base).uid)
with archive(member("fifo", tarfile.FIFOTYPE, mode=0o644)) as t:
    print(tarfile.tar_filter(t.getmember("fifo"), base).name)
    try:
        t.extractall(base + "/tar", filter="tar")
        print(stat.S_ISFIFO(os.lstat(base + "/tar/fifo").st_mode))
    except tarfile.ExtractError as e:
        print("ExtractError", e)
with archive(member("../up", data=b"u")) as t:
    try:
        t.extract("../up", base + "/tar", filter="tar")
    except tarfile.OutsideDestinationError as e:
        print("tar filter:", type(e).__name__)

# A callable filter; None leaves a member out.  errorlevel 0 skips refused
# members quietly.
def only_txt(m, path):
    return m if m.name.endswith(".txt") else None
with archive(member("a.txt", data=b"a"), member("b.bin", data=b"b")) as t:
    t.extractall(base + "/call", filter=only_txt)
print(sorted(os.listdir(base + "/call")))
with archive(member("../bad", data=b"b"), member("good", data=b"g")) as t:
    t.errorlevel = 0
    t.extractall(base + "/lenient")
print(sorted(os.listdir(base + "/lenient")))
with archive(member("x", data=b"x")) as t:
    try:
        t.extractall(base + "/bogus", filter="bogus")
    except ValueError as e:
        print(e)
    t.extraction_filter = staticmethod(tarfile.fully_trusted_filter)
    t.extract("x", base + "/trusted")
    print(os.stat(base + "/trusted/x").st_mtime)

shutil.rmtree(base)
