# The import core's own paths, over modules served from memory: finders
# run without a global lock, from-lists, reload (re-entry included), the
# name resolver of importlib and importlib.util, spec_from_loader, the
# attributes module_from_spec keeps, and load_module()-only loaders.
import importlib
import importlib.util as util
import sys
import threading
import warnings
from builtins import exec
from importlib.machinery import ModuleSpec

SOURCES = {
    "mem": ("", True),
    "mem.sub": ("X = 'sub'", False),
    "mem.broken": ("import mem_no_such_inner", False),
    "mem.starred": ("__all__ = ['sub', 'VALUE']\nVALUE = 1", True),
    "mem.starred.sub": ("", False),
    "again": ("import importlib, sys\nRUNS = globals().get('RUNS', 0) + 1\n"
              "if RUNS == 2:\n    INNER = importlib.reload(sys.modules[__name__]) is sys.modules[__name__]\n",
              False),
    "other": ("WHO = 'other'", False),
    "mem.unused": ("", False),
}


class MemLoader:
    def create_module(self, spec):
        return None

    def exec_module(self, module):
        exec(SOURCES[module.__name__][0], module.__dict__)


class MemFinder:
    waited = []

    @classmethod
    def find_spec(cls, name, path=None, target=None):
        if name == "waiter":
            # Another thread's import must get through while this finder
            # runs: nothing global may be held around find_spec().
            t = threading.Thread(target=lambda: cls.waited.append(__import__("other").WHO))
            t.start()
            t.join()
        if name not in SOURCES and name != "waiter":
            return None
        if name == "waiter":
            SOURCES["waiter"] = ("", False)
        return ModuleSpec(name, MemLoader(), is_package=SOURCES[name][1])


sys.meta_path.insert(0, MemFinder)


def show(label, call):
    try:
        print(label, call())
    except Exception as e:
        print(label, type(e).__name__, e)


print("-- finder waits for another thread")
print(__import__("waiter").__name__, MemFinder.waited)

print("-- from-lists")
show("missing name", lambda: exec("from mem import nothing_here"))
show("inner failure", lambda: exec("from mem import broken"))
sys.modules["mem.blocked"] = None
show("None entry", lambda: exec("from mem import blocked"))
ns = {}
exec("from mem.starred import *", ns)
print("star", sorted(k for k in ns if not k.startswith("__")), "mem.starred.sub" in sys.modules)

print("-- reload")
import again
print(importlib.reload(again) is again, again.RUNS, again.INNER)
stray = type(sys)("stray")
show("stray", lambda: importlib.reload(stray))
show("not a module", lambda: importlib.reload(3))

print("-- names")
for args in [(".sub", "mem"), ("..", "a.b.c"), ("...x", "a.b"), (".x", ""), ("plain", None)]:
    show(f"resolve_name{args}", lambda: util.resolve_name(*args))
for args in [(".", "mem"), ("..sub", "mem.sub"), (".sub", None), ("", None), (".sub", 5)]:
    show(f"import_module{args}", lambda: importlib.import_module(*args).__name__)
show("find_spec child", lambda: (util.find_spec("mem.unused").name, "mem.unused" in sys.modules))
show("find_spec not a package", lambda: util.find_spec("other.x"))


print("-- spec_from_loader")
class FileLoader:
    def __init__(self, package):
        self.package = package

    def get_filename(self, name):
        return "/lib/" + name + ("/__init__.py" if self.package else ".py")

    def is_package(self, name):
        if self.package is None:
            raise ImportError("cannot tell")
        return self.package

for spec in [util.spec_from_loader("p", FileLoader(True)),
             util.spec_from_loader("m", FileLoader(None)),
             util.spec_from_loader("o", FileLoader(True), origin="elsewhere"),
             util.spec_from_loader("f", FileLoader(False), is_package=True)]:
    print(spec.name, spec.origin, spec.has_location, spec.submodule_search_locations)
# A spec the loader gave a file names that file's compiled form; one given
# an origin has no location and so no compiled file.
located = util.spec_from_loader("m", FileLoader(False))
print(located.cached == util.cache_from_source("/lib/m.py"),
      util.spec_from_loader("o", FileLoader(False), origin="/lib/o.py").cached)

print("-- module_from_spec keeps what the loader set")
class Maker:
    def create_module(self, spec):
        made = type(sys)("made_name")
        made.__file__ = "/from/loader.py"
        made.__spec__ = "stale"
        return made

    def exec_module(self, module):
        pass

spec = util.spec_from_file_location("kept", "/from/spec.py", loader=Maker())
made = util.module_from_spec(spec)
print(made.__name__, made.__file__, made.__spec__ is spec, made.__loader__ is spec.loader)

print("-- load_module() only")
class OldLoader:
    def load_module(self, name):
        module = sys.modules.get(name) or type(sys)(name)
        module.__spec__ = getattr(module, "__spec__", None) or ModuleSpec(name, self, origin="own")
        module.loads = getattr(module, "loads", 0) + 1
        sys.modules[name] = module
        return module

class OldFinder:
    @staticmethod
    def find_spec(name, path=None, target=None):
        return ModuleSpec(name, OldLoader(), origin="finder") if name == "oldie" else None

sys.meta_path.insert(0, OldFinder)
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    import oldie
    first = oldie
    print(oldie.loads, oldie.__spec__.origin, type(oldie.__loader__).__name__)
    print(importlib.reload(oldie) is first, oldie.loads, oldie.__spec__.origin)
print(sorted({w.category.__name__ for w in caught}))
sys.meta_path.remove(OldFinder)
sys.meta_path.remove(MemFinder)
