# A link that cannot be made is replaced by a copy of the member it
# points to: a hard link whose source is not on disk, or any link the
# system refuses.  When that member is missing from the archive, or the
# filter refuses it, the outcome follows errorlevel.
import errno, io, os, shutil, stat, sys, tarfile

base = "/tmp/dz_tar_linkfb_%d" % os.getpid()
os.makedirs(base)
REG, SYM, LNK, CHR = tarfile.REGTYPE, tarfile.SYMTYPE, tarfile.LNKTYPE, tarfile.CHRTYPE

def archive(*entries):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w") as w:
        for name, kind, payload in entries:
            ti = tarfile.TarInfo(name)
            ti.type, ti.mtime = kind, 5
            if kind == REG:
                ti.size, ti.mtime = len(payload), 1000000000
                w.addfile(ti, io.BytesIO(payload))
            else:
                ti.linkname = payload
                w.addfile(ti)
    return tarfile.open(fileobj=io.BytesIO(buf.getvalue()))

def attempt(t, dest, names, level, debug=0):
    t.errorlevel, t.debug = level, debug
    err, sys.stderr = sys.stderr, io.StringIO()
    try:
        t.extractall(dest, members=[t.getmember(n) for n in names])
        outcome = "done"
    except Exception as e:
        outcome = type(e).__name__
    finally:
        said, sys.stderr = sys.stderr.getvalue(), err
    print(level, outcome, repr(said))

# A system without hard links that refuses symbolic ones: every link
# becomes a copy of its target, with that member's own time.
def refuse(*args):
    raise OSError(errno.EPERM, "Operation not permitted")
real_symlink, real_link = os.symlink, os.link
os.symlink = refuse
del os.link
try:
    t = archive(("t", REG, b"T"), ("d/up", SYM, "../t"), ("h", LNK, "t"),
                ("n", SYM, "nowhere"))
    t.extractall(base + "/copies", members=t.getmembers()[:3])
    for name in ("d/up", "h"):
        st = os.lstat(base + "/copies/" + name)
        print(name, stat.S_ISREG(st.st_mode), st.st_nlink, st.st_mtime,
              open(base + "/copies/" + name, "rb").read())
    # The target of a refused link is not in the archive: a non-fatal
    # error.
    for level in (1, 2):
        attempt(t, base + "/unresolved%d" % level, ["n"], level, debug=1)
finally:
    os.symlink, os.link = real_symlink, real_link

# A hard link whose source is neither on disk nor in the archive is a
# non-fatal error too.
t = archive(("h", LNK, "absent"))
for level in (0, 1, 2):
    attempt(t, base + "/absent%d" % level, ["h"], level)

# The filter refuses the copy: LinkFallbackError, a fatal error that
# errorlevel 0 leaves in the debug output.
t = archive(("dev", CHR, ""), ("hl", LNK, "dev"))
for level in (0, 1):
    attempt(t, base + "/refused%d" % level, ["hl"], level)
    print(os.listdir(base + "/refused%d" % level))
shutil.rmtree(base)
