# Descriptor flags, positioned I/O, readinto and truncate.
import posix

base = "/tmp/dz-posix-fdio-" + str(posix.getpid())
posix.mkdir(base)
name = base + "/f"

# New descriptors are not inheritable; dup2 makes an inheritable target
# unless told otherwise.
r, w = posix.pipe()
print(posix.get_inheritable(r), posix.get_inheritable(w), posix.get_blocking(r))
posix.set_inheritable(r, True)
posix.set_blocking(r, False)
print(posix.get_inheritable(r), posix.get_blocking(r))
try:
    posix.read(r, 1)
except BlockingIOError as e:
    print("BlockingIOError", e.errno)
posix.set_blocking(r, 1)
print(posix.get_blocking(r))
d = posix.dup(w)
print(posix.get_inheritable(d))
print(posix.dup2(w, d) == d, posix.get_inheritable(d))
print(posix.dup2(w, d, inheritable=False) == d, posix.get_inheritable(d))
posix.closerange(d, d + 1)
try:
    posix.close(d)
except OSError as e:
    print("closed by closerange", e.errno)
posix.close(r)
posix.close(w)
r2, w2 = posix.pipe2(posix.O_CLOEXEC | posix.O_NONBLOCK)
print(posix.get_inheritable(r2), posix.get_blocking(r2))
posix.close(r2)
posix.close(w2)
r3, w3 = posix.pipe2(0)
print(posix.get_inheritable(r3), posix.get_blocking(w3))
posix.close(r3)
posix.close(w3)

# Positioned I/O leaves the file offset alone.
fd = posix.open(name, posix.O_RDWR | posix.O_CREAT, None)
print(posix.write(fd, b"0123456789"))
print(posix.pwrite(fd, b"ab", 3), posix.pread(fd, 4, 2), posix.lseek(fd, 0, 1))
print(posix.pread(fd, 10, 8), posix.pread(fd, 0, 0), posix.pread(fd, 5, 100))
try:
    posix.pread(fd, -1, 0)
except OSError as e:
    print(type(e).__name__, e.errno)
posix.lseek(fd, 0, 0)
buf = bytearray(4)
print(posix.readinto(fd, buf), buf)
print(posix.readinto(fd, memoryview(buf)[1:3]), buf)
try:
    posix.readinto(fd, b"xx")
except TypeError:
    print("readinto needs a writable buffer")

# read: the length is an unsigned int.
for bad in [-1, 1.5]:
    try:
        posix.read(fd, bad)
    except (ValueError, OverflowError, TypeError) as e:
        print(type(e).__name__)

# truncate by descriptor and by path.
posix.truncate(fd, 6)
print(posix.fstat(fd).st_size)
posix.ftruncate(fd, 2)
posix.close(fd)
posix.truncate(name, 5)
print(posix.stat(name).st_size)
try:
    posix.truncate(name, -1)
except OSError as e:
    print(type(e).__name__, e.errno, e.filename == name)
try:
    posix.truncate(base + "/missing", 1)
except FileNotFoundError as e:
    print("FileNotFoundError", e.filename == base + "/missing")
fd = posix.open(name, posix.O_RDONLY)
print(posix.read(fd, 10))
posix.close(fd)
print(posix.isatty(-1), posix.device_encoding(-5))

posix.unlink(name)
posix.rmdir(base)
