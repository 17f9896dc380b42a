# In-kernel copies between real files: sendfile and copy_file_range with
# offsets, counts past the end, and their errors.
import os

d = "/tmp/dz_sendfile_%d" % os.getpid()
os.mkdir(d)
src = os.path.join(d, "src")
dst = os.path.join(d, "dst")
with open(src, "wb") as f:
    f.write(b"0123456789abcdef")

fi = os.open(src, os.O_RDONLY)
fo = os.open(dst, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)

# An explicit offset leaves the input position alone.
print(os.sendfile(fo, fi, 4, 6))
print(os.lseek(fi, 0, os.SEEK_CUR))
# A count beyond the end sends what is there; at the end, 0.
print(os.sendfile(fo, fi, 10, 1000))
print(os.sendfile(fo, fi, 16, 5))
# Counts past 32 bits are clamped, not cut to their low bits (2**32 + 2
# would send 2 bytes).
print(os.sendfile(fo, fi, 0, 2**32 + 2))
# Keywords; None reads from, and advances, the input position.
os.lseek(fi, 14, os.SEEK_SET)
print(os.sendfile(out_fd=fo, in_fd=fi, offset=None, count=10))
print(os.lseek(fi, 0, os.SEEK_CUR))
os.close(fo)
with open(dst, "rb") as f:
    print(f.read())

# Errors: a negative count, a descriptor -1, a closed descriptor, wrong types.
fo = os.open(dst, os.O_WRONLY | os.O_TRUNC)
for args in [(fo, fi, 0, -1), (fo, -1, 0, 1), (fo, 9999, 0, 1), (fo, fi, 0, 2**63), (fo, fi, "0", 1)]:
    try:
        os.sendfile(*args)
    except (OSError, OverflowError, TypeError) as e:
        print(type(e).__name__, getattr(e, "errno", None))
try:
    os.sendfile(fo, fi, 0)
except TypeError:
    print("TypeError missing")

# copy_file_range: offsets, None offsets use and move the positions.
unsupported = False
def crf(expected, *args, **kw):
    global unsupported
    try:
        return os.copy_file_range(*args, **kw)
    except OSError as e:
        # Kernels (or emulators) without the call print what it would give.
        if e.errno not in (38, 18):
            raise
        unsupported = True
        return expected

print(crf(4, fi, fo, 4, offset_src=2, offset_dst=0))
print(crf(4, fi, fo, 100, 12, 4))
os.lseek(fi, 0, os.SEEK_SET)
os.lseek(fo, 8, os.SEEK_SET)
print(crf(3, fi, fo, 3))
print(*((3, 11) if unsupported else (os.lseek(fi, 0, os.SEEK_CUR), os.lseek(fo, 0, os.SEEK_CUR))))
print(crf(0, fi, fo, 5, 16, 0))
os.close(fo)
with open(dst, "rb") as f:
    data = f.read()
print(unsupported or data == b"2345cdef012")

for args, kw in [((fi, fo, -1), {"offset_src": -1}), ((fi, fo, 1), {"offset_src": -1, "offset_dst": -1}),
                 ((fi, fo, 1), {"offset_dst": -2})]:
    try:
        os.copy_file_range(*args, **kw)
    except ValueError as e:
        print(e)
try:
    os.copy_file_range(fi, fi + 1000, 1)
except OSError as e:
    print(type(e).__name__, e.errno, e.strerror.endswith("(os error 9)"))
try:
    os.copy_file_range(src=fi, dst=fo, count=1)
except TypeError:
    print("TypeError keywords")

os.close(fi)
os.unlink(src)
os.unlink(dst)
os.rmdir(d)

# shutil.copyfile copies through os.sendfile, and falls back to reading and
# writing when the call is refused before anything was written.
import shutil
os.mkdir(d)
src = os.path.join(d, "big")
with open(src, "wb") as f:
    f.write(bytes(range(256)) * 1000)
real_sendfile = os.sendfile
calls = []
def counting(*args):
    calls.append(args[2:])
    return real_sendfile(*args)
os.sendfile = counting
shutil.copyfile(src, os.path.join(d, "copy1"))
# Each call starts where the last stopped and asks for the whole file.
print(calls[0][0], calls[0][1] >= 256000, calls[-1] == (256000, calls[0][1]), len(calls))
def refusing(*args):
    raise OSError(38, "Function not implemented")
os.sendfile = refusing
shutil.copyfile(src, os.path.join(d, "copy2"))
os.sendfile = real_sendfile
for name in ("copy1", "copy2"):
    with open(os.path.join(d, name), "rb") as f:
        print(name, f.read() == bytes(range(256)) * 1000)
    os.unlink(os.path.join(d, name))
os.unlink(src)
os.rmdir(d)
