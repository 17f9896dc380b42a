# utime, the chown family and access.
import posix

base = "/tmp/dz-posix-times-" + str(posix.getpid())
posix.mkdir(base)
f = base + "/f"
fd = posix.open(f, posix.O_WRONLY | posix.O_CREAT, 0o600)

posix.utime(f, (100, 200.5))
st = posix.stat(f)
print(st.st_atime_ns, st.st_mtime_ns, st[7], st[8], st.st_mtime)
posix.utime(f, ns=(1500000000, -1500000000))
st = posix.stat(f)
print(st.st_atime_ns, st.st_mtime_ns, st[8], st.st_mtime)
posix.utime(f)
print(posix.stat(f).st_mtime > 1000000000)
posix.symlink("f", base + "/ln")
posix.utime(base + "/ln", (5, 6), follow_symlinks=False)
print(posix.lstat(base + "/ln").st_mtime_ns, posix.stat(f).st_mtime_ns != 6000000000)
for args, kw in [((f, (1, 2)), {"ns": (1, 2)}), ((f, (1, 2, 3)), {}), ((f, [1, 2]), {}), ((f,), {"ns": (1,)}),
                 ((f, (-1, 2)), {}), ((f, (float("nan"), 2)), {}), ((f, ("1", 2)), {}), ((fd, (1, 2)), {}),
                 ((base + "/missing", (1, 2)), {})]:
    try:
        posix.utime(*args, **kw)
    except Exception as e:
        print(type(e).__name__, str(e).replace(base, "BASE"))

# Ownership: -1 leaves an id unchanged.
uid, gid = posix.getuid(), posix.getgid()
posix.chown(f, -1, -1)
posix.chown(f, uid, gid)
posix.chown(fd, -1, gid, follow_symlinks=False)
posix.fchown(fd, uid, -1)
posix.lchown(base + "/ln", uid, gid)
print(posix.stat(f).st_uid == uid, posix.stat(f).st_gid == gid)
for call, args in [(posix.chown, (f, -2, 0)), (posix.chown, (f, 0, -5)), (posix.fchown, (fd, -3, -3)),
                   (posix.chown, (f, "0", 0)), (posix.chown, (base + "/missing", -1, -1))]:
    try:
        call(*args)
    except Exception as e:
        print(call.__name__, type(e).__name__, str(e).replace(base, "BASE"))
posix.close(fd)

# access
print(posix.access(f, posix.F_OK), posix.access(base + "/missing", posix.F_OK), posix.access(base + "/missing", posix.R_OK))
for m in [8, -1]:
    try:
        posix.access(f, m)
    except ValueError as e:
        print(e)

posix.unlink(base + "/ln")
posix.unlink(f)
posix.rmdir(base)
