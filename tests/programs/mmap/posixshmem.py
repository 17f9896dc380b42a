# POSIX shared-memory objects: create, open again, map from both, remove.
import _posixshmem, mmap, os

print(_posixshmem.__doc__, _posixshmem.shm_open.__name__, _posixshmem.shm_unlink.__name__)
name = "/dz-shm-test-" + str(os.getpid())
fd = _posixshmem.shm_open(name, os.O_CREAT | os.O_EXCL | os.O_RDWR)
print(os.get_inheritable(fd), os.fstat(fd).st_size)
os.ftruncate(fd, 4096)
m = mmap.mmap(fd, 4096)
m[:5] = b"hello"
fd2 = _posixshmem.shm_open(name, os.O_RDWR, mode=0o644)
m2 = mmap.mmap(fd2, 0)
print(len(m2), m2[:5])
m2[0] = 0x48
print(m[:5])
fd3 = _posixshmem.shm_open(name=name, flags=os.O_RDONLY)
print(os.read(fd3, 5))
os.close(fd3)
try:
    _posixshmem.shm_open(name, os.O_CREAT | os.O_EXCL | os.O_RDWR)
except FileExistsError as e:
    print("FileExistsError", e.errno)
print(_posixshmem.shm_unlink(name))
try:
    _posixshmem.shm_unlink(name)
except FileNotFoundError as e:
    print("FileNotFoundError", e.errno, e.filename)
# The maps outlive the name.
print(m2[:5])
m.close()
m2.close()
os.close(fd)
os.close(fd2)

def fails(f, *args, **kw):
    try:
        f(*args, **kw)
    except Exception as e:
        print(type(e).__name__ + ":", e)

fails(_posixshmem.shm_open, "/a\0b", os.O_RDWR)
fails(_posixshmem.shm_open, "/x", os.O_RDWR, -1)
fails(_posixshmem.shm_open, b"/x", os.O_RDWR)
fails(_posixshmem.shm_open, "/x", "0")
fails(_posixshmem.shm_open, "/x")
fails(_posixshmem.shm_open, "/x", 0, 0, 0)
fails(_posixshmem.shm_open, "/x", 0, bogus=0)
fails(_posixshmem.shm_unlink, name="/x")
fails(_posixshmem.shm_unlink, "/a\0b")
fails(_posixshmem.shm_unlink, 5)
for bad in ("a/b", "", "/"):
    try:
        _posixshmem.shm_open(bad, os.O_CREAT | os.O_RDWR)
    except OSError as e:
        print(repr(bad), type(e).__name__, e.errno)
