# Anonymous maps, the access modes and what each lets a program do, maps of
# one file seen through several objects, and subclasses.
import mmap, os

def fails(f, *args, **kw):
    try:
        f(*args, **kw)
    except Exception as e:
        print(type(e).__name__ + ":", e)

def setitem(m, k, v):
    m[k] = v

# An empty anonymous map.
e = mmap.mmap(-1, 0)
print(len(e), e.read(), e[:], e.find(b""), list(e))
fails(e.__getitem__, 0)
try:
    e.size()
except OSError as x:
    print(type(x).__name__, x.errno)
e.close()

# Anonymous memory starts zeroed; items, iteration and `in` give ints.
a = mmap.mmap(-1, 6)
a[2] = 7
print(a[:], list(a), 7 in a, 8 in a, bytes(a), repr(a))
a.close()

# The access mode derived from prot, and given directly.
r = mmap.mmap(-1, 4, prot=mmap.PROT_READ)
print(repr(r))
fails(setitem, r, 0, 1)
fails(setitem, r, slice(0, 1), b"x")
setitem(r, slice(1, 1), b"")
fails(r.write, b"x")
fails(r.write_byte, 1)
fails(r.move, 0, 1, 1)
fails(r.resize, 8)
print(r.flush(), memoryview(r).readonly, r[:])
r.close()
print(r.flush())
w = mmap.mmap(-1, 4, prot=mmap.PROT_WRITE)
c = mmap.mmap(-1, 4, access=mmap.ACCESS_COPY)
c[0] = 1
print(repr(w), repr(c), c[:2])
fails(mmap.mmap, -1, 4, access=mmap.ACCESS_WRITE, flags=mmap.MAP_PRIVATE)
fails(mmap.mmap, -1, 4, access=mmap.ACCESS_READ, prot=mmap.PROT_READ)
fails(mmap.mmap, -1, 4, access=7)
fails(mmap.mmap, -1, 4, access=-1)
fails(mmap.mmap, -1, 4, access="r")
fails(mmap.mmap, "3", 4)
fails(mmap.mmap, -1)
fails(mmap.mmap, -1, 4, 1, 3, 0, 0, 1)
fails(mmap.mmap, -1, 4, bogus=1)

# A file opened read-only: ACCESS_READ maps it, a writable map is refused.
base = "/tmp/dz-mmap-access-" + str(os.getpid())
os.mkdir(base)
path = base + "/f"
with open(path, "wb") as f:
    f.write(b"abcdefgh")
ro = os.open(path, os.O_RDONLY)
rm = mmap.mmap(ro, 0, access=mmap.ACCESS_READ)
print(rm[:], repr(rm))
fails(setitem, rm, 0, 65)
try:
    mmap.mmap(ro, 0)
except PermissionError as x:
    print("PermissionError", x.errno)
rm.close()
os.close(ro)

# Two shared maps of one file see each other's writes; a private map and a
# copy-on-write map keep theirs.
fd = os.open(path, os.O_RDWR)
s1 = mmap.mmap(fd, 8)
s2 = mmap.mmap(fd, 0, access=mmap.ACCESS_WRITE)
p = mmap.mmap(fd, 8, flags=mmap.MAP_PRIVATE)
cw = mmap.mmap(fd, 8, access=mmap.ACCESS_COPY)
s1[0:3] = b"XYZ"
print(s2[:3], p[:3], cw[:3])
p[0:3] = b"ppp"
cw[5] = 0x21
s2[7] = 0x3f
print(s1[:], s2[:], p[:], cw[:])
fails(cw.resize, 16)
for m in (s1, s2, p, cw):
    m.close()
os.close(fd)
with open(path, "rb") as f:
    print(f.read())

# Resizing anonymous maps, private and shared; the position stays within
# the new size.
pr = mmap.mmap(-1, 10, flags=mmap.MAP_PRIVATE)
pr[:] = b"0123456789"
pr.resize(20)
print(len(pr), pr[:12])
pr.seek(15)
pr.resize(5)
print(len(pr), pr.tell(), pr[:], repr(pr))
fails(pr.resize, -1)
sh = mmap.mmap(-1, 4)
sh[:] = b"abcd"
sh.resize(8)
sh[7] = 0x7a
print(sh[:])
v = memoryview(sh)
fails(sh.resize, 2)
v.release()
sh.resize(2)
print(sh[:])

# Subclasses keep the payload and add a dict.
class M(mmap.mmap):
    pass

x = M(-1, 3)
x.tag = "t"
print(type(x).__name__, x.tag, isinstance(x, mmap.mmap), len(x), repr(x))
x.close()
print(mmap.mmap.__module__, mmap.mmap.__name__, hasattr(mmap.mmap(-1, 1), "__dict__"))
fails(setattr, mmap.mmap, "z", 1)
fails(mmap.mmap.read, 5)

# madvise: the accepted advice values and its range checks.
ps = mmap.PAGESIZE
ad = mmap.mmap(-1, 2 * ps)
print(ad.madvise(mmap.MADV_NORMAL), ad.madvise(mmap.MADV_WILLNEED, 0, ps), ad.madvise(mmap.MADV_RANDOM, ps, 10 * ps))
fails(ad.madvise, mmap.MADV_SOFT_OFFLINE)
fails(ad.madvise, 99)
fails(ad.madvise, mmap.MADV_NORMAL, 2 * ps)
fails(ad.madvise, mmap.MADV_NORMAL, -1)
fails(ad.madvise, mmap.MADV_NORMAL, 0, -1)
fails(ad.madvise, mmap.MADV_NORMAL, 1, 2 ** 31 - 1)
fails(ad.madvise, mmap.MADV_NORMAL, "0")
ad.close()
fails(ad.madvise, mmap.MADV_NORMAL)
em = mmap.mmap(-1, 0)
print(em.madvise(mmap.MADV_NORMAL))
fails(em.madvise, mmap.MADV_NORMAL, 0)

# The module's attributes, in order.
print([k for k in vars(mmap) if not k.startswith("__")])
print(mmap.MAP_ANON, mmap.MAP_STACK, mmap.MADV_HWPOISON, mmap.MADV_FREE, mmap.PROT_EXEC,
      mmap.PAGESIZE == mmap.ALLOCATIONGRANULARITY, mmap.error is OSError, mmap.__doc__, len(mmap.mmap.__doc__))

os.unlink(path)
os.rmdir(base)
