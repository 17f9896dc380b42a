import shutil, os, io, stat, tempfile

os.umask(0o022)
base = tempfile.mkdtemp(prefix="dzshutil_")
def P(*parts):
    return os.path.join(base, *parts)
def write(path, data, mode=0o644):
    with open(path, "w") as f:
        f.write(data)
    os.chmod(path, mode)
def read(path):
    with open(path) as f:
        return f.read()
def tree(top):
    out = []
    for root, dirs, files in os.walk(top):
        dirs.sort()
        rel = os.path.relpath(root, top)
        for n in sorted(files):
            out.append(os.path.normpath(os.path.join(rel, n)))
        for n in dirs:
            if os.path.islink(os.path.join(root, n)):
                out.append(os.path.normpath(os.path.join(rel, n)) + "@")
    return out

# copyfileobj in chunks; copyfile/copy/copy2 and what each keeps.
src = io.BytesIO(b"x" * 10)
dst = io.BytesIO()
shutil.copyfileobj(src, dst, 3)
print(dst.getvalue())
write(P("a.txt"), "alpha", 0o640)
os.utime(P("a.txt"), (1000000000, 1000000000))
print(shutil.copyfile(P("a.txt"), P("b.txt")) == P("b.txt"), read(P("b.txt")),
      oct(stat.S_IMODE(os.stat(P("b.txt")).st_mode)),
      os.stat(P("b.txt")).st_mtime != 1000000000)
shutil.copymode(P("a.txt"), P("b.txt"))
print(oct(stat.S_IMODE(os.stat(P("b.txt")).st_mode)))
os.mkdir(P("d"))
print(shutil.copy(P("a.txt"), P("d")) == P("d", "a.txt"), oct(stat.S_IMODE(os.stat(P("d", "a.txt")).st_mode)),
      os.stat(P("d", "a.txt")).st_mtime == 1000000000)
print(shutil.copy2(P("a.txt"), P("c.txt")) == P("c.txt"), os.stat(P("c.txt")).st_mtime,
      os.stat(P("c.txt")).st_atime_ns == os.stat(P("a.txt")).st_atime_ns)
try:
    shutil.copyfile(P("a.txt"), P("a.txt"))
except shutil.SameFileError as e:
    print("SameFileError", isinstance(e, shutil.Error), isinstance(e, OSError))
try:
    shutil.copyfile(P("missing"), P("x"))
except FileNotFoundError as e:
    print("FileNotFoundError", e.filename == P("missing"))
os.symlink("a.txt", P("link"))
shutil.copyfile(P("link"), P("link2"), follow_symlinks=False)
print(os.readlink(P("link2")), read(P("link2")))

# copytree: ignore patterns, symbolic links kept or followed, dirs_exist_ok.
os.makedirs(P("src", "sub", "deep"))
write(P("src", "one.py"), "1")
write(P("src", "two.pyc"), "2")
write(P("src", "sub", "three.txt"), "3")
write(P("src", "sub", "deep", "four.py"), "4")
os.symlink("one.py", P("src", "ln"))
os.symlink("sub", P("src", "dirln"))
print(shutil.copytree(P("src"), P("t1"), ignore=shutil.ignore_patterns("*.pyc", "deep")) == P("t1"))
print(tree(P("t1")), os.path.islink(P("t1", "ln")))
shutil.copytree(P("src"), P("t2"), symlinks=True)
print(tree(P("t2")), os.readlink(P("t2", "ln")), os.readlink(P("t2", "dirln")))
try:
    shutil.copytree(P("src"), P("t2"))
except FileExistsError:
    print("FileExistsError")
write(P("t2", "sub", "extra"), "e")
shutil.copytree(P("src", "sub"), P("t2", "sub"), dirs_exist_ok=True)
print(tree(P("t2")))
seen = []
shutil.copytree(P("src", "sub"), P("t3"), copy_function=lambda s, d: seen.append(os.path.basename(s)))
print(sorted(seen))

# rmtree: refuses a link, reports through onexc, ignores errors on request.
try:
    shutil.rmtree(P("src", "dirln"))
except OSError as e:
    print("OSError:", e)
errors = []
shutil.rmtree(P("nothing"), onexc=lambda f, p, e: errors.append((f.__name__, os.path.basename(p), type(e).__name__)))
print(errors)
shutil.rmtree(P("nothing"), ignore_errors=True)
print(shutil.rmtree.avoids_symlink_attacks)
shutil.rmtree(P("t1"))
print(os.path.exists(P("t1")), os.path.exists(P("src", "sub", "three.txt")))
dfd = os.open(base, os.O_RDONLY)
shutil.rmtree("t3", dir_fd=dfd)
os.close(dfd)
print(os.path.exists(P("t3")))

# move: rename, into a directory, refusals.
print(shutil.move(P("c.txt"), P("moved.txt")) == P("moved.txt"), os.path.exists(P("c.txt")))
print(shutil.move(P("moved.txt"), P("d")) == P("d", "moved.txt"))
write(P("moved.txt"), "again")
try:
    shutil.move(P("moved.txt"), P("d"))
except shutil.Error as e:
    print("Error:", str(e).replace(base, "BASE"))
print(shutil.move(P("t2"), P("d", "tree")) == P("d", "tree"), tree(P("d")))
try:
    shutil.move(P("d"), P("d", "tree"))
except shutil.Error as e:
    print("Error:", str(e).replace(base, "BASE"))

# which: PATH search, access mode, a name with a directory part.
os.mkdir(P("bin"))
write(P("bin", "tool"), "#!/bin/sh\n", 0o755)
write(P("bin", "data"), "", 0o644)
os.mkdir(P("bin", "dir"))
os.chmod(P("bin", "dir"), 0o755)
path = os.pathsep.join([P("nowhere"), P("bin")])
print(shutil.which("tool", path=path) == P("bin", "tool"), shutil.which("data", path=path),
      shutil.which("dir", path=path), shutil.which("data", mode=os.R_OK, path=path) == P("bin", "data"))
print(shutil.which(P("bin", "tool")) == P("bin", "tool"), shutil.which(P("bin", "data")))
old = os.environ.get("PATH")
os.environ["PATH"] = path
print(shutil.which("tool") == P("bin", "tool"), shutil.which(b"tool") == os.fsencode(P("bin", "tool")))
os.environ["PATH"] = old

u = shutil.disk_usage(base)
print(type(u).__name__, u._fields, u.total >= u.used > 0, u.free >= 0)

os.environ["COLUMNS"] = "123"
os.environ["LINES"] = "45"
print(shutil.get_terminal_size())
os.environ["COLUMNS"] = "junk"
del os.environ["LINES"]
ts = shutil.get_terminal_size((70, 20))
print(type(ts).__name__, ts.columns > 0, ts.lines > 0)

try:
    shutil.chown(P("a.txt"))
except ValueError as e:
    print("ValueError:", e)
try:
    shutil.chown(P("a.txt"), user="no-such-user-here")
except LookupError as e:
    print("LookupError:", e)
shutil.chown(P("a.txt"), group=os.getgid())

shutil.rmtree(base)
print(os.path.exists(base))
