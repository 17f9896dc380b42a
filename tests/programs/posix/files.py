# Files and directories under a private directory: create, list, scan,
# stat, read and write through descriptors, rename and remove.
import posix

base = "/tmp/dz-posix-files-" + str(posix.getpid())
posix.mkdir(base, 0o40755)
print(posix.stat(base).st_mode & 0o170777 == 0o040000 | (0o755 & ~posix.umask(0o22)))
posix.umask(0o22)

# Descriptor I/O.
name = base + "/a.txt"
fd = posix.open(name, posix.O_WRONLY | posix.O_CREAT | posix.O_TRUNC, 0o600)
print(posix.write(fd, b"hello "), posix.write(fd, bytearray(b"world\n")))
posix.close(fd)
fd = posix.open(name, posix.O_RDONLY)
print(posix.read(fd, 5), posix.read(fd, 100), posix.read(fd, 10))
print(posix.lseek(fd, 2, 0), posix.read(fd, 3))
print(posix.lseek(fd, -2, 2), posix.read(fd, 10))
st = posix.fstat(fd)
print(st.st_size, st.st_mode & 0o777 == 0o600, st.st_mode & 0o170000 == 0o100000)
print(posix.stat(fd) == st, posix.fstat(name) == posix.stat(name))
posix.close(fd)

# stat_result: ten items, the times in three forms.
st = posix.stat(name)
print(len(st), len(tuple(st)), type(st[7]).__name__, st[7] == int(st.st_atime))
print(st.st_atime_ns == st[7] * 10 ** 9 + st.st_atime_ns % 10 ** 9, st[8] * 10 ** 9 <= st.st_mtime_ns)
print(type(st.st_mtime).__name__, st.st_blocks >= 0, st.st_blksize > 0, st.st_nlink)
print(repr(st).startswith("os.stat_result(st_mode="), repr(st).endswith(", st_size=12)"))
print(type(st).__name__, type(st).__module__, st[6] == st.st_size)
try:
    posix.stat(0, follow_symlinks=False)
except ValueError as e:
    print(e)

# Symbolic and hard links.
posix.symlink("a.txt", base + "/link")
print(posix.readlink(base + "/link"), posix.readlink((base + "/link").encode()))
print(posix.lstat(base + "/link").st_mode & 0o170000 == 0o120000)
print(posix.stat(base + "/link", follow_symlinks=False) == posix.lstat(base + "/link"))
print(posix.stat(base + "/link").st_ino == posix.stat(name).st_ino)
posix.link(name, base + "/hard")
print(posix.stat(name).st_nlink)

# Listing: sorted, since the order is the file system's.
posix.mkdir(base + "/sub")
print(sorted(posix.listdir(base)))
print(sorted(posix.listdir(base.encode())))
dfd = posix.open(base, posix.O_RDONLY | posix.O_DIRECTORY)
print(sorted(posix.listdir(dfd)))
print(posix.listdir(dfd))
posix.close(dfd)

# scandir: names, paths, types.
with posix.scandir(base + "/") as it:
    entries = sorted(it, key=lambda e: e.name)
for e in entries:
    print(e.name, e.path == base + "/" + e.name, e.is_dir(), e.is_file(), e.is_symlink(),
          e.is_dir(follow_symlinks=False), e.is_file(follow_symlinks=False), e.inode() == e.stat(follow_symlinks=False).st_ino)
print(repr(entries[0]), posix.fspath(entries[0]) == entries[0].path, entries[0].is_junction())
print(posix.DirEntry[int])
try:
    entries[0].__reduce__()
except TypeError as e:
    print(e)
link = [e for e in entries if e.name == "link"][0]
print(link.stat() is link.stat(), link.stat() is link.stat(follow_symlinks=False))
fil = [e for e in entries if e.name == "a.txt"][0]
print(fil.stat() is fil.stat(follow_symlinks=False))
for e in posix.scandir(base.encode()):
    print(type(e.name).__name__, type(e.path).__name__)
    break
it = posix.scandir(base)
print(type(it).__name__, type(it) is posix.ScandirIter, type(it).__module__)
dfd = posix.open(base, posix.O_RDONLY | posix.O_DIRECTORY)
fdit = posix.scandir(dfd)
print(type(fdit).__name__, type(fdit) is posix.ScandirIter, type(fdit) is not type(it))
fd_entries = sorted(fdit, key=lambda e: e.name)
print([(e.name, e.path, e.is_dir(), e.is_symlink()) for e in fd_entries])
print(fd_entries[0].stat().st_size, fd_entries[0].inode() == entries[0].inode())
print(list(posix.scandir(dfd)))
posix.close(dfd)
try:
    fd_entries[1].stat(follow_symlinks=False)
except OSError as e:
    print(type(e).__name__, e.errno)
it.close()
it.close()
print(list(it))
try:
    it.__reduce__()
except TypeError as e:
    print(e)

# Rename, replace and removal.
posix.rename(name, base + "/b.txt")
fd = posix.open(base + "/c.txt", posix.O_WRONLY | posix.O_CREAT)
posix.close(fd)
posix.replace(base + "/b.txt", base + "/c.txt")
print(sorted(posix.listdir(base)))
posix.remove(base + "/c.txt")
posix.unlink(base + "/hard")
posix.unlink(base + "/link")
posix.rmdir(base + "/sub")
print(posix.listdir(base))

# A name that is not UTF-8 comes back surrogate-escaped and reaches the
# same file again.
fd = posix.open(base.encode() + b"/\xff", posix.O_WRONLY | posix.O_CREAT)
posix.close(fd)
names = posix.listdir(base)
print(names == ["\udcff"], posix.listdir(base.encode()))
posix.unlink(base + "/" + names[0])

# The working directory.
old = posix.getcwd()
posix.chdir(base)
print(posix.getcwd() == base, posix.getcwdb() == base.encode())
posix.chdir(old)
posix.rmdir(base)
print(posix.access(base, posix.F_OK), posix.access("/", posix.R_OK))
