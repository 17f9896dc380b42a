# random.seed of a str, bytes or bytearray (version 2) seeds from the int of
# the bytes followed by their SHA-512 digest.
import hashlib
import random

for seed in ("abc", b"abc", bytearray(b"abc"), "\u00e9t\u00e9", ""):
    data = seed.encode() if isinstance(seed, str) else bytes(seed)
    random.seed(seed)
    a = [random.random() for _ in range(3)]
    random.seed(int.from_bytes(data + hashlib.sha512(data).digest()))
    b = [random.random() for _ in range(3)]
    print(repr(seed), a == b)
random.seed("abc")
x = random.random()
random.seed("abd")
print(x != random.random())
