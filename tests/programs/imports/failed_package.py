# A package whose import fails part-way can be imported again: the module
# that failed is gone from sys.modules, the submodules it imported before
# the failure stay there (and are not run again), and the package made
# anew finds them bound as its attributes, as its code expects.
import shutil
import sys
import tempfile


class Refuse:
    """A finder asked first that fails the import of the names it holds."""

    def __init__(self, *names):
        self.names = names

    def find_spec(self, name, path=None, target=None):
        if name in self.names:
            raise MemoryError(f"no memory for {name}")
        return None


def attempt(name):
    try:
        __import__(name)
        print("import", name, "-> ok")
    except Exception as e:
        print("import", name, "->", type(e).__name__, e)


root = tempfile.mkdtemp()
files = {
    "tally.py": "runs = []\n",
    "starpkg/__init__.py": (
        "from .alpha import *\n"
        "from .beta import *\n"
        "__all__ = alpha.__all__ + beta.__all__\n"
    ),
    "starpkg/alpha.py": "import tally\ntally.runs.append(__name__)\n__all__ = ['A']\nA = 1\n",
    "starpkg/beta.py": "import tally\ntally.runs.append(__name__)\n__all__ = ['B']\nB = 2\n",
    "dotted/__init__.py": "import dotted.inner.leaf\nLEAF = dotted.inner.leaf.NAME\n",
    "dotted/inner/__init__.py": "import dotted.inner.leaf\nimport dotted.inner.other\nBOTH = (leaf.NAME, other.NAME)\n",
    "dotted/inner/leaf.py": "NAME = 'leaf'\n",
    "dotted/inner/other.py": "NAME = 'other'\n",
    "later/__init__.py": "",
    "later/good.py": "",
    "later/bad.py": "import later.good\nraise ValueError('bad body')\n",
}
for rel, text in files.items():
    path = root + "/" + rel
    parts = rel.split("/")
    for i in range(1, len(parts)):
        try:
            __import__("os").mkdir(root + "/" + "/".join(parts[:i]))
        except FileExistsError:
            pass
    with open(path, "w") as f:
        f.write(text)
sys.path.insert(0, root)
try:
    # The second of two star-imported submodules fails.
    refuse = Refuse("starpkg.beta")
    sys.meta_path.insert(0, refuse)
    attempt("starpkg")
    print(sorted(n for n in sys.modules if n.startswith("starpkg")))
    sys.meta_path.remove(refuse)
    import starpkg
    import tally
    print(starpkg.__all__, starpkg.A, starpkg.B)
    print(starpkg.alpha is sys.modules["starpkg.alpha"], starpkg.beta is sys.modules["starpkg.beta"])
    print(tally.runs)

    # A subpackage fails on its second submodule; its parent fails with it.
    refuse = Refuse("dotted.inner.other")
    sys.meta_path.insert(0, refuse)
    attempt("dotted")
    print(sorted(n for n in sys.modules if n.startswith("dotted")))
    sys.meta_path.remove(refuse)
    import dotted
    print(dotted.LEAF, dotted.inner.BOTH, dotted.inner.leaf is sys.modules["dotted.inner.leaf"])

    # A submodule of a package already imported fails: the package keeps no
    # attribute for it, and keeps the one for the submodule that worked.
    import later
    for _ in range(2):
        attempt("later.bad")
        print("later.bad" in sys.modules, hasattr(later, "bad"), later.good is sys.modules["later.good"])

    # The library package of the report: asyncio, its tasks module refused.
    refuse = Refuse("asyncio.tasks")
    sys.meta_path.insert(0, refuse)
    attempt("asyncio")
    print("asyncio" in sys.modules, "asyncio.tasks" in sys.modules, "asyncio.events" in sys.modules)
    sys.meta_path.remove(refuse)
    import asyncio

    async def main():
        await asyncio.sleep(0)
        return "ran"

    print(asyncio.run(main()), asyncio.events is sys.modules["asyncio.events"])
finally:
    sys.path.remove(root)
    shutil.rmtree(root)
