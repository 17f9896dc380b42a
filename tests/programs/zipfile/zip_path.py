# zipfile.Path over an archive with implied directories.
import io
import zipfile

b = io.BytesIO()
with zipfile.ZipFile(b, "w") as z:
    z.writestr("top.txt", "top level\nsecond line\n")
    z.writestr("a/b/deep.txt", b"deep")
    z.writestr("a/c.tar.gz", b"archive")
    z.writestr("empty/", b"")
    z.filename = "memory.zip"
z = zipfile.ZipFile(b)
z.filename = "memory.zip"
root = zipfile.Path(z)
print(root, repr(root), root.is_dir(), root.name)
print(sorted(p.name for p in root.iterdir()))
a = root / "a"
print(repr(a), a.is_dir(), a.is_file(), a.exists(), a.name)
print(sorted(str(p.at) for p in a.iterdir()))
deep = root.joinpath("a", "b", "deep.txt")
print(deep.read_bytes(), deep.is_file(), deep.suffix, deep.stem, repr(deep.parent), repr(deep.parent.parent))
tgz = a / "c.tar.gz"
print(tgz.suffix, tgz.suffixes, tgz.stem, tgz.read_bytes())
top = root / "top.txt"
print(repr(top.read_text(encoding="utf-8")))
with top.open(encoding="utf-8") as f:
    print(f.readline().rstrip(), f.read().rstrip())
with top.open("rb") as f:
    print(f.read(3))
print(sorted(p.at for p in root.glob("*.txt")), sorted(p.at for p in root.rglob("*.txt")))
print(sorted(p.at for p in root.glob("a/*")), sorted(p.at for p in root.glob("**/*.gz")))
print(deep.relative_to(root), deep.relative_to(a), top.match("*.txt"))
missing = root / "nope.txt"
print(missing.exists(), missing.is_file())
for f in (lambda: missing.read_text(), lambda: a.open(), lambda: list(top.iterdir()),
          lambda: top.open("rb", encoding="utf-8"), lambda: list(root.glob(""))):
    try:
        f()
    except Exception as e:
        print(type(e).__name__, e)
print(root / "a" == a, (root / "empty").is_dir(), str(root.parent) == ".")
w = io.BytesIO()
with zipfile.ZipFile(w, "w") as wz:
    p = zipfile.Path(wz, "new.txt")
    with p.open("w", encoding="utf-8") as f:
        f.write("written through Path")
print(zipfile.ZipFile(w).read("new.txt"))
