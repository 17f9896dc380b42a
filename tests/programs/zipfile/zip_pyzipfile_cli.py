# PyZipFile.writepy adds compiled modules that import from the archive;
# zipfile.main() lists, tests, extracts and creates archives.
import io
import os
import shutil
import sys
import tempfile
import time
import zipfile
from contextlib import redirect_stdout

tmp = tempfile.mkdtemp()
STAMP = time.mktime((2024, 3, 4, 5, 6, 8, 0, 0, -1))
files = {
    "src/pkg/__init__.py": "from .mod import VALUE\n",
    "src/pkg/mod.py": "VALUE = 'compiled'\n",
    "src/pkg/test_mod.py": "raise SystemExit('filtered out')\n",
    "src/pkg/sub/__init__.py": "",
    "src/pkg/sub/deep.py": "DEPTH = 2\n",
    "src/pkg/plain/x.py": "",
    "src/pkg/notes.txt": "",
    "loose/one.py": "ONE = 1\n",
    "loose/inner/skipped.py": "",
}
for name, text in files.items():
    path = os.path.join(tmp, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
for folder, dirs, names in os.walk(tmp):
    for name in dirs + names:
        os.utime(os.path.join(folder, name), (STAMP, STAMP))

arch = os.path.join(tmp, "py.zip")
with zipfile.PyZipFile(arch, "w", zipfile.ZIP_DEFLATED) as z:
    z.writepy(os.path.join(tmp, "src", "pkg"), filterfunc=lambda p: "test_" not in p)
    z.writepy(os.path.join(tmp, "loose"))
    z.writepy(os.path.join(tmp, "src", "pkg", "mod.py"), "lib")
    try:
        z.writepy(os.path.join(tmp, "src", "pkg", "notes.txt"))
    except RuntimeError as e:
        print("RuntimeError:", e)
with zipfile.ZipFile(arch) as z:
    print(z.namelist())
    print(z.read("one.pyc")[:4] == __import__("importlib.util").util.MAGIC_NUMBER,
          z.getinfo("one.pyc").compress_type)
sys.path.insert(0, arch)
import pkg
import pkg.sub.deep
import one
print(pkg.VALUE, pkg.sub.deep.DEPTH, one.ONE, pkg.__file__ == os.path.join(arch, "pkg", "__init__.pyc"))

# optimize=2 drops docstrings and asserts from the compiled code; a module
# that does not compile is reported and gets no .pyc member.
odd = os.path.join(tmp, "odd")
os.makedirs(odd)
with open(os.path.join(odd, "lean.py"), "w") as f:
    f.write('"""Docs."""\nassert False, "asserts are gone"\nLEAN = 3\n')
with open(os.path.join(odd, "broken.py"), "w") as f:
    f.write("def (:\n")
said = io.StringIO()
arch2 = os.path.join(tmp, "opt.zip")
with zipfile.PyZipFile(arch2, "w", optimize=2) as z:
    sys.stderr, saved = said, sys.stderr
    try:
        with redirect_stdout(said):
            z.writepy(odd)
    finally:
        sys.stderr = saved
    names = z.namelist()
print("lean.pyc" in names, "broken.pyc" in names, "broken.py" in said.getvalue())
sys.path.insert(0, arch2)
import lean
print(lean.LEAN, lean.__doc__)

# The command line.
os.chdir(tmp)
made = os.path.join(tmp, "cli.zip")
zipfile.main(["-c", made, "src/pkg/sub/", "loose/one.py"])
with zipfile.ZipFile(made) as z:
    print([(i.filename, i.compress_type) for i in z.infolist()])

# A directory goes in under its own name, each subdirectory's contents
# right after it; '.' and '..' give their contents at the top.
for name in ("tree/b.txt", "tree/a/z.txt", "tree/a/c/d.txt", "tree/c.txt"):
    os.makedirs(os.path.dirname(name), exist_ok=True)
    open(name, "w").close()
for where, sources in [(tmp, ["tree"]), ("tree/a", ["."]), ("tree/a", [".."]),
                       ("tree/a/c", ["d.txt", "../../b.txt"])]:
    os.chdir(where)
    zipfile.main(["-c", os.path.join(tmp, "tree.zip")] + sources)
    os.chdir(tmp)
    with zipfile.ZipFile("tree.zip") as z:
        print(sources, z.namelist())

zipfile.main(["-l", made])
zipfile.main(["-t", made])
zipfile.main(["-e", made, "out"])
with open(os.path.join("out", "sub", "deep.py")) as f:
    print(sorted(os.listdir("out")), f.read(), end="")

with open(made, "rb") as f:
    damaged = bytearray(f.read())
# The last central directory entry is one.py; its CRC is 16 bytes in.
damaged[damaged.rfind(b"PK\x01\x02") + 16] ^= 0xFF
with open(made, "wb") as f:
    f.write(damaged)
zipfile.main(["-t", made])

err = io.StringIO()
try:
    sys.stderr, saved = err, sys.stderr
    zipfile.main(["--metadata-encoding", "cp437", "-c", made, "loose"])
except SystemExit as e:
    print("exit", e.code, err.getvalue().strip().splitlines()[-1].partition(" error: ")[2])
finally:
    sys.stderr = saved
os.chdir("/")
shutil.rmtree(tmp)
