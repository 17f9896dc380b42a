# Circular imports: a module importing a partially initialised one sees
# what it has defined so far; names it has not defined yet give the
# circular-import messages.
import posix
import sys

root = f"/tmp/dz_imports_circ_{posix.getpid()}"
files = {
    "ca.py": "A1 = 1\nimport cb\nA2 = cb.B\n",
    "cb.py": "import ca\nB = ca.A1 + 1\ntry:\n    ca.A2\nexcept AttributeError as e:\n    print('cb:', str(e).replace(__file__.rpartition('/')[0], 'ROOT'))\n",
    "fa.py": "from fb import B\nA = 1\n",
    "fb.py": "from fa import A\nB = 2\n",
    "cp/__init__.py": "from .one import ONE\n",
    "cp/one.py": "from . import two\nONE = 1\n",
    "cp/two.py": "import cp\ntry:\n    cp.one\nexcept AttributeError as e:\n    print('two:', str(e).replace(__file__.rpartition('/')[0], 'HERE'))\n",
    "cq/__init__.py": "",
    "cq/one.py": "import cq.two\nONE = 1\n",
    "cq/two.py": "import cq\ntry:\n    cq.one\nexcept AttributeError as e:\n    print('cq.two:', e)\n",
    "selfimp.py": "import selfimp\nprint('self', selfimp is __import__('sys').modules['selfimp'])\n",
    "broken.py": "X = 1\nraise ValueError('broken module')\n",
}
posix.mkdir(root)
posix.mkdir(root + "/cp")
posix.mkdir(root + "/cq")
for rel, text in files.items():
    with open(f"{root}/{rel}", "w") as f:
        f.write(text)
sys.path.insert(0, root)
def show(e):
    print(type(e).__name__, "|", str(e).replace(root, "ROOT"), "|", e.name)
try:
    import ca
    print(ca.A2)
    try:
        import fa
    except ImportError as e:
        show(e)
    print("fa" in sys.modules, "fb" in sys.modules)
    import cp
    print(cp.ONE, cp.one.two.__name__)
    import cq.one
    print(cq.one.ONE)
    import selfimp
    # A module whose code fails is removed from sys.modules; importing it
    # again runs it again.
    for attempt in range(2):
        try:
            import broken
        except ValueError as e:
            print(e, "broken" in sys.modules)
finally:
    sys.path.remove(root)
    for rel in files:
        posix.unlink(f"{root}/{rel}")
    for d in (root + "/cp", root + "/cq", root):
        for name in posix.listdir(d):
            if name == "__pycache__":
                for f in posix.listdir(f"{d}/{name}"):
                    posix.unlink(f"{d}/{name}/{f}")
                posix.rmdir(f"{d}/{name}")
    posix.rmdir(root + "/cp")
    posix.rmdir(root + "/cq")
    posix.rmdir(root)
