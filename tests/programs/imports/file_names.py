# Which names in a directory on sys.path make which modules: a file counts
# by its stem and one of the loader suffixes, a directory with __init__ is a
# regular package (ahead of a module file of the same name), a module file
# is ahead of a directory without __init__, which is a namespace portion;
# other names (more dots, no suffix) make nothing.
import importlib
import posix
import py_compile
import sys

root = f"/tmp/dz_file_names_{posix.getpid()}"
texts = {
    "plain.py": "WHAT = 'plain'\n",
    "dotted.extra.py": "WHAT = 'dotted'\n",
    "bare": "WHAT = 'bare'\n",
    "both.py": "WHAT = 'module'\n",
    "both/__init__.py": "WHAT = 'package'\n",
    "nsdir.py": "WHAT = 'module beside a plain directory'\n",
    "nsdir/x.txt": "",
    "onlyns/inner.py": "WHAT = 'inner'\n",
    "compiled_src.py": "WHAT = 'compiled'\n",
}
made = [root]
posix.mkdir(root)
for rel, text in texts.items():
    folder = rel.rpartition("/")[0]
    if folder and f"{root}/{folder}" not in made:
        posix.mkdir(f"{root}/{folder}")
        made.append(f"{root}/{folder}")
    with open(f"{root}/{rel}", "w") as f:
        f.write(text)
# A compiled file with no source beside it.
py_compile.compile(f"{root}/compiled_src.py", cfile=f"{root}/compiled.pyc")
posix.unlink(f"{root}/compiled_src.py")
sys.path.insert(0, root)

def where(module):
    spec = module.__spec__
    origin = spec.origin.replace(root, "ROOT") if spec.origin else spec.origin
    return f"{module.__name__}: {origin} {type(spec.loader).__name__}"

try:
    import plain, both, nsdir, onlyns.inner, compiled
    for m in (plain, both, nsdir, compiled):
        print(where(m), m.WHAT)
    print(onlyns.__spec__.origin, [p.replace(root, "ROOT") for p in onlyns.__path__], onlyns.inner.WHAT)
    for name in ("dotted", "dotted.extra", "bare", "x"):
        try:
            importlib.import_module(name)
        except ModuleNotFoundError as e:
            print("not found:", e.name)
    # A file added later is found once the directory has changed.
    with open(f"{root}/late.py", "w") as f:
        f.write("WHAT = 'late'\n")
    importlib.invalidate_caches()
    import late
    print(where(late), late.WHAT)
finally:
    sys.path.remove(root)
    for folder in reversed(made):
        for name in posix.listdir(folder):
            path = f"{folder}/{name}"
            if name == "__pycache__":
                for f in posix.listdir(path):
                    posix.unlink(f"{path}/{f}")
                posix.rmdir(path)
            elif f"{path}" not in made:
                posix.unlink(path)
        posix.rmdir(folder)
