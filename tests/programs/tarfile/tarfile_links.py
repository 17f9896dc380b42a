# Finding members by name and following links: the last copy wins, a
# renamed member is found by its new name, a hard link only sees members
# stored before it, and a link whose source is not on disk is extracted
# as a copy.  Then how errorlevel and debug report failed members.
import io, os, shutil, sys, tarfile

base = "/tmp/dz_tar_links_%d" % os.getpid()
os.makedirs(base)

def build(*specs):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w") as w:
        for name, kind, extra in specs:
            ti = tarfile.TarInfo(name)
            ti.type = kind
            ti.mtime = 1000000000
            if kind == tarfile.REGTYPE:
                ti.size = len(extra)
                w.addfile(ti, io.BytesIO(extra))
            else:
                ti.linkname = extra
                w.addfile(ti)
    return tarfile.open(fileobj=io.BytesIO(buf.getvalue()))

REG, SYM, LNK = tarfile.REGTYPE, tarfile.SYMTYPE, tarfile.LNKTYPE
t = build(("early", LNK, "f"), ("f", REG, b"one"), ("d/f", REG, b"sub"),
          ("f", REG, b"two"), ("late", LNK, "./f"), ("d/s", SYM, "f"),
          ("d/up", SYM, "../f"), ("gone", LNK, "nowhere"))
print(t.extractfile("f").read(), t.extractfile("late").read(),
      t.extractfile("d/s").read(), t.extractfile("d/up").read())
for name in ("early", "gone"):
    try:
        t.extractfile(name)
    except KeyError as e:
        print(name, e.args[0])
first = t.getmembers()[1]
first.name = "renamed"
print(t.getmember("renamed") is first, t.getmember("f").offset > first.offset)
try:
    t.getmember("nothing/")
except KeyError as e:
    print(e.args[0])

# A hard link extracted on its own: its source is not on disk, so the
# member it names is copied in its place.
dest = base + "/copy"
t.extract("late", dest)
st = os.lstat(dest + "/late")
print(open(dest + "/late", "rb").read(), st.st_nlink, st.st_mtime)
# A link whose target is in neither place can be neither made nor copied:
# a non-fatal ExtractError, raised only at errorlevel 2.
for level in (1, 2):
    t.errorlevel = level
    try:
        t.extract("gone", dest)
        print(level, "done", os.path.lexists(dest + "/gone"))
    except tarfile.ExtractError as e:
        print(level, type(e).__name__, e)
t.errorlevel = 1
t.extractall(base + "/all", members=[m for m in t if m.name not in ("gone", "early")])
print(sorted(os.listdir(base + "/all")), os.readlink(base + "/all/d/up"),
      os.path.samefile(base + "/all/f", base + "/all/late"))
t.close()

# A hard link names the copy stored before it, also when extract()
# works on a filtered copy of the link.
t = build(("x", REG, b"old"), ("h", LNK, "x"), ("x", REG, b"new"))
t.extract("h", base + "/before", filter="data")
print(t.extractfile("h").read(), open(base + "/before/h", "rb").read())
t.close()

# A link to a link is followed on to the data; links that go round in a
# loop have no data to give.
t = build(("f", REG, b"data"), ("s1", SYM, "f"), ("s2", SYM, "s1"),
          ("h", LNK, "s2"), ("x", SYM, "y"), ("y", SYM, "x"))
print(t.extractfile("s2").read(), t.extractfile("h").read())
try:
    t.extractfile("x")
except KeyError as e:
    print(e.args[0])
t.close()

# errorlevel 0 and 1 report instead of raising; debug chooses what shows:
# level 1 only the problems, level 2 each member as well.
def picky(member, path):
    if member.name == "soft":
        raise tarfile.ExtractError("not this one")
    if member.name == "skip":
        return None
    return tarfile.data_filter(member, path)

t = build(("soft", REG, b"s"), ("skip", REG, b"k"), ("ok", REG, b"o"),
          ("blocker", REG, b"x"), ("blocker/inside", REG, b"y"),
          ("../bad", REG, b"b"))
for level, debug in ((0, 2), (1, 1), (2, 2)):
    t.errorlevel, t.debug = level, debug
    err, sys.stderr = sys.stderr, io.StringIO()
    try:
        t.extractall(base + "/lvl%d" % level, filter=picky)
        outcome = "done"
    except (tarfile.TarError, OSError) as e:
        outcome = type(e).__name__
    finally:
        said, sys.stderr = sys.stderr.getvalue(), err
    where = base + "/lvl%d" % level
    print(level, outcome, sorted(os.listdir(where)) if os.path.isdir(where) else None)
    print(said.replace(base, "BASE"), end="")
# An OSError without an errno text still gets its line.
def broken(member, path):
    raise OSError("nope")
t = build(("x", REG, b"x"))
t.errorlevel, t.debug = 0, 1
err, sys.stderr = sys.stderr, io.StringIO()
try:
    t.extractall(base + "/oserr", filter=broken)
finally:
    said, sys.stderr = sys.stderr.getvalue(), err
print(repr(said))
shutil.rmtree(base)
