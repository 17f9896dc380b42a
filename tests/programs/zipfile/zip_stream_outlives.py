# A member stream keeps the archive's file open after its ZipFile is gone.
import gc
import os
import tempfile
import zipfile

folder = tempfile.mkdtemp()
name = os.path.join(folder, "held.zip")
with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.txt", "alpha " * 50)
    z.writestr("dir/b.txt", b"beta")

# The ZipFile is dropped as soon as open() returns.
print(zipfile.ZipFile(name).open("dir/b.txt").read())
stream = zipfile.ZipFile(name).open("a.txt")
gc.collect()
print(stream.read(6), len(stream.read()))
stream.close()

# Closing the ZipFile leaves its open member streams readable.
z = zipfile.ZipFile(name)
first, second = z.open("a.txt"), z.open("dir/b.txt")
z.close()
print(repr(z).endswith("[closed]>"), first.read(5), second.read())
first.close()
print(second.closed, first.closed)
second.close()
try:
    z.open("a.txt")
except ValueError as e:
    print("ValueError:", e)

# zipfile.Path opens its own ZipFile from the name.
print(zipfile.Path(name, "dir/b.txt").open().read())
print(zipfile.Path(name).joinpath("a.txt").read_text()[:11])

# Appending works once the readers are closed; the folder can then be removed.
with zipfile.ZipFile(name, "a") as z:
    z.writestr("c.txt", b"gamma")
with zipfile.ZipFile(name) as z:
    print(z.namelist(), z.read("c.txt"))
os.remove(name)
os.rmdir(folder)
print(os.path.exists(folder))
