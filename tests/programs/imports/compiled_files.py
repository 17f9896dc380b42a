# Compiled files in __pycache__: written as checked hash-based files, and
# read only when they are such files and their hash matches the source.
# Timestamp-based and unchecked files are never used.
from builtins import compile
import _imp
import importlib
import importlib.util
import marshal
import posix
import sys

root = f"/tmp/dz_imports_pyc_{posix.getpid()}"
posix.mkdir(root)
sys.path.insert(0, root)
sys.dont_write_bytecode = False
source_path = root + "/cached.py"
cache_path = importlib.util.cache_from_source(source_path)

def write(path, data):
    with open(path, "wb") as f:
        f.write(data)

def read(path):
    with open(path, "rb") as f:
        return f.read()

def fresh_import():
    sys.modules.pop("cached", None)
    importlib.invalidate_caches()
    return importlib.import_module("cached")

def pyc(flags, tail, code):
    return importlib.util.MAGIC_NUMBER + flags.to_bytes(4, "little") + tail + marshal.dumps(code)

try:
    print(cache_path.startswith(root + "/__pycache__/cached."), cache_path.endswith(".pyc"))
    print(importlib.util.source_from_cache(cache_path) == source_path)
    source = b"WHERE = 'source one'\n"
    write(source_path, source)
    print(fresh_import().WHERE)
    data = read(cache_path)
    print(data[:4] == importlib.util.MAGIC_NUMBER, int.from_bytes(data[4:8], "little"),
          data[8:16] == importlib.util.source_hash(source))
    # The cached code is used while the source is unchanged.
    other = compile("WHERE = 'from the cache'\n", source_path, "exec")
    write(cache_path, pyc(3, importlib.util.source_hash(source), other))
    print(fresh_import().WHERE)
    # A changed source makes the cached file stale: compiled again, rewritten.
    source = b"WHERE = 'source two'\n"
    write(source_path, source)
    print(fresh_import().WHERE, read(cache_path)[8:16] == importlib.util.source_hash(source))
    # Timestamp-based and unchecked hash-based files are not trusted.
    st = posix.stat(source_path)
    for flags, tail in ((0, (int(st.st_mtime) & 0xFFFFFFFF).to_bytes(4, "little") + st.st_size.to_bytes(4, "little")),
                        (1, importlib.util.source_hash(source))):
        write(cache_path, pyc(flags, tail, other))
        print(flags, fresh_import().WHERE)
    # Damaged files are ignored too.
    for damaged in (b"", b"junk", importlib.util.MAGIC_NUMBER + b"\x03\0\0\0" + importlib.util.source_hash(source) + b"\xff\xff"):
        write(cache_path, damaged)
        print(fresh_import().WHERE)
    # With dont_write_bytecode nothing is written.
    posix.unlink(cache_path)
    sys.dont_write_bytecode = True
    fresh_import()
    print(posix.listdir(root + "/__pycache__"))
    # A compiled file without a source outside the library is loaded.
    write(root + "/nosource.pyc", pyc(0, bytes(8), compile("KIND = 'sourceless'\n", "nosource.py", "exec")))
    importlib.invalidate_caches()
    import nosource
    print(nosource.KIND, type(nosource.__loader__).__name__)
finally:
    sys.dont_write_bytecode = True
    sys.path.remove(root)
    for d in (root + "/__pycache__", root):
        try:
            names = posix.listdir(d)
        except FileNotFoundError:
            continue
        for name in names:
            if name != "__pycache__":
                posix.unlink(f"{d}/{name}")
        posix.rmdir(d)
