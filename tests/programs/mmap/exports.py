# Buffer views of a map: close and resize refuse while any view is alive,
# writes from a view of the same map work, and a closed map exports
# nothing.
import mmap, os

m = mmap.mmap(-1, 8)
m[:] = b"abcdefgh"
v = memoryview(m)
print(v.readonly, v.nbytes, v.format, v[1], bytes(v[2:4]))
try:
    m.close()
except BufferError as e:
    print("BufferError:", e)
print(m.closed, m[:2])
v[0] = 0x41
print(m[0])
w = v[2:4]
v.release()
try:
    m.close()
except BufferError as e:
    print("BufferError:", e)
w.release()

# Writes whose data is a view of the same map.
print(m.write(memoryview(m)[4:6]), m.write(m[0:2]), m[:])
m[0:2] = memoryview(m)[6:8]
m[:] = m
print(m[:])
m[4:8] = m[0:4]
print(m[:], bytes(m), bytearray(m)[:3], m[:] == memoryview(m))

# Another map's view as the data.
n = mmap.mmap(-1, 4)
n.write(memoryview(m)[:4])
m.seek(0)
m.write(memoryview(n)[2:])
print(n[:], m[:2])
n.close()

print(m.close(), m.closed)
try:
    memoryview(m)
except ValueError as e:
    print("ValueError:", e)

# A writable view is refused by a read-only map.
r = mmap.mmap(-1, 4, prot=mmap.PROT_READ)
base = "/tmp/dz-mmap-exports-" + str(os.getpid())
os.mkdir(base)
with open(base + "/f", "wb") as f:
    f.write(b"xy")
with open(base + "/f", "rb", buffering=0) as f:
    try:
        f.readinto(r)
    except BufferError as e:
        print("BufferError:", e)
print(r.close())
os.unlink(base + "/f")
os.rmdir(base)
