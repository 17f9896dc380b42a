# Finders and loaders of sys.meta_path and sys.path_hooks, module reprs,
# namespace packages, frozen modules and None entries of sys.modules.
import importlib.machinery
import posix
import sys

class Loader:
    def create_module(self, spec):
        return None
    def exec_module(self, module):
        module.made_by = "Loader"
        if module.__name__ == "virtual.replace":
            sys.modules[module.__name__] = "replacement"

class Finder:
    seen = []
    @classmethod
    def find_spec(cls, name, path=None, target=None):
        cls.seen.append((name, path if path is None else list(path)))
        if name.startswith("virtual"):
            return importlib.machinery.ModuleSpec(name, Loader(), is_package=name == "virtual")
        return None

sys.meta_path.insert(0, Finder)
try:
    import virtual.child
    print(virtual.made_by, virtual.child.made_by, virtual.__path__, virtual.child.__package__)
    print(Finder.seen)
    import virtual.replace
    print(sys.modules["virtual.replace"], virtual.replace)
    print(repr(virtual).startswith("<module 'virtual' (<__main__.Loader object at "))
finally:
    sys.meta_path.remove(Finder)

class NoCreate:
    def exec_module(self, module):
        pass
class NoCreateFinder:
    @staticmethod
    def find_spec(name, path=None, target=None):
        if name == "nocreate":
            return importlib.machinery.ModuleSpec(name, NoCreate())
sys.meta_path.insert(0, NoCreateFinder)
try:
    import nocreate
except ImportError as e:
    print(type(e).__name__, e)
finally:
    sys.meta_path.remove(NoCreateFinder)

sys.modules["blocked"] = None
try:
    import blocked
except ModuleNotFoundError as e:
    print(type(e).__name__, e, e.name)
del sys.modules["blocked"]

# Module reprs.
import math
print(repr(math), repr(type(sys)("plain")))
m = type(sys)("located")
m.__file__ = "/x/located.py"
print(repr(m))

# Frozen modules.
import __hello__
__hello__.main()
print(__hello__.__spec__.origin, __hello__.__spec__.loader.__name__, repr(__hello__))
import __phello__.spam
print(__phello__.__path__ is not None, __phello__.spam.__name__, __phello__.spam.__package__)

# A path hook that refuses some entries and a namespace package over two
# directories.
root = f"/tmp/dz_imports_find_{posix.getpid()}"
dirs = [root, root + "/one", root + "/two", root + "/one/nsp", root + "/two/nsp"]
for d in dirs:
    posix.mkdir(d)
with open(root + "/one/nsp/a.py", "w") as f:
    f.write("WHERE = 'one'\n")
with open(root + "/two/nsp/b.py", "w") as f:
    f.write("WHERE = 'two'\n")
hook_calls = []
def hook(entry):
    hook_calls.append(entry.replace(root, "ROOT"))
    raise ImportError("not mine")
sys.path_hooks.insert(0, hook)
sys.path[:0] = [root + "/one", root + "/two"]
try:
    import nsp.a, nsp.b
    print(nsp.a.WHERE, nsp.b.WHERE, [p.replace(root, "ROOT") for p in nsp.__path__])
    print(nsp.__file__ if hasattr(nsp, "__file__") else "no __file__", nsp.__spec__.origin)
    print(repr(nsp).replace(root, "ROOT"))
    print(hook_calls[:2])
    print(type(sys.path_importer_cache[root + "/one"]).__name__)
finally:
    sys.path_hooks.remove(hook)
    del sys.path[:2]
    posix.unlink(root + "/one/nsp/a.py")
    posix.unlink(root + "/two/nsp/b.py")
    for d in reversed(dirs):
        for name in posix.listdir(d):
            if name == "__pycache__":
                for f in posix.listdir(f"{d}/{name}"):
                    posix.unlink(f"{d}/{name}/{f}")
                posix.rmdir(f"{d}/{name}")
        posix.rmdir(d)

# A new submodule is bound on the package object its search path was read
# from, even when sys.modules holds another object by then; a package that
# refuses the attribute goes without it, with no warning, and the submodule
# is imported all the same.
import warnings

class Sealed:
    __slots__ = ()
    __name__ = "sealed"
    __path__ = []

class BindLoader:
    def create_module(self, spec):
        return None
    def exec_module(self, module):
        if module.__name__ == "swap.child":
            sys.modules["swap"] = type(sys)("swap")

class BindFinder:
    @staticmethod
    def find_spec(name, path=None, target=None):
        if name.split(".")[0] in ("swap", "sealed"):
            return importlib.machinery.ModuleSpec(name, BindLoader(), is_package="." not in name)

sys.meta_path.insert(0, BindFinder)
sys.modules["sealed"] = Sealed()
try:
    import swap
    original = swap
    import swap.child
    print(hasattr(original, "child"), hasattr(sys.modules["swap"], "child"))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        import sealed.child
        from sealed import child
    print(child is sys.modules["sealed.child"], [w.category.__name__ for w in caught])
finally:
    sys.meta_path.remove(BindFinder)
    for name in ("swap", "swap.child", "sealed", "sealed.child"):
        sys.modules.pop(name, None)
