# importlib.machinery and importlib.util details: ModuleSpec's computed
# attributes and equality, the compiled-file path functions, loaders that
# only have load_module(), from-list checks, and namespace packages that
# gain a portion when the search path grows.
import importlib
import importlib.machinery as machinery
import importlib.util as util
import posix
import sys
import warnings
from builtins import exec

print("-- ModuleSpec")
spec = machinery.ModuleSpec("pkg.mod", None, origin="/src/pkg/mod.py")
print(spec.parent, spec.has_location, spec.cached)
spec.has_location = True
print(spec.cached == util.cache_from_source("/src/pkg/mod.py"))
spec.cached = "/elsewhere.pyc"
print(spec.cached)
package = machinery.ModuleSpec("pkg", None, is_package=True)
print(package.parent, package.submodule_search_locations)
print(package)
twin = machinery.ModuleSpec("pkg", None, is_package=True)
print(package == twin, package == machinery.ModuleSpec("pkg", None), package == "pkg")
try:
    hash(package)
except TypeError:
    print("unhashable")
print(machinery.ModuleSpec("x", None, loader_state={"k": 1}).loader_state)

print("-- compiled file paths")
tag = sys.implementation.cache_tag
for args, kwargs in [(("/a/b.py",), {}), (("/a/b.py",), {"optimization": 2}), (("/a/b.py",), {"optimization": ""}),
                     (("rel/c.d.py",), {}), (("/a/.foo.py",), {}), (("/b.py",), {})]:
    print(util.cache_from_source(*args, **kwargs).replace(tag, "TAG"))
for bad in ("x-y", "."):
    try:
        util.cache_from_source("/a/b.py", optimization=bad)
    except ValueError:
        print("ValueError", repr(bad))
for path in ("/a/__pycache__/b.TAG.pyc", "/a/__pycache__/b.TAG.opt-1.pyc", "__pycache__/b.TAG.pyc",
             "/a/__pycache__/.foo.TAG.pyc", "/__pycache__/b.TAG.opt-2.pyc"):
    print(util.source_from_cache(path.replace("TAG", tag)))
for path in ("/a/b.TAG.pyc", "/a/__pycache__/b.pyc", "/a/__pycache__/b.TAG.fast.pyc", "/a/__pycache__/b.TAG.x.y.pyc",
             "/a/__pycache__/x.anything.txt", "/a/__pycache__/b.TAG.opt-.pyc", "/a/x__pycache__/b.TAG.pyc"):
    try:
        util.source_from_cache(path.replace("TAG", tag))
    except ValueError:
        print("ValueError", path)
sys.pycache_prefix = "/cache"
print(util.cache_from_source("/a/b.py").replace(tag, "TAG"), util.source_from_cache(f"/cache/a/b.{tag}.pyc"))
print(util.source_from_cache(f"/cache/b.{tag}.pyc"), util.source_from_cache(f"/a/__pycache__/b.{tag}.pyc"))
sys.pycache_prefix = None
print(repr(util.decode_source(b"\xef\xbb\xbfx = 1\ry = 2\r\n")))
print(repr(util.decode_source(b"#!/bin/sh\n# vim: set fileencoding=latin-1 :\ns = '\xe9'\n")))

print("-- load_module() only")
class OldLoader:
    def load_module(self, name):
        module = type(sys)(name)
        module.ran = True
        sys.modules[name] = module
        return module

class OldFinder:
    @staticmethod
    def find_spec(name, path=None, target=None):
        if name == "old_style":
            return machinery.ModuleSpec(name, OldLoader())
        return None

sys.meta_path.insert(0, OldFinder)
try:
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        import old_style
    print(old_style.ran, type(old_style.__loader__).__name__, old_style.__spec__.name, repr(old_style.__package__))
    print([w.category.__name__ for w in caught])
finally:
    sys.meta_path.remove(OldFinder)

print("-- from-lists")
for fromlist in ([1], ["util", b"x"]):
    try:
        __import__("importlib", fromlist=fromlist)
    except TypeError as e:
        print("TypeError", e)
star = type(sys)("starpkg")
star.__path__ = []
star.__all__ = ["ok", 2]
sys.modules["starpkg"] = star
try:
    __import__("starpkg", fromlist=["*"])
except TypeError as e:
    print("TypeError", e)
del sys.modules["starpkg"]

print("-- namespace portions")
root = f"/tmp/dz_imports_mach_{posix.getpid()}"
for d in (root, root + "/one", root + "/two", root + "/one/spread", root + "/two/spread"):
    posix.mkdir(d)
with open(root + "/two/spread/late.py", "w") as f:
    f.write("HERE = 'two'\n")
sys.path.append(root + "/one")
try:
    import spread
    print([p.replace(root, "ROOT") for p in spread.__path__], len(spread.__path__))
    sys.path.append(root + "/two")
    print([p.replace(root, "ROOT") for p in spread.__path__])
    import spread.late
    print(spread.late.HERE, type(spread.__loader__).__name__, spread.__spec__.loader is spread.__loader__)
    # The namespace loader has fixed answers; its deprecated load_module()
    # warns and hands back the registered package with its portions intact.
    loader = spread.__loader__
    body = {}
    exec(loader.get_code("spread"), body)
    print(loader.is_package("spread"), repr(loader.get_source("spread")), sorted(body) == ["__builtins__"],
          loader.create_module(spread.__spec__), spread.__spec__.submodule_search_locations is spread.__path__)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        again = loader.load_module("spread")
    print(again is spread, [w.category.__name__ for w in caught],
          [p.replace(root, "ROOT") for p in spread.__path__])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        fresh = loader.load_module("spread_twin")
    print(sys.modules.pop("spread_twin") is fresh, fresh.__loader__ is loader, list(fresh.__path__))
    # The path shows the portions its search path holds now, then what the
    # program appended: it shrinks as entries leave sys.path, down to empty.
    spread.__path__.append("/added")
    sys.path.remove(root + "/two")
    print([p.replace(root, "ROOT") for p in spread.__path__], spread.__path__[-1], "/added" in spread.__path__)
    sys.path.remove(root + "/one")
    print(list(spread.__path__), len(spread.__path__))
    # A namespace package found along a path of the caller's (a one-shot
    # iterator here) keeps searching that path, not sys.path.
    found = machinery.PathFinder.find_spec("spread", iter([root + "/one", root + "/two"]))
    search = found.submodule_search_locations
    print([p.replace(root, "ROOT") for p in search], search[1].replace(root, "ROOT"), root + "/one/spread" in search)
    # A spec made by hand with a namespace loader gets the namespace repr.
    made = util.module_from_spec(machinery.ModuleSpec("handmade", machinery.NamespaceLoader("handmade", [], None),
                                                      is_package=True))
    made.__path__.append("/x")
    print(repr(made))
finally:
    for entry in (root + "/one", root + "/two"):
        if entry in sys.path:
            sys.path.remove(entry)
    posix.unlink(root + "/two/spread/late.py")
    for d in (root + "/two/spread", root + "/one/spread", root + "/two", root + "/one", root):
        for name in posix.listdir(d):
            if name == "__pycache__":
                for f in posix.listdir(f"{d}/{name}"):
                    posix.unlink(f"{d}/{name}/{f}")
                posix.rmdir(f"{d}/{name}")
        posix.rmdir(d)
