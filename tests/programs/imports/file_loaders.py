# The file loaders and spec_from_file_location over files in a fresh
# directory: compiled files a sourceless loader rejects (all with ImportError), what a
# finder tells its loaders about packages, loader identity, and how
# spec_from_file_location picks a loader and decides on packages.
import importlib
import importlib.util as util
import marshal
import posix
import sys
from builtins import compile, exec
from importlib.machinery import SourceFileLoader, SourcelessFileLoader

root = f"/tmp/dz_imports_loaders_{posix.getpid()}"
made = []


def write(rel, data):
    path = f"{root}/{rel}"
    with open(path, "wb") as f:
        f.write(data)
    made.append(path)
    return path


posix.mkdir(root)
posix.mkdir(root + "/lpkg")
code = marshal.dumps(compile("KIND = 'compiled'\n", "x.py", "exec"))
good_header = util.MAGIC_NUMBER + bytes(12)
try:
    print("-- compiled-file headers")
    for label, data in [("good", good_header + code),
                        ("bad magic", b"\0\0\0\0" + bytes(12) + code),
                        ("short", util.MAGIC_NUMBER + bytes(4)),
                        ("unknown flags", util.MAGIC_NUMBER + (4).to_bytes(4, "little") + bytes(8) + code),
                        ("not code", good_header + marshal.dumps(42)),
                        ("damaged body", good_header + code[:3])]:
        path = write(label.replace(" ", "_") + ".pyc", data)
        loader = SourcelessFileLoader("m", path)
        try:
            namespace = {}
            exec(loader.get_code("m"), namespace)
            print(label, namespace["KIND"])
        except (ImportError, EOFError) as e:
            print(label, type(e).__name__, e.name if isinstance(e, ImportError) else "-")

    print("-- what the finder tells the loader")
    write("lpkg/__init__.py", b"")
    write("lpkg/mod.py", b"")
    write("plain.py", b"")
    sys.path.insert(0, root)
    importlib.invalidate_caches()
    import lpkg.mod
    import plain
    print(lpkg.__loader__.is_package("lpkg"), lpkg.mod.__loader__.is_package("lpkg.mod"),
          plain.__loader__.is_package("plain"))
    print(lpkg.__spec__.submodule_search_locations == [root + "/lpkg"], lpkg.mod.__spec__.submodule_search_locations)
    try:
        plain.__loader__.get_filename("other")
    except ImportError as e:
        print("get_filename of another module: ImportError", e.name)
    a = SourceFileLoader("plain", root + "/plain.py")
    print(a == plain.__loader__, hash(a) == hash(plain.__loader__),
          a == SourceFileLoader("plain", root + "/lpkg/mod.py"), a == SourcelessFileLoader("plain", root + "/plain.py"))
    # A loader made by hand tells packages by the file's name.
    print(SourceFileLoader("lpkg", root + "/lpkg/__init__.py").is_package("lpkg"), a.is_package("plain"))
    # Loader classes given to FileFinder are called with (fullname, path):
    # a class of the user's, and a subclass of ours that narrows __init__.
    class Recorder:
        def __init__(self, fullname, path):
            self.args = (fullname, path.replace(root, "ROOT"))
    class Narrow(SourceFileLoader):
        def __init__(self, fullname, path):
            super().__init__(fullname, path)
    hook = importlib.machinery.FileFinder.path_hook((Recorder, [".py"]))
    for name in ("plain", "lpkg"):
        spec = hook(root).find_spec(name)
        print(spec.loader.args, spec.submodule_search_locations == [root + "/lpkg"])
    spec = importlib.machinery.FileFinder(root, (Narrow, [".py"])).find_spec("lpkg")
    print(type(spec.loader).__name__, spec.loader.is_package("lpkg"))

    print("-- spec_from_file_location")
    posix.chdir(root)
    # Search locations left None, passed or omitted, are the loader's call
    # (none without is_package); an empty list declares a package that searches
    # its file's directory.
    for args, kwargs in [(("plain", "plain.py"), {}),
                         (("lpkg", root + "/lpkg/__init__.py"), {}),
                         (("lpkg", root + "/lpkg/__init__.py"), {"submodule_search_locations": None}),
                         (("odd", root + "/plain.py"), {"submodule_search_locations": []}),
                         (("data", root + "/notes.txt"), {}),
                         (("c", root + "/good.pyc"), {}),
                         (("bare", root + "/plain.py"), {"loader": object()})]:
        spec = util.spec_from_file_location(*args, **kwargs)
        if spec is None:
            print(args[0], None)
            continue
        search = spec.submodule_search_locations
        print(spec.name, spec.origin.replace(root, "ROOT"), spec.has_location, type(spec.loader).__name__,
              None if search is None else [p.replace(root, "ROOT") for p in search])
    # The caller's list is never changed: an empty one stays empty (the spec
    # gets a list of its own naming the directory); a full one is the spec's.
    empty, full = [], ["/x"]
    spec = util.spec_from_file_location("odd", root + "/plain.py", submodule_search_locations=empty)
    print(empty, spec.submodule_search_locations is empty)
    spec = util.spec_from_file_location("odd", root + "/plain.py", submodule_search_locations=full)
    print(full, spec.submodule_search_locations is full)

    print("-- the compiled file a spec names")
    # Finders and spec_from_file_location fill in `cached`: the cache file
    # of a source, the file itself when it is compiled, nothing otherwise.
    tag = sys.implementation.cache_tag
    finder = importlib.machinery.FileFinder(root, (SourceFileLoader, [".py"]), (SourcelessFileLoader, [".pyc"]))
    for spec in (finder.find_spec("plain"), finder.find_spec("lpkg"), finder.find_spec("good"),
                 util.spec_from_file_location("c", root + "/good.pyc"),
                 util.spec_from_file_location("d", root + "/notes.txt", loader=SourceFileLoader("d", root + "/notes.txt"))):
        print(spec.name, spec.cached and spec.cached.replace(root, "ROOT").replace(tag, "TAG"))
finally:
    posix.chdir("/")
    if root in sys.path:
        sys.path.remove(root)
    for path in made:
        posix.unlink(path)
    for d in (root + "/lpkg", root):
        for name in posix.listdir(d):
            if name == "__pycache__":
                for f in posix.listdir(f"{d}/{name}"):
                    posix.unlink(f"{d}/{name}/{f}")
                posix.rmdir(f"{d}/{name}")
        posix.rmdir(d)
