# The life of a TarFile: the file modes "x" and "a", what a with-block does
# after an exception, the closed and wrong-mode errors, stream=True, and
# truncated data.
import io, os, shutil, tarfile

base = "/tmp/dz_tar_life_%d" % os.getpid()
os.makedirs(base)

def entry(name, data=b""):
    ti = tarfile.TarInfo(name)
    ti.size = len(data)
    return ti, io.BytesIO(data)

# "x" refuses an existing file; "a" creates a missing one, and appends to
# an empty one as to an empty archive.
path = base + "/a.tar"
for mode in ("x", "x", "a"):
    try:
        with tarfile.open(path, mode) as t:
            t.addfile(*entry(mode + "1", b"one"))
        print(mode, "ok")
    except FileExistsError:
        print(mode, "FileExistsError")
open(base + "/empty.tar", "wb").close()
with tarfile.open(base + "/empty.tar", "a") as t:
    t.addfile(*entry("first", b"1"))
for p in (path, base + "/empty.tar"):
    with tarfile.open(p) as t:
        print(t.getnames(), os.path.getsize(p) % tarfile.RECORDSIZE)

# An exception inside the with-block leaves a written archive without its
# end blocks, and closes only the file the TarFile opened itself.
buf = io.BytesIO()
try:
    with tarfile.open(fileobj=buf, mode="w") as t:
        t.addfile(*entry("kept", b"abc"))
        raise RuntimeError("stop")
except RuntimeError:
    pass
print(t.closed, buf.closed, len(buf.getvalue()))
try:
    with tarfile.open(base + "/unfinished.tar", "w") as t:
        t.addfile(*entry("kept", b"abc"))
        raise RuntimeError("stop")
except RuntimeError:
    pass
print(t.fileobj.closed, os.path.getsize(base + "/unfinished.tar"))

# Closed archives and operations of the wrong mode.
with tarfile.open(path) as t:
    for call in (lambda: t.addfile(tarfile.TarInfo("n")),
                 lambda: t.add(path), lambda: t.gettarinfo(path)):
        try:
            call()
        except OSError as e:
            print(e)
with tarfile.open(fileobj=io.BytesIO(), mode="w") as w:
    for call in (lambda: w.extractfile("x"), lambda: w.next(),
                 lambda: w.extract(tarfile.TarInfo("x"), base)):
        try:
            call()
        except OSError as e:
            print(e)
for call in (t.next, t.getnames, lambda: t.extractfile("a1"), lambda: t.list(),
             lambda: t.__enter__()):
    try:
        call()
    except OSError as e:
        print(e)
t.close()

# stream=True reads members one after the other without keeping them.
data = io.BytesIO()
with tarfile.open(fileobj=data, mode="w") as w:
    for n in ("p", "q", "r"):
        w.addfile(*entry(n, n.encode() * 600))
with tarfile.open(fileobj=io.BytesIO(data.getvalue()), stream=True) as t:
    print([(m.name, len(t.extractfile(m).read())) for m in t], t.members)

# Data cut short inside a member's data, and a short source for addfile.
whole = data.getvalue()
with tarfile.open(fileobj=io.BytesIO(whole[:512 + 100])) as t:
    for call in (lambda: t.extractfile(t.next()).read(), t.getnames):
        try:
            call()
        except tarfile.ReadError as e:
            print("ReadError", e)
# An archive missing its end marker is complete when it stops at a header
# boundary, and cut short when a member's data runs past its end; a file
# object that starts part way into its bytes counts from there.
for cut in (1536, 2048):
    for prefix in (b"", b"junk"):
        f = io.BytesIO(prefix + whole[:cut])
        f.seek(len(prefix))
        try:
            with tarfile.open(fileobj=f) as t:
                print(cut, prefix, t.getnames())
        except tarfile.ReadError as e:
            print(cut, prefix, "ReadError", e)
# "a" reads the headers it appends after, but hands out no member data.
with tarfile.open(fileobj=io.BytesIO(whole), mode="a") as t:
    print(t.getnames(), t.next())
    try:
        t.extractfile("p")
    except OSError as e:
        print(e)
with tarfile.open(fileobj=io.BytesIO(), mode="w") as w:
    ti = tarfile.TarInfo("short")
    ti.size = 10
    try:
        w.addfile(ti, io.BytesIO(b"123"))
    except OSError as e:
        print(type(e).__name__, e)

# is_tarfile on a file object leaves its position alone.
f = io.BytesIO(b"junk" + whole)
f.seek(4)
print(tarfile.is_tarfile(f), f.tell(), tarfile.is_tarfile(base + "/unfinished.tar"))
shutil.rmtree(base)
