# When temporary files and directories go away.
import gc
import os
import tempfile

# A method called on a wrapper nobody keeps still reaches an open file.
print(tempfile.NamedTemporaryFile().write(b"xyz"))

# delete_on_close=False: closing keeps the file, reclaiming the object
# removes it.
f = tempfile.NamedTemporaryFile(delete_on_close=False)
name = f.name
f.close()
print(os.path.exists(name))
del f
gc.collect()
print(os.path.exists(name))

# A TemporaryDirectory reclaimed without cleanup() is removed, read-only
# parts included.
d = tempfile.TemporaryDirectory()
path = d.name
os.mkdir(os.path.join(path, "locked"))
open(os.path.join(path, "locked", "f"), "w").close()
os.chmod(os.path.join(path, "locked"), 0o500)
del d
gc.collect()
print(os.path.exists(path))

# A SpooledTemporaryFile in text mode keeps its place when it rolls over.
with tempfile.SpooledTemporaryFile(max_size=8, mode="w+", encoding="utf-8") as s:
    s.write("abcdé")
    s.seek(2)
    print(s.read(2), s.name)
    s.seek(0, 2)
    s.write("0123456789")
    s.write("!")
    print(isinstance(s.name, int))
    s.seek(0)
    print(s.read())

# Named files still held when the interpreter exits: the deletable one is
# removed, the kept one is closed with its buffered data written.
import subprocess, sys
child = ("import tempfile\n"
         "gone = tempfile.NamedTemporaryFile(delete_on_close=False)\n"
         "kept = tempfile.NamedTemporaryFile(delete=False)\n"
         "kept.write(b'buffered')\n"
         "print(gone.name)\n"
         "print(kept.name)\n")
gone, kept = subprocess.run(os.environ.get("DZ_EMULATOR", "").split() + [sys.executable], input=child, capture_output=True,
                            text=True).stdout.split()
with open(kept, "rb") as fh:
    print(os.path.exists(gone), fh.read())
os.unlink(kept)
