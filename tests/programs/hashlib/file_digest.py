# hashlib.file_digest over BytesIO, binary files and file-like objects, with
# an algorithm name or a constructor; text files and would-block reads.
import hashlib
import io
import os
import tempfile

data = bytes(range(256)) * 3000      # 768,000 bytes: several read chunks
want = hashlib.sha256(data).hexdigest()
print(hashlib.file_digest(io.BytesIO(data), "sha256").hexdigest() == want)
path = os.path.join(tempfile.mkdtemp(), "f")
with open(path, "wb") as f:
    f.write(data)
with open(path, "rb") as f:
    print(hashlib.file_digest(f, hashlib.sha256).hexdigest() == want)
with open(path, "rb") as f:
    f.seek(1000)
    print(hashlib.file_digest(f, "md5").digest() == hashlib.md5(data[1000:]).digest(), f.read())
with open(path, "rb", buffering=0) as f:
    print(hashlib.file_digest(f, lambda: hashlib.blake2s(digest_size=8)).digest()
          == hashlib.blake2s(data, digest_size=8).digest())
with open(path, "r", encoding="latin-1") as f:
    try:
        hashlib.file_digest(f, "md5")
    except ValueError:
        print("text file: ValueError")
os.remove(path)


class WouldBlock(io.RawIOBase):
    def readable(self):
        return True

    def readinto(self, b):
        return None


try:
    hashlib.file_digest(WouldBlock(), "md5")
except BlockingIOError:
    print("would block: BlockingIOError")
