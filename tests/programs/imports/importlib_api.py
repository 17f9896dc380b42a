# importlib: import_module, reload, invalidate_caches and the util and
# machinery helpers over modules written to a fresh directory.
import importlib
import importlib.machinery
import importlib.util
import posix
import sys

root = f"/tmp/dz_imports_api_{posix.getpid()}"
posix.mkdir(root)
posix.mkdir(root + "/apkg")
def write(rel, text):
    with open(f"{root}/{rel}", "w") as f:
        f.write(text)
write("apkg/__init__.py", "")
write("apkg/mod.py", "COUNT = globals().get('COUNT', 0) + 1\n")
write("standalone.py", "NAME = __name__\n")
# A module that asks for its own reload while it runs gets itself back as
# it stands, whether it runs for an import or for a reload.
write("selfreload.py", "import importlib, sys\nRUNS = globals().get('RUNS', 0) + 1\n"
      "SAME = importlib.reload(sys.modules[__name__]) is sys.modules[__name__]\n")
sys.path.insert(0, root)

def show(e):
    print(type(e).__name__, "|", str(e).replace(root, "ROOT"))

try:
    mod = importlib.import_module("apkg.mod")
    print(mod.__name__, mod.COUNT, mod is sys.modules["apkg.mod"])
    print(importlib.import_module(".mod", "apkg") is mod)
    print(importlib.import_module("..mod", "apkg.mod") is mod)
    for args in [(".mod",), ("nosuchmodule",), ("",), ("...x", "apkg")]:
        try:
            importlib.import_module(*args)
        except (TypeError, ImportError, ValueError) as e:
            show(e)
    # reload runs the code again in the same namespace.
    again = importlib.reload(mod)
    print(again is mod, mod.COUNT)
    try:
        importlib.reload(42)
    except TypeError as e:
        show(e)
    selfish = importlib.import_module("selfreload")
    print(selfish.RUNS, selfish.SAME)
    print(importlib.reload(selfish) is selfish, selfish.RUNS, selfish.SAME)
    # A new file shows up after invalidate_caches.
    write("apkg/late.py", "X = 'late'\n")
    importlib.invalidate_caches()
    print(importlib.import_module("apkg.late").X)
    # util
    spec = importlib.util.find_spec("standalone")
    print(spec.name, spec.origin == root + "/standalone.py", spec.parent == "", spec.has_location,
          type(spec.loader).__name__)
    print(importlib.util.find_spec("apkg.mod") is mod.__spec__)
    print(importlib.util.find_spec("no_such_thing_here"))
    print(importlib.util.resolve_name(".mod", "apkg"), importlib.util.resolve_name("x", None))
    made = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(made)
    print(made.NAME, "standalone" in sys.modules)
    spec2 = importlib.util.spec_from_file_location("renamed", root + "/standalone.py")
    m2 = importlib.util.module_from_spec(spec2)
    spec2.loader.exec_module(m2)
    print(m2.NAME, m2.__file__ == root + "/standalone.py")
    print(len(importlib.util.source_hash(b"x = 1\n")), importlib.util.source_hash(b"a") == importlib.util.source_hash(b"a"),
          importlib.util.source_hash(b"a") != importlib.util.source_hash(b"b"))
    print(importlib.util.MAGIC_NUMBER[2:])
    print(importlib.util.decode_source(b"# -*- coding: latin-1 -*-\nx = '\xe9'\r\ny = 1\r\n"))
    print(importlib.machinery.SOURCE_SUFFIXES, importlib.machinery.EXTENSION_SUFFIXES)
    print(importlib.machinery.ModuleSpec("a.b", None).parent, importlib.machinery.ModuleSpec("a.b", None, is_package=True).parent)
    print(importlib.machinery.ModuleSpec("x", None, origin="here"))
    print(importlib.machinery.BuiltinImporter.find_spec("math").origin, importlib.machinery.BuiltinImporter.find_spec("nosuch"))
finally:
    sys.path.remove(root)
    for rel in ("apkg/__init__.py", "apkg/mod.py", "apkg/late.py", "standalone.py", "selfreload.py"):
        posix.unlink(f"{root}/{rel}")
    for d in (root + "/apkg", root):
        for name in posix.listdir(d):
            if name == "__pycache__":
                for f in posix.listdir(f"{d}/{name}"):
                    posix.unlink(f"{d}/{name}/{f}")
                posix.rmdir(f"{d}/{name}")
    posix.rmdir(root + "/apkg")
    posix.rmdir(root)
