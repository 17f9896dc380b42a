# mkdirs, and the calls that take names relative to a directory descriptor.
import posix

base = "/tmp/dz-posix-mkdirs-" + str(posix.getpid())
posix.mkdir(base)
old = posix.getcwd()
posix.chdir(base)

print(posix.mkdirs("a//b/c"), sorted(posix.listdir(".")), posix.listdir("a/b"))
print(posix.mkdirs("a/b/c"), posix.mkdirs(""), posix.mkdirs("/"))
print(posix.mkdirs(base + "/x/y"), sorted(posix.listdir(base)))
fd = posix.open("file", posix.O_WRONLY | posix.O_CREAT)
posix.close(fd)
for arg in ["file/sub", "file", b"bytes", "nul\0"]:
    try:
        posix.mkdirs(arg)
    except (OSError, TypeError) as e:
        print(type(e).__name__, getattr(e, "errno", "-"), getattr(e, "filename", "-"))

# dir_fd: names relative to an open directory.
dfd = posix.open(base + "/a", posix.O_RDONLY | posix.O_DIRECTORY)
posix.chdir("/")
fd = posix.open("in-a", posix.O_WRONLY | posix.O_CREAT, dir_fd=dfd)
print(posix.write(fd, b"abc"))
posix.close(fd)
print(posix.stat("in-a", dir_fd=dfd).st_size, posix.stat(base + "/a/in-a").st_size)
posix.mkdir("d", dir_fd=dfd)
posix.rename("in-a", "d/moved", src_dir_fd=dfd, dst_dir_fd=dfd)
print(sorted(posix.listdir(base + "/a")), posix.listdir(base + "/a/d"))
print(posix.stat(0, dir_fd=dfd).st_mode == posix.fstat(0).st_mode)
posix.symlink("d", "ln", dir_fd=dfd)
print(posix.lstat("ln", dir_fd=dfd).st_mode & 0o170000 == 0o120000)
try:
    posix.readlink("ln", dir_fd=dfd)
except NotImplementedError as e:
    print(e)
posix.unlink("ln", dir_fd=dfd)
posix.unlink("d/moved", dir_fd=dfd)
posix.rmdir("d", dir_fd=dfd)
try:
    posix.rmdir("d", dir_fd=dfd)
except FileNotFoundError as e:
    print(e.filename)
posix.close(dfd)

posix.chdir(base)
for p in ["a/b/c", "a/b", "a", "x/y", "x"]:
    posix.rmdir(p)
posix.unlink("file")
posix.chdir(old)
posix.rmdir(base)
print("done")
