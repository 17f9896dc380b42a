# Device nodes: a FIFO made with mknod, dir_fd, the device-number helpers,
# and the conversion errors.
import os, stat

d = "/tmp/dz_mknod_%d" % os.getpid()
os.mkdir(d)
fifo = os.path.join(d, "fifo")
print(os.mknod(fifo, stat.S_IFIFO | 0o600, 0))
st = os.stat(fifo)
print(stat.S_ISFIFO(st.st_mode), oct(stat.S_IMODE(st.st_mode)))

# Keywords and dir_fd: a FIFO named relative to the directory descriptor.
dfd = os.open(d, os.O_RDONLY)
os.mknod(path="fifo2", mode=stat.S_IFIFO | 0o640, device=0, dir_fd=dfd)
print(stat.S_ISFIFO(os.stat("fifo2", dir_fd=dfd).st_mode))
os.close(dfd)
print(os.mknod in os.supports_dir_fd)

# A regular file with the default mode (0o600, masked by the umask).
old = os.umask(0)
os.mknod(os.path.join(d, "plain"))
os.umask(old)
st = os.stat(os.path.join(d, "plain"))
print(stat.S_ISREG(st.st_mode), oct(stat.S_IMODE(st.st_mode)), st.st_size)

# An existing name: FileExistsError without a filename.
try:
    os.mknod(fifo, stat.S_IFIFO | 0o600)
except FileExistsError as e:
    print("FileExistsError", e.errno, e.filename)

for args in [(fifo + "x", stat.S_IFIFO | 0o600, -1), (fifo + "x", -1), (fifo + "x", 2**32),
             (fifo + "x", "0"), (fifo + "\0",)]:
    try:
        os.mknod(*args)
    except (ValueError, OverflowError, TypeError) as e:
        print(type(e).__name__, e if isinstance(e, ValueError) else "")

# The device-number helpers of Linux.
dev = os.makedev(8, 17)
print(dev, os.major(dev), os.minor(dev))
print(os.major(os.makedev(4095, 1048575)), os.minor(os.makedev(4095, 1048575)))
dev = os.makedev(2**32 - 1, 2**32 - 1)
print(dev, os.major(dev), os.minor(dev))
for bad in (-1, 2**64, "1"):
    try:
        os.major(bad)
    except (ValueError, OverflowError, TypeError) as e:
        print(type(e).__name__)

for name in ("fifo", "fifo2", "plain"):
    os.unlink(os.path.join(d, name))
os.rmdir(d)
