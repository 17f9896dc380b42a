# extractall() gives directories their time and mode once all members
# are written: whatever the member order, a parent keeps its own time
# although files were added to it later.  A directory whose path leads
# elsewhere by then is left alone, and a time that cannot be set follows
# errorlevel.
import io, os, shutil, stat, tarfile

base = "/tmp/dz_tar_dirstamps_%d" % os.getpid()
os.makedirs(base)

def info(name, kind=tarfile.REGTYPE, mtime=1000, mode=0o644, data=b""):
    ti = tarfile.TarInfo(name)
    ti.type, ti.mtime, ti.mode, ti.size = kind, mtime, mode, len(data)
    return ti, io.BytesIO(data)

def archive(*entries):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.PAX_FORMAT) as w:
        for ti, data in entries:
            w.addfile(ti, data)
    return tarfile.open(fileobj=io.BytesIO(buf.getvalue()))

D = tarfile.DIRTYPE
# The child directory is listed before its parent, and files land in
# both after the directories themselves.
with archive(info("a/b", D, 300, 0o750), info("a", D, 400, 0o711),
             info("a/b/f", data=b"f"), info("a/g", data=b"g"),
             info("a/b/c", D, 500, 0o700)) as t:
    t.extractall(base + "/order", filter="tar")
for d in ("a", "a/b", "a/b/c"):
    st = os.stat(base + "/order/" + d)
    print(d, oct(stat.S_IMODE(st.st_mode)), st.st_mtime)

# The filter stands in for something else changing the disk while the
# archive is extracted: "d" becomes a link to another directory and "e"
# a plain file.  Neither the link's target nor the file is stamped.
dest = base + "/moved"
def meddle(member, path):
    if member.name == "last":
        os.rmdir(dest + "/d")
        os.symlink("other", dest + "/d")
        os.rmdir(dest + "/e")
        with open(dest + "/e", "w") as f:
            f.write("e")
        os.chmod(dest + "/e", 0o640)
        os.utime(dest + "/e", (77, 77))
    return tarfile.tar_filter(member, path)
with archive(info("other", D, 600, 0o755), info("d", D, 700, 0o700),
             info("e", D, 800, 0o700), info("last", data=b"x")) as t:
    t.extractall(dest, filter=meddle)
for name in ("other", "e"):
    st = os.lstat(dest + "/" + name)
    print(name, stat.S_ISDIR(st.st_mode), oct(stat.S_IMODE(st.st_mode)),
          st.st_mtime)
print(os.readlink(dest + "/d"))

# A time the system cannot take is a non-fatal error: skipped at
# errorlevel 1, raised at 2 (mode is then left as made).
far, _ = info("far", D, 2 ** 80, 0o755)
with archive(info("x", data=b"x")) as t:
    for level in (1, 2):
        t.errorlevel = level
        try:
            t.extractall(base + "/far%d" % level, members=[far],
                         filter="fully_trusted")
            print(level, "done")
        except tarfile.ExtractError as e:
            print(level, type(e).__name__, e)
        print(os.path.isdir(base + "/far%d/far" % level))
shutil.rmtree(base)
