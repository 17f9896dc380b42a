# How the path-based finder turns path entries into finders and specs:
# sys.path_importer_cache gets one key per entry tried (None when no hook
# accepts it), '' stands for the current directory and is cached under its
# name, a vanished current directory is passed over, an empty
# sys.path_hooks gives an ImportWarning on each new entry, and a regular
# package anywhere on the path wins over namespace portions met before it.
import importlib.machinery as machinery
import posix
import sys
import warnings

root = f"/tmp/dz_path_entries_{posix.getpid()}"
folders = [root, f"{root}/one", f"{root}/one/pkg", f"{root}/two", f"{root}/two/pkg", f"{root}/three"]
for folder in folders:
    posix.mkdir(folder)
for path, text in ((f"{root}/two/pkg/__init__.py", "WHERE = 'two'\n"), (f"{root}/file.txt", "")):
    with open(path, "w") as f:
        f.write(text)
home = posix.getcwd()
cache = sys.path_importer_cache
find = machinery.PathFinder.find_spec

def show(value):
    return repr(value).replace(root, "ROOT")

try:
    print("-- portions and packages")
    spec = find("pkg", [f"{root}/one", f"{root}/two"])
    print(show(spec.origin), show(spec.submodule_search_locations))
    spec = find("pkg", [f"{root}/one", f"{root}/three", 7])
    print(spec.origin, type(spec.loader).__name__, show(list(spec.submodule_search_locations)))
    print(find("pkg", [f"{root}/three"]), find("nothing", [f"{root}/one", f"{root}/two"]))

    print("-- the cache")
    print(find("pkg", [f"{root}/file.txt", f"{root}/missing"]))
    print([type(cache.get(f"{root}/{key}", "absent")).__name__ for key in ("one", "file.txt", "missing", "four")])
    posix.chdir(f"{root}/two")
    print(show(find("pkg", [""]).origin), "" in cache, type(cache[f"{root}/two"]).__name__)

    print("-- a vanished current directory")
    posix.mkdir(f"{root}/gone")
    posix.chdir(f"{root}/gone")
    posix.rmdir(f"{root}/gone")
    before = set(cache)
    print(show(find("pkg", ["", f"{root}/two"]).origin), set(cache) - before)
    posix.chdir(home)

    print("-- no hooks")
    saved = sys.path_hooks
    sys.path_hooks = []
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            print(find("pkg", [f"{root}/four"]) is None)
            find("pkg", [f"{root}/four"])
        print([f"{w.category.__name__}: {w.message}" for w in caught], cache[f"{root}/four"])
    finally:
        sys.path_hooks = saved
finally:
    posix.chdir(home)
    for path in (f"{root}/two/pkg/__init__.py", f"{root}/file.txt"):
        posix.unlink(path)
    for folder in reversed(folders):
        posix.rmdir(folder)
    for key in [key for key in cache if isinstance(key, str) and key.startswith(root)]:
        del cache[key]
