# The zipimporter interface beyond plain imports: archive paths with a
# folder inside them, get_data/get_source/is_package/find_spec answers and
# their errors, resource readers, the deprecated load_module(), cache
# invalidation, and archives in less common shapes (a comment, ZIP64
# records, code page 437 names, a packing method zipimport cannot read).
from builtins import exec
import importlib
import os
import shutil
import sys
import tempfile
import warnings
import zipfile
import zipimport
import zlib

tmp = tempfile.mkdtemp(prefix="dz-zipapi-%d-" % os.getpid())
archive = os.path.join(tmp, "lib.zip")
with zipfile.ZipFile(archive, "w") as z:
    z.writestr("top.py", "import sys\nRUNS = sys.modules[__name__].__dict__.get('RUNS', 0) + 1\n")
    z.writestr("lib/pkg/__init__.py", "from .mod import VALUE\n")
    z.writestr("lib/pkg/mod.py", "VALUE = 'nested'\n")
    z.writestr("lib/pkg/data.txt", "resource text")
    z.writestr("lib/pkg/sub/", "")
    z.writestr("broken.py", "def f(:\n")
    z.writestr("bz.py", "X = 1\n", compress_type=zipfile.ZIP_BZIP2)
    z.comment = b"an archive comment"


def short(text):
    return str(text).replace(tmp, "TMP")


def attempt(label, call):
    try:
        print(label, short(call()))
    except Exception as e:
        print(label, type(e).__name__, short(e))


# Constructor: what it accepts and how it splits a path.
try:
    zipimport.zipimporter(archive.encode())
except TypeError:
    print("bytes path TypeError")
attempt("empty path", lambda: zipimport.zipimporter(""))
for inner in ("", "/", "/lib", "/lib/pkg/", "/no/such/folder"):
    importer = zipimport.zipimporter(archive + inner)
    print(repr(inner), short(importer.archive), repr(importer.prefix), short(repr(importer)))

root = zipimport.zipimporter(archive)
nested = zipimport.zipimporter(archive + "/lib/pkg")
attempt("nested mod file", lambda: nested.get_filename("mod"))
attempt("nested is_package", lambda: (nested.is_package("mod"), root.is_package("top")))
attempt("folder is_package", lambda: root.is_package("lib"))
attempt("missing get_source", lambda: root.get_source("nothing"))
attempt("missing get_code", lambda: root.get_code("nothing"))
spec = root.find_spec("lib")
print("namespace spec", spec.loader, [short(p) for p in spec.submodule_search_locations])
spec = zipimport.zipimporter(archive + "/lib").find_spec("pkg")
print("package spec", spec.name, short(spec.origin), [short(p) for p in spec.submodule_search_locations])
print("get_data", nested.get_data("lib/pkg/data.txt"), root.get_data(archive + "/lib/pkg/data.txt"))
try:
    root.get_data("lib/pkg/missing.txt")
except OSError as e:
    print("get_data missing", type(e).__name__, e.filename)

# Resources: a package's own folder, a plain module's surrounding one.
for importer, name in ((zipimport.zipimporter(archive + "/lib"), "pkg"), (nested, "mod")):
    reader = importer.get_resource_reader(name)
    print(name, sorted(entry.name for entry in reader.files().iterdir()),
          sorted(reader.contents()) == sorted(entry.name for entry in reader.files().iterdir()),
          reader.is_resource("data.txt"), reader.is_resource("sub"),
          reader.open_resource("data.txt").read())
    try:
        reader.open_resource("nope.txt")
    except FileNotFoundError:
        print(name, "nope.txt: FileNotFoundError")

# Imports through a folder of the archive on sys.path, and the errors
# modules raise while they load.
sys.path.insert(0, archive + "/lib")
sys.path.insert(0, archive)
try:
    import pkg
    print(pkg.VALUE, short(pkg.mod.__file__))
    try:
        import broken
    except SyntaxError as e:
        print("SyntaxError", short(e.filename), e.lineno)
    try:
        import bz
    except zipimport.ZipImportError as e:
        print("ZipImportError", e)

    # load_module(): deprecated, loads, and runs a loaded module again.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        top = root.load_module("top")
        again = root.load_module("top")
    print([w.category.__name__ for w in caught], "exec_module()" in str(caught[0].message))
    print(top is again is sys.modules["top"], top.RUNS, type(top.__loader__).__name__)
