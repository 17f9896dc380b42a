# Adding files from disk (hard links, symlinks, dereference, filters, the
# archive itself under any name, debug output) and the details of
# extraction: directory attributes set last, the mode a directory starts
# with, link fallback refused by the filter, renaming filters, duplicates,
# links read through extractfile.
import io, os, shutil, stat, tarfile

base = "/tmp/dz_tar_addx_%d" % os.getpid()
src = base + "/src"
os.makedirs(src + "/sub")
with open(src + "/f", "wb") as f:
    f.write(b"file data")
os.link(src + "/f", src + "/sub/twin")
os.symlink("../f", src + "/sub/sym")

def show(t):
    for m in t.getmembers():
        print(" ", m.name, m.type, m.linkname or "-", m.size, m.uname)

# A second name of a stored file becomes a hard link; the archive being
# written inside the tree is skipped; the filter renames owners and drops
# members.
def owner(m):
    if m.name.endswith("sym"):
        return None
    m.uname = "someone"
    return m
archive = src + "/self.tar"
with tarfile.open(archive, "w") as t:
    t.add(src, arcname="top", filter=owner)
with tarfile.open(archive) as t:
    show(t)
os.remove(archive)

# dereference stores what a symlink points to; recursive=False stores the
# directory alone; gettarinfo takes its name from a file object.
with tarfile.open(fileobj=io.BytesIO(), mode="w", dereference=True) as t:
    t.add(src + "/sub/sym", arcname="deref")
    t.add(src, arcname="lonely", recursive=False)
    with open(src + "/f", "rb") as f:
        info = t.gettarinfo(fileobj=f)
        print(info.name == src.lstrip("/") + "/f", info.size, info.isreg())
    print([(m.name, m.type, m.size) for m in t.getmembers()])

# Directories get their mode and time after their contents are written.
def member(name, type=tarfile.REGTYPE, data=b"", **fields):
    ti = tarfile.TarInfo(name)
    ti.type, ti.size, ti.mtime = type, len(data), 700000000
    for k, v in fields.items():
        setattr(ti, k, v)
    return ti, io.BytesIO(data)

def archive_of(*members):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w") as t:
        for ti, f in members:
            t.addfile(ti, f)
    buf.seek(0)
    return tarfile.open(fileobj=buf)

with archive_of(member("ro", tarfile.DIRTYPE, mode=0o555),
                member("ro/inner", tarfile.DIRTYPE, mode=0o750),
                member("ro/inner/f", data=b"x")) as t:
    t.extractall(base + "/dirs", filter="tar")
for d in ("ro", "ro/inner"):
    st = os.stat(base + "/dirs/" + d)
    print(d, oct(stat.S_IMODE(st.st_mode)), st.st_mtime)
os.chmod(base + "/dirs/ro", 0o755)

# A hard link whose source is not on disk is replaced by a copy of that
# member, unless the filter refuses the copy.
with archive_of(member("dev", tarfile.CHRTYPE, devmajor=1, devminor=3),
                member("hl", tarfile.LNKTYPE, linkname="dev")) as t:
    try:
        t.extractall(base + "/fallback", members=[t.getmember("hl")])
    except tarfile.LinkFallbackError as e:
        print(type(e).__name__, e.tarinfo.name, e.path,
              type(e.__context__).__name__)

# A filter may rename; a later member of the same name wins.
def prefix(m, path):
    return m.replace(name="renamed-" + m.name)
with archive_of(member("dup", data=b"old"), member("dup", data=b"new"),
                member("sub/l", tarfile.SYMTYPE, linkname="../dup")) as t:
    print(t.getmember("dup").size, t.extractfile("dup").read(),
          t.extractfile("sub/l").read())
    t.extract("dup", base + "/ren", filter=prefix)
    print(os.listdir(base + "/ren"), open(base + "/ren/renamed-dup", "rb").read())
    t.list(verbose=False, members=t.getmembers()[1:])
    t.extraction_filter = "data"
    try:
        t.extractall(base + "/bad")
    except TypeError as e:
        print("TypeError", e)

# A stream cannot go back for a link's target.
raw = io.BytesIO()
with tarfile.open(fileobj=raw, mode="w") as t:
    for ti, f in (member("t", data=b"T"), member("s", tarfile.SYMTYPE, linkname="t")):
        t.addfile(ti, f)
raw.seek(0)
with tarfile.open(fileobj=raw, mode="r|") as t:
    for m in t:
        try:
            print(m.name, t.extractfile(m).read())
        except tarfile.StreamError as e:
            print(m.name, "StreamError", e)

# The archive is kept out of itself under any name (here a hard link made
# to it while it is written).  debug 1 tells of files that cannot be
# stored (a socket), 2 adds each member stored, 3 the files left out on
# purpose.
import socket, sys
walk = base + "/walk/in"
os.makedirs(walk)
for name in ("a", "b"):
    with open(walk + "/" + name, "wb") as f:
        f.write(name.encode())
sock = socket.socket(socket.AF_UNIX)
sock.bind(walk + "/sock")
for level in (1, 2, 3):
    path = base + "/walk/out%d.tar" % level
    err, sys.stderr = sys.stderr, io.StringIO()
    try:
        with tarfile.open(path, "w", debug=level) as t:
            os.link(path, walk + "/alias.tar")
            t.add(walk, arcname="in",
                  filter=lambda m: None if m.name == "in/a" else m)
    finally:
        said, sys.stderr = sys.stderr.getvalue(), err
        os.remove(walk + "/alias.tar")
    with tarfile.open(path) as t:
        print(level, t.getnames())
    print(said.replace(base, "BASE"), end="")
sock.close()

# A directory starts with its member's permission bits plus full access
# for the owner; set_attrs=False leaves it so.
os.umask(0o022)
with archive_of(member("open", tarfile.DIRTYPE, mode=0o755),
                member("shut", tarfile.DIRTYPE, mode=0o510)) as t:
    for name in ("open", "shut"):
        t.extract(name, base + "/made", set_attrs=False, filter="tar")
        print(name, oct(stat.S_IMODE(os.stat(base + "/made/" + name).st_mode)))
shutil.rmtree(base)
