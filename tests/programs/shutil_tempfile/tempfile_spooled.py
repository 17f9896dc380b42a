# SpooledTemporaryFile: every way the size can grow moves the data to disk
# past max_size, and nothing else does.
import os
import tempfile


def where(s):
    return "disk" if isinstance(s.name, int) else "memory"


# writelines is watched like write; a binary file on disk reports the
# true file's mode.
s = tempfile.SpooledTemporaryFile(max_size=6)
s.writelines([b"ab\n", b"cd\n"])
print(where(s), s.mode)
s.writelines([b"ef\n"])
print(where(s), s.mode, s.tell())
s.seek(0)
print(list(s))
s.seek(1)
b = bytearray(3)
print(s.readinto(b), bytes(b), s.read1(2))
s.close()
print(s.closed)

# truncate() without a size never grows the file; a stated size past the
# limit moves it to disk, where the file takes that size.
s = tempfile.SpooledTemporaryFile(max_size=3)
s.write(b"ab")
s.seek(10)
s.truncate()
print(where(s))
s.truncate(size=8)
print(where(s), s.seek(0, 2))
s.close()

# Rolling over a closed spool fails without opening a file.
s = tempfile.SpooledTemporaryFile()
s.close()
before = len(os.listdir("/proc/self/fd"))
try:
    s.rollover()
except ValueError:
    print("ValueError", len(os.listdir("/proc/self/fd")) == before)
