import tempfile, os, stat, re

print(tempfile.gettempprefix(), tempfile.gettempprefixb(), tempfile.gettempdir() == os.path.abspath(tempfile.gettempdir()))
os.environ["TMPDIR"] = "/tmp"
tempfile.tempdir = None
print(tempfile.gettempdir(), tempfile.gettempdirb())

base = tempfile.mkdtemp(prefix="dzbase_")
print(os.path.dirname(base), re.fullmatch(r"dzbase_[a-z0-9_]{8}", os.path.basename(base)) is not None,
      oct(stat.S_IMODE(os.stat(base).st_mode)))

# mkstemp: an open descriptor and an absolute name, private to the owner.
fd, path = tempfile.mkstemp(suffix=".txt", prefix="p-", dir=base)
os.write(fd, b"data")
os.close(fd)
name = os.path.basename(path)
print(name.startswith("p-"), name.endswith(".txt"), len(name), os.path.dirname(path) == base,
      oct(stat.S_IMODE(os.stat(path).st_mode)))
fd, bpath = tempfile.mkstemp(dir=os.fsencode(base))
os.close(fd)
print(type(bpath).__name__, os.path.basename(bpath)[:3])
try:
    tempfile.mkstemp(prefix=b"x", dir=base)
except TypeError as e:
    print("TypeError:", e)
names = {tempfile.mkstemp(dir=base)[1] for _ in range(20)}
print(len(names))
d = tempfile.mkdtemp(suffix="_d", dir=base)
print(d.endswith("_d"), os.path.isdir(d))
print(not os.path.exists(tempfile.mktemp(dir=base)))

# TemporaryFile has no name in the directory.
before = set(os.listdir(base))
with tempfile.TemporaryFile(dir=base) as f:
    f.write(b"hello")
    f.seek(0)
    print(f.read(), type(f.name).__name__, set(os.listdir(base)) == before)
with tempfile.TemporaryFile("w+", dir=base, encoding="utf-8") as f:
    f.write("text é")
    f.seek(0)
    print(f.read())

# NamedTemporaryFile: deleted on close by default...
f = tempfile.NamedTemporaryFile(dir=base, suffix=".log")
print(os.path.exists(f.name), f.name.endswith(".log"), f.delete)
f.write(b"abc")
f.flush()
with open(f.name, "rb") as g:
    print(g.read())
f.close()
print(os.path.exists(f.name))
# ... or at the end of the with statement with delete_on_close=False,
with tempfile.NamedTemporaryFile("w", dir=base, delete_on_close=False, encoding="utf-8") as f:
    f.write("line1\nline2\n")
    f.close()
    with open(f.name) as g:
        print(g.read().split())
print(os.path.exists(f.name))
# ... or never with delete=False.
with tempfile.NamedTemporaryFile(dir=base, delete=False) as f:
    f.write(b"kept")
print(os.path.exists(f.name), f.closed)
os.unlink(f.name)
with tempfile.NamedTemporaryFile("w+", dir=base, encoding="utf-8") as f:
    f.writelines(["a\n", "b\n"])
    f.seek(0)
    print(list(f), f.file.name == f.name, f.mode)

# SpooledTemporaryFile: in memory until past max_size or fileno().
# A rolled-over file is a true file whose name is its descriptor.
def on_disk(s):
    return isinstance(getattr(s._file, "name", None), int)


s = tempfile.SpooledTemporaryFile(max_size=10, dir=base)
s.write(b"12345")
print(on_disk(s), s.name, s.tell())
s.write(b"678901")
print(on_disk(s), type(s.name).__name__, s.tell())
s.seek(0)
print(s.read())
s.close()
with tempfile.SpooledTemporaryFile(mode="w+", encoding="utf-8") as s:
    s.write("héllo")
    print(on_disk(s), s.mode)
    s.fileno()
    print(on_disk(s))
    s.seek(0)
    print(s.read())
s = tempfile.SpooledTemporaryFile(max_size=4)
s.truncate(2)
print(on_disk(s))
s.truncate(10)
print(on_disk(s))
s.close()

# TemporaryDirectory: removed with its contents.
with tempfile.TemporaryDirectory(dir=base) as td:
    os.makedirs(os.path.join(td, "sub", "deeper"))
    with open(os.path.join(td, "sub", "f"), "w") as fh:
        fh.write("x")
    os.chmod(os.path.join(td, "sub", "deeper"), 0o500)
    print(os.path.isdir(td))
print(os.path.exists(td))
t = tempfile.TemporaryDirectory(prefix="keep", dir=base, delete=False)
with t as name:
    pass
print(os.path.isdir(name), repr(t) == "<TemporaryDirectory %r>" % name)
t.cleanup()
print(os.path.exists(name))

import shutil
shutil.rmtree(base)
print(os.path.exists(base))
