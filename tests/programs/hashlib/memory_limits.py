# Results too large for the address space are MemoryError, and the program
# goes on: a 512 MiB SHAKE output, a 2 GiB key, the scrypt table.
#
# The address space is first filled with untouched anonymous maps until no
# more fit (under a 400 MiB limit where one is enforced; an emulator may not
# enforce it, but its 32-bit guest space runs out all the same), then 128 MiB
# of it is given back for the program's own needs.
import hashlib
import mmap
import resource

resource.setrlimit(resource.RLIMIT_AS, (400 << 20, resource.RLIM_INFINITY))
maps = []
for _ in range(64):
    try:
        maps.append(mmap.mmap(-1, 64 << 20))
    except (OSError, MemoryError):
        break
for _ in range(2):
    maps.pop().close()

for label, f in [
    ("shake_128 digest", lambda: hashlib.shake_128(b"x").digest(2**29 - 1)),
    ("shake_256 hexdigest", lambda: hashlib.shake_256().hexdigest(2**29 - 1)),
    ("pbkdf2_hmac dklen", lambda: hashlib.pbkdf2_hmac("sha256", b"p", b"s", 1, 2**31 - 1)),
    ("scrypt table", lambda: hashlib.scrypt(b"p", salt=b"s", n=2**22, r=1, p=1, maxmem=2**31 - 1)),
    ("scrypt dklen", lambda: hashlib.scrypt(b"p", salt=b"s", n=2, r=1, p=1, dklen=2**31 - 1)),
]:
    try:
        f()
    except MemoryError:
        print(label, "MemoryError")
    else:
        print(label, "no error")
total = 0
for i in range(100000):
    total += i
print("still running", total, hashlib.shake_128(b"x").digest(4).hex() == hashlib.shake_128(b"x").hexdigest(4))
