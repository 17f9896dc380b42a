# MemoryBIO argument checks: a strided view is refused by its own flag, the
# read length must be an int instance in the 32-bit range, and a long
# buffer read in steps stays intact whether or not its head is dropped.
import ssl

def attempt(f):
    try:
        return repr(f())
    except Exception as e:
        return f"{type(e).__name__}: {e}"

class Index:
    def __index__(self):
        return 1

bio = ssl.MemoryBIO()
print(attempt(lambda: bio.write(memoryview(b"abcdef")[::2])), bio.pending)
print(attempt(lambda: bio.write(memoryview(b"abcdef")[1:4])), bio.pending)
for size in (1.0, Index(), 2 ** 40, -2 ** 40):
    print(attempt(lambda: bio.read(size)).split(":")[0])
print(attempt(lambda: bio.read(-7)))

data = bytes(range(256)) * 40          # 10240 bytes
for first in (5000, 3000):
    bio = ssl.MemoryBIO()
    bio.write(data)
    head = bio.read(first)
    bio.write(b"tail")
    print(first, bio.pending, head + bio.read() == data + b"tail", bio.pending)
