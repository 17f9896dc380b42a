# Globbing and walking around symlinks, copying and moving edge cases,
# Path.info, text I/O options, URIs.
import os, pwd, shutil, tempfile
import pathlib.types
from pathlib import Path, PurePosixPath

base = Path(tempfile.mkdtemp(prefix="dztree_")).resolve()
rel = lambda ps: sorted(str(p.relative_to(base)) for p in ps)
(base / "d" / "e").mkdir(parents=True)
(base / "real").mkdir()
(base / "real" / "f.txt").write_text("f")
(base / "link").symlink_to("real", target_is_directory=True)
(base / "broken").symlink_to("nowhere")

# '**' does not enter symlinked directories unless asked; other wildcards do.
print(rel(base.glob("**/f.txt")), rel(base.glob("**/f.txt", recurse_symlinks=True)), rel(base.glob("*/f.txt")))
print(rel(base.rglob("*/")), rel(base.glob(PurePosixPath("d"))), rel(base.glob("real/../real/f.txt")))
print(rel(base.glob("**/")), rel(base.glob("REAL/F.txt", case_sensitive=False)), rel(base.glob("./d//e")))
print(rel(base.glob("*")), rel(base.glob("**")))

# walk: pruning in place, symlinks listed as files unless followed, errors.
seen = []
for d, dirs, files in base.walk():
    seen.append((str(d.relative_to(base)), sorted(dirs), sorted(files)))
    if "d" in dirs:
        dirs.remove("d")
print(seen)
print(sorted(str(d.relative_to(base)) for d, _, _ in base.walk(follow_symlinks=True)))
errors = []
print(list((base / "missing").walk(on_error=errors.append)), [type(e).__name__ for e in errors])

print((base / "broken").exists(), (base / "broken").exists(follow_symlinks=False), (base / "broken").is_symlink(),
      (base / "link").is_dir(), (base / "link").is_dir(follow_symlinks=False))
(base / "d").touch()
try:
    (base / "real" / "f.txt").mkdir(exist_ok=True)
except FileExistsError:
    print("FileExistsError")
(base / "d" / "e").mkdir(parents=True, exist_ok=True)
(base / "p" / "q" / "r").mkdir(parents=True)
print((base / "p" / "q" / "r").is_dir())

# Copies: a symlink kept as a link, or followed; refusals.
kept = (base / "link").copy(base / "link2", follow_symlinks=False)
deep = (base / "link").copy(base / "link3")
print(kept.is_symlink(), str(kept.readlink()), deep.is_symlink(), rel(deep.iterdir()))
for call in [lambda: (base / "real").copy(base / "real" / "inner"),
             lambda: (base / "real" / "f.txt").copy(base / "real" / "f.txt"),
             lambda: (base / "real" / "f.txt").move(base / "link" / "f.txt")]:
    try:
        call()
    except OSError:
        print("OSError")
try:
    Path("/").copy_into(base)
except ValueError as e:
    print("ValueError:", e)
moved = (base / "real").move(str(base / "moved"))
print(type(moved).__name__, rel(moved.iterdir()), (base / "real").exists())

info = (base / "moved").info
print(isinstance(info, pathlib.types.PathInfo), info is (base / "moved").info or "fresh", info.is_dir())
same = base / "moved"
print(same.info is same.info, (base / "broken").info.exists(), (base / "broken").info.exists(follow_symlinks=False),
      (base / "broken").info.is_symlink())

t = base / "t.txt"
print(t.write_text("a\nb\n", newline="\r\n"), t.read_bytes(), repr(t.read_text(newline="")), repr(t.read_text()))
print(t.write_bytes(bytearray(b"xyz")), t.write_bytes(memoryview(b"12")), t.read_text())
print(t.owner() == pwd.getpwuid(os.stat(t).st_uid).pw_name, isinstance(t.group(), str))

os.chdir(base)
print(str(Path("a/../b").absolute()) == str(base) + "/a/../b", Path().absolute() == base, Path.cwd() == base)
print(Path.from_uri("file:///tmp/%C3%A9"), Path.from_uri(base.as_uri()) == base)
try:
    Path.from_uri("file:relative")
except ValueError as e:
    print("ValueError:", e)
os.chdir("/")
shutil.rmtree(base)
