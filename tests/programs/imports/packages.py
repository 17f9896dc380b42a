# Packages and relative imports from modules on disk, set up in a fresh
# directory put first on sys.path.
import posix
import sys

root = f"/tmp/dz_imports_pkg_{posix.getpid()}"
files = {
    "pkg/__init__.py": "print('init', __name__, __package__)\nVALUE = 'pkg'\n",
    "pkg/sub/__init__.py": "from .. import VALUE as PARENT\nfrom . import leaf\n",
    "pkg/sub/leaf.py": "from ..sibling import NAME\nfrom . import __name__ as here\n",
    "pkg/sibling.py": "NAME = 'sibling'\n",
    "pkg/deep/__init__.py": "",
    "pkg/deep/er.py": "from .. import VALUE\nfrom ..sub import leaf\n",
    "flat.py": "import pkg.sub.leaf\nRESULT = pkg.sub.leaf.NAME\n",
}
made = []
def write(rel, text):
    path = f"{root}/{rel}"
    parts = rel.split("/")[:-1]
    for i in range(len(parts) + 1):
        d = "/".join([root] + parts[:i])
        try:
            posix.mkdir(d)
            made.append(d)
        except FileExistsError:
            pass
    with open(path, "w") as f:
        f.write(text)

for rel, text in files.items():
    write(rel, text)
sys.path.insert(0, root)
try:
    import pkg.sub
    print(pkg.sub.PARENT, pkg.sub.leaf.NAME, pkg.sub.leaf.here)
    print(pkg.__path__ == [root + "/pkg"], pkg.__file__ == root + "/pkg/__init__.py")
    print(pkg.__spec__.name, pkg.__spec__.parent, pkg.sub.leaf.__spec__.parent, pkg.sub.leaf.__package__)
    print(pkg.__spec__.origin == pkg.__file__, pkg.__spec__.has_location, pkg.__spec__.submodule_search_locations == pkg.__path__)
    # Attributes for submodules are set on the parent package.
    print(pkg.sub is sys.modules["pkg.sub"], pkg.sibling is sys.modules["pkg.sibling"])
    from pkg.deep import er
    print(er.VALUE, er.leaf is pkg.sub.leaf)
    import flat
    print(flat.RESULT)
    # import a.b.c binds a; from a.b import c binds c; import a.b.c as c binds c.
    import pkg.sub.leaf as leaf
    print(leaf is sys.modules["pkg.sub.leaf"])
    m = __import__("pkg.sub.leaf")
    print(m is pkg)
    m = __import__("pkg.sub.leaf", fromlist=["x"])
    print(m is leaf)
    m = __import__("leaf", globals={"__package__": "pkg.sub"}, fromlist=None, level=1)
    print(m is leaf)
    m = __import__("", globals={"__package__": "pkg.sub"}, level=1)
    print(m is pkg.sub)
    m = __import__("sub.leaf", globals={"__package__": "pkg"}, level=1)
    print(m is pkg.sub)
    m = __import__("sibling", globals={"__package__": "pkg.sub"}, fromlist=["NAME"], level=2)
    print(m is pkg.sibling)
    # Not a package.
    try:
        import pkg.sibling.nothing
    except ModuleNotFoundError as e:
        print(type(e).__name__, e, e.name)
    try:
        import pkg.missing
    except ModuleNotFoundError as e:
        print(type(e).__name__, e, e.name)
    try:
        from pkg import missing
    except ImportError as e:
        print(type(e).__name__, e.name, e.name_from, str(e).replace(root, "ROOT"))
    # A submodule the package never imported is imported by from-import.
    from pkg import sibling as again
    print(again is pkg.sibling)
finally:
    sys.path.remove(root)
    for rel in files:
        posix.unlink(f"{root}/{rel}")
    for d in reversed(made):
        for name in posix.listdir(d):
            if name == "__pycache__":
                for f in posix.listdir(f"{d}/{name}"):
                    posix.unlink(f"{d}/{name}/{f}")
                posix.rmdir(f"{d}/{name}")
        posix.rmdir(d)
