# Modules, packages and compiled files imported from a zip archive on
# sys.path through zipimport.zipimporter (first in sys.path_hooks).
from builtins import compile, exec
import marshal
import importlib.util
import posix
import sys
import zipimport
import zlib

print(sys.path_hooks[0] is zipimport.zipimporter)

def crc32(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0xEDB88320 if crc & 1 else 0)
    return crc ^ 0xFFFFFFFF

def u16(v):
    return v.to_bytes(2, "little")

def u32(v):
    return v.to_bytes(4, "little")

def make_zip(members, prefix=b"", method=0):
    """A zip file of stored members (name -> bytes), optionally after a stub."""
    body = bytearray(prefix)
    central = bytearray()
    for name, data in members.items():
        raw = name.encode()
        offset = len(body) - len(prefix)
        fields = u16(20) + u16(0) + u16(method) + u16(0) + u16(0x21) + u32(crc32(data)) + u32(len(data)) + u32(len(data))
        body += b"PK\x03\x04" + fields + u16(len(raw)) + u16(0) + raw + data
        central += b"PK\x01\x02" + u16(20) + fields + u16(len(raw)) + u16(0) + u16(0) + u16(0) + u16(0) + u32(0) + u32(offset) + raw
    start = len(body) - len(prefix)
    body += central
    body += b"PK\x05\x06" + u16(0) + u16(0) + u16(len(members)) + u16(len(members)) + u32(len(central)) + u32(start) + u16(0)
    return bytes(body)

root = f"/tmp/dz_imports_zip_{posix.getpid()}"
posix.mkdir(root)
archive = root + "/lib.zip"
compiled = marshal.dumps(compile("KIND = 'compiled'\n", "zcompiled.py", "exec"))
pyc = importlib.util.MAGIC_NUMBER + bytes(12) + compiled
members = {
    "zmod.py": b"WHERE = __file__\n",
    "zpkg/__init__.py": b"from . import inner\n",
    "zpkg/inner.py": b"VALUE = 42\n",
    "zcompiled.pyc": pyc,
    "sub/deeper.py": b"DEPTH = 2\n",
    "zns/part.py": b"PART = 'portion'\n",
    "data.txt": b"some data",
}
with open(archive, "wb") as f:
    f.write(make_zip(members, prefix=b"#!stub\n"))
with open(root + "/packed.zip", "wb") as f:
    f.write(make_zip({"packed.py": zlib.compress(b"X = 1\n", wbits=-15)}, method=8))
with open(root + "/notzip.zip", "wb") as f:
    f.write(b"not a zip file at all")

def show(e):
    print(type(e).__name__, "|", str(e).replace(root, "ROOT"))

sys.path.insert(0, archive)
try:
    import zmod
    print(zmod.WHERE.replace(root, "ROOT"), type(zmod.__loader__).__name__, zmod.__spec__.origin.replace(root, "ROOT"))
    import zpkg
    print(zpkg.inner.VALUE, [p.replace(root, "ROOT") for p in zpkg.__path__])
    import zcompiled
    print(zcompiled.KIND)
    import zns.part
    print(zns.part.PART, [p.replace(root, "ROOT") for p in zns.__path__])
    importer = zipimport.zipimporter(archive)
    print(repr(importer).replace(root, "ROOT"), importer.archive.replace(root, "ROOT"), repr(importer.prefix))
    print(importer.is_package("zpkg"), importer.is_package("zmod"), importer.get_source("zmod"))
    print(importer.get_data("data.txt"), importer.get_data(archive + "/data.txt"))
    print(importer.find_spec("nothing"))
    sub = zipimport.zipimporter(archive + "/sub")
    print(repr(sub.prefix), sub.find_spec("deeper").name)
    for bad in (root + "/notzip.zip", root + "/missing.zip", root):
        try:
            zipimport.zipimporter(bad)
        except zipimport.ZipImportError as e:
            show(e)
    ns = {}
    exec(zipimport.zipimporter(root + "/packed.zip").get_code("packed"), ns)
    print("deflated member", ns["X"])
    try:
        importer.get_source("nothing")
    except zipimport.ZipImportError as e:
        show(e)
    print(issubclass(zipimport.ZipImportError, ImportError))
finally:
    sys.path.remove(archive)
    for name in ("lib.zip", "packed.zip", "notzip.zip"):
        posix.unlink(f"{root}/{name}")
    posix.rmdir(root)