finally:
    sys.path.remove(archive)
    sys.path.remove(archive + "/lib")

# An archive that changes: importlib.invalidate_caches() makes its finder
# read it again, and one that is gone finds nothing.
changing = os.path.join(tmp, "changing.zip")
with zipfile.ZipFile(changing, "w") as z:
    z.writestr("first.py", "")
sys.path.insert(0, changing)
try:
    import first
    with zipfile.ZipFile(changing, "w") as z:
        z.writestr("padding.txt", "x" * 100)
        z.writestr("second.py", "NAME = 'second'\n")
    importlib.invalidate_caches()
    import second
    print(second.NAME)
    finder = sys.path_importer_cache[changing]
    os.remove(changing)
    finder.invalidate_caches()
    print(finder.find_spec("second"))
finally:
    sys.path.remove(changing)


# Archives written by hand: ZIP64 end records and member fields, a launcher
# stub before the archive, and a name in code page 437 (no UTF-8 flag).
def archive_bytes(members, zip64=False, stub=b""):
    u16 = lambda v: v.to_bytes(2, "little")
    u32 = lambda v: v.to_bytes(4, "little")
    u64 = lambda v: v.to_bytes(8, "little")
    body, central = bytearray(), bytearray()
    for raw_name, data in members:
        packed = zlib.compress(data, wbits=-15)
        offset = len(body)
        fields = (u16(45) + u16(0) + u16(8) + u16(0) + u16(0x21) + u32(zlib.crc32(data)))
        body += b"PK\x03\x04" + fields + u32(len(packed)) + u32(len(data)) + u16(len(raw_name)) + u16(0) + raw_name + packed
        if zip64:
            extra = u16(1) + u16(24) + u64(len(data)) + u64(len(packed)) + u64(offset)
            sizes, where = u32(0xFFFFFFFF) * 2, u32(0xFFFFFFFF)
        else:
            extra, sizes, where = b"", u32(len(packed)) + u32(len(data)), u32(offset)
        central += (b"PK\x01\x02" + u16(45) + fields + sizes + u16(len(raw_name)) + u16(len(extra))
                    + u16(0) * 3 + u32(0) + where + raw_name + extra)
    start, count = len(body), len(members)
    body += central
    if zip64:
        record_at = len(body)
        body += (b"PK\x06\x06" + u64(44) + u16(45) + u16(45) + u32(0) + u32(0)
                 + u64(count) + u64(count) + u64(len(central)) + u64(start))
        body += b"PK\x06\x07" + u32(0) + u64(record_at) + u32(1)
        body += b"PK\x05\x06" + u16(0) * 2 + u16(0xFFFF) * 2 + u32(0xFFFFFFFF) * 2 + u16(0)
    else:
        body += b"PK\x05\x06" + u16(0) * 2 + u16(count) * 2 + u32(len(central)) + u32(start) + u16(0)
    return stub + bytes(body)


for label, zip64, stub in (("zip64", True, b""), ("zip64 after a stub", True, b"#!launcher\n" * 3),
                           ("cp437 name", False, b"")):
    path = os.path.join(tmp, label.replace(" ", "_") + ".zip")
    with open(path, "wb") as f:
        f.write(archive_bytes([(b"z64mod.py", b"WHERE = __file__\n" + b"#" * 300),
                               (b"caf\x82.txt", b"cp437")], zip64, stub))
    importer = zipimport.zipimporter(path)
    ns = {"__file__": importer.get_filename("z64mod")}
    exec(importer.get_code("z64mod"), ns)
    print(label, short(ns["WHERE"]), importer.get_data("caf\u00e9.txt"))

shutil.rmtree(tmp)
