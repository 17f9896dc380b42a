# NamedTemporaryFile's wrapper, TemporaryFile's unnamed file and its named
# fallback, and TemporaryDirectory's cleanup rules.
import errno, gc, os, stat, subprocess, sys, tempfile, warnings

base = tempfile.mkdtemp(prefix="dzwrap_")

# The wrapper offers exactly the methods its file has.
for args in (dict(mode="w+b"), dict(mode="w+b", buffering=0),
             dict(mode="w+", encoding="utf-8")):
    with tempfile.NamedTemporaryFile(dir=base, **args) as f:
        print(type(f.file).__name__, [m for m in ("read1", "readinto", "peek", "detach", "reconfigure", "readall")
                                      if hasattr(f, m)],
              f.mode, f.closed, callable(f.fileno), f.fileno() == f.file.fileno())
        try:
            f.no_such_thing
        except AttributeError:
            print("AttributeError")

# Calls and loops on a wrapper that nothing else holds reach an open file.
def filled(mode="w+b"):
    f = tempfile.NamedTemporaryFile(mode, dir=base)
    f.write(b"one\ntwo\n" if "b" in mode else "one\ntwo\n")
    f.seek(0)
    return f

buf = bytearray(5)
print(filled().readinto(buf), bytes(buf))
print(filled().peek(1)[:1], filled().read1(4), filled().readlines())
print(list(filled("w+")), [line for line in filled()])
print(sorted(os.listdir(base)))

# delete=False leaves the name when the wrapper is reclaimed.
f = tempfile.NamedTemporaryFile(dir=base, delete=False)
name = f.name
del f
gc.collect()
print(os.path.exists(name))
os.unlink(name)

# TemporaryFile: a missing directory is reported; a directory that refuses
# unnamed files still gets a file that leaves no name behind.
try:
    tempfile.TemporaryFile(dir=os.path.join(base, "missing"))
except FileNotFoundError:
    print("FileNotFoundError")
real_open = os.open
def no_unnamed(path, flags, mode=0o777, **kw):
    if flags & getattr(os, "O_TMPFILE", 0) == getattr(os, "O_TMPFILE", -1):
        raise OSError(errno.EOPNOTSUPP, "Operation not supported")
    return real_open(path, flags, mode, **kw)
os.open = no_unnamed
for _ in range(2):
    with tempfile.TemporaryFile(dir=base) as f:
        f.write(b"kept")
        f.seek(0)
        print(f.read(), os.listdir(base))
os.open = real_open

# TemporaryDirectory: cleanup may be repeated, also after someone else
# removed the directory; delete=False survives reclaiming.
t = tempfile.TemporaryDirectory(dir=base)
t.cleanup()
t.cleanup()
print(os.path.exists(t.name))
t = tempfile.TemporaryDirectory(dir=base)
os.rmdir(t.name)
t.cleanup()
t = tempfile.TemporaryDirectory(dir=base, delete=False)
kept = t.name
del t
gc.collect()
print(os.path.isdir(kept))
os.rmdir(kept)

# Reclaiming removes the directory with a ResourceWarning naming it.
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    t = tempfile.TemporaryDirectory(dir=base)
    gone = t.name
    del t
    gc.collect()
print(os.path.exists(gone), [(w.category.__name__, str(w.message) == "Implicitly cleaning up <TemporaryDirectory %r>" % gone)
                             for w in caught])

# A directory still held at exit is removed then.
child = "import tempfile\nt = tempfile.TemporaryDirectory(dir=%r)\nprint(t.name)\n" % base
left = subprocess.run(os.environ.get("DZ_EMULATOR", "").split() + [sys.executable], input=child, capture_output=True, text=True).stdout.strip()
print(left.startswith(base), os.path.exists(left))

# Permissions: the owner's read-only or closed directories are opened up
# so the tree goes; what still refuses is raised, or skipped on request.
# Removal is made to obey directory permissions as an ordinary user sees
# them (this may run as root, who is never refused).
real_unlink, real_rmdir = os.unlink, os.rmdir
stubborn = []
def writable(dir_fd, name):
    where = os.fstat(dir_fd) if dir_fd is not None else os.stat(os.path.dirname(name) or ".")
    return where.st_mode & 0o300 == 0o300
def unlink(name, *, dir_fd=None):
    if not writable(dir_fd, name) or os.path.basename(name) in stubborn:
        raise PermissionError(errno.EACCES, "Permission denied", name)
    return real_unlink(name, dir_fd=dir_fd)
def rmdir(name, *, dir_fd=None):
    if not writable(dir_fd, name):
        raise PermissionError(errno.EACCES, "Permission denied", name)
    return real_rmdir(name, dir_fd=dir_fd)
def opener(path, flags, mode=0o777, *, dir_fd=None):
    fd = real_open(path, flags, mode, dir_fd=dir_fd)
    st = os.fstat(fd)
    if stat.S_ISDIR(st.st_mode) and st.st_mode & 0o500 != 0o500:
        os.close(fd)
        raise PermissionError(errno.EACCES, "Permission denied", path)
    return fd
os.unlink, os.rmdir, os.open = unlink, rmdir, opener

def build(top):
    os.makedirs(os.path.join(top, "ro", "inner"))
    os.makedirs(os.path.join(top, "shut"))
    for part in (("ro", "f"), ("ro", "inner", "g"), ("shut", "h"), ("stuck",)):
        with open(os.path.join(top, *part), "w") as fh:
            fh.write("x")
    os.chmod(os.path.join(top, "ro", "inner"), 0o500)
    os.chmod(os.path.join(top, "ro"), 0o500)
    os.chmod(os.path.join(top, "shut"), 0o000)

with tempfile.TemporaryDirectory(dir=base) as top:
    build(top)
print(os.path.exists(top))
stubborn.append("stuck")
t = tempfile.TemporaryDirectory(dir=base)
build(t.name)
try:
    t.cleanup()
except PermissionError as e:
    print("PermissionError", os.path.basename(e.filename))
t = tempfile.TemporaryDirectory(dir=base, ignore_cleanup_errors=True)
build(t.name)
t.cleanup()
print(os.listdir(t.name))
stubborn.clear()
os.unlink, os.rmdir, os.open = real_unlink, real_rmdir, real_open

import shutil
shutil.rmtree(base)
print(os.path.exists(base))
