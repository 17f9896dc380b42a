from pathlib import Path, PosixPath
import os, tempfile, stat

base = Path(tempfile.mkdtemp(prefix="dzpath_"))
rel = lambda ps: sorted(str(p.relative_to(base)) for p in ps)

print(type(base).__name__, base.is_dir(), base.exists(), base.is_file(), base.is_absolute())
(base / "sub" / "deeper").mkdir(parents=True)
try:
    (base / "sub").mkdir()
except FileExistsError:
    print("FileExistsError")
(base / "sub").mkdir(exist_ok=True)
try:
    (base / "x" / "y").mkdir()
except FileNotFoundError:
    print("FileNotFoundError")

f = base / "sub" / "notes.txt"
print(f.write_text("héllo\nworld\n", encoding="utf-8"), f.read_text(encoding="utf-8").splitlines())
print(f.write_bytes(b"\x00\x01"), f.read_bytes())
try:
    f.write_text(b"bytes")
except TypeError as e:
    print("TypeError:", e)
with f.open("w") as fh:
    fh.write("via open\n")
with f.open() as fh:
    print(fh.read(), end="")
print(f.stat().st_size, f.is_file(), f.is_dir(), f.exists(), f.is_symlink(), (base / "nope").exists(),
      (base / "nope" / "deeper").is_dir(), f.is_fifo(), f.is_socket(), f.is_char_device(), Path("/dev/null").is_char_device())

# touch, chmod, unlink, rmdir.
t = base / "touched"
t.touch()
try:
    t.touch(exist_ok=False)
except FileExistsError:
    print("FileExistsError")
t.chmod(0o600)
print(oct(stat.S_IMODE(t.stat().st_mode)))
t.unlink()
t.unlink(missing_ok=True)
try:
    t.unlink()
except FileNotFoundError:
    print("FileNotFoundError")

# iterdir, glob, rglob, walk.
for name in ["a.py", "b.txt", ".hidden.py", "sub/c.py", "sub/deeper/d.py", "sub/deeper/e.TXT"]:
    (base / name).touch()
print(rel(base.iterdir()))
print(rel(base.glob("*.py")))
print(rel(base.glob("**/*.py")))
print(rel(base.rglob("*.py")))
print(rel(base.glob("sub/*")))
print(rel(base.glob("*/")))
print(rel(base.glob("sub/deeper/*.txt")), rel(base.glob("sub/deeper/*.txt", case_sensitive=False)))
print(rel(base.glob("sub/notes.txt")), rel(base.glob("sub/missing.txt")), rel(base.glob("s?b/[cd]*")))
print(rel(base.glob("sub/**")))
try:
    list(base.glob("/abs"))
except NotImplementedError as e:
    print("NotImplementedError:", e)
try:
    list(base.glob(""))
except ValueError as e:
    print("ValueError:", e)
walked = [(str(d.relative_to(base)), sorted(ds), sorted(fs)) for d, ds, fs in base.walk()]
print(walked)
print([str(d.relative_to(base)) for d, ds, fs in base.walk(top_down=False)])

# rename, replace, symlinks, resolve, samefile, readlink.
r = (base / "b.txt").rename(base / "renamed.txt")
print(type(r).__name__, r.name, (base / "b.txt").exists())
(base / "other").write_text("o")
print((base / "other").replace(r) == r, r.read_text())
link = base / "link"
link.symlink_to("sub/c.py")
print(link.is_symlink(), link.readlink(), link.resolve() == (base / "sub" / "c.py").resolve(), link.samefile(base / "sub" / "c.py"))
print((base / "sub" / ".." / "a.py").resolve() == (base / "a.py").resolve())
try:
    (base / "nope").resolve(strict=True)
except FileNotFoundError:
    print("FileNotFoundError")
hard = base / "hard"
hard.hardlink_to(base / "a.py")
print(hard.stat().st_nlink, hard.samefile(str(base / "a.py")))

# absolute, cwd, home, expanduser, URIs.
os.chdir(base)
print(Path("x").absolute() == base.resolve() / "x" or Path("x").absolute() == base / "x", Path.cwd().samefile(base),
      Path().absolute().samefile(base))
os.environ["HOME"] = "/home/someone"
print(Path("~/docs").expanduser(), Path.home(), Path("plain").expanduser())
print(Path("/tmp/a b").as_uri(), Path.from_uri("file:///tmp/a%20b"), Path.from_uri("file://localhost/etc"))
try:
    Path.from_uri("http://x")
except ValueError as e:
    print("ValueError:", e)
# The authority (empty, localhost or another host) and a drive letter marked
# by ":" or "|" are read; a drive path is relative on POSIX.
for uri in ["file:////server/share", "file://server/share/a%20b", "file:/|x", "file:///c%7C/x",
            "file:/c|/windows", "file:///c:/x", "file://localhost"]:
    try:
        print(repr(Path.from_uri(uri)))
    except ValueError as e:
        print("ValueError:", e)

# copy and move.
c = (base / "a.py").copy(base / "copied.py")
print(type(c).__name__, c.exists())
tree = (base / "sub").copy(base / "subcopy")
print(rel(tree.rglob("*")))
print((base / "renamed.txt").copy_into(base / "sub").relative_to(base))
m = (base / "copied.py").move(base / "sub" / "moved.py")
print(m.relative_to(base), (base / "copied.py").exists())
print((base / "subcopy").move_into(base / "sub").relative_to(base))

info = (base / "sub").info
print(info.exists(), info.is_dir(), info.is_file(), info.is_symlink(), link.info.is_symlink(),
      link.info.is_file(), link.info.is_file(follow_symlinks=False), (base / "nope").info.exists(), info is (base / "sub").info)
try:
    (base / "sub").rmdir()
except OSError as e:
    print(type(e).__name__)
os.chdir("/")
import shutil
shutil.rmtree(base)
print(base.exists())
