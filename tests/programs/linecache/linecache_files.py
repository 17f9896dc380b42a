# linecache: reading lines of files (coding declarations, line ends, a
# missing final newline), the cache and its staleness checks, files found
# on sys.path, loader-supplied text, and traceback taking its lines from here.
import linecache, os, sys, tempfile, traceback
from builtins import compile, exec

d = tempfile.mkdtemp()
path = os.path.join(d, "src_mod.py")
with open(path, "wb") as f:
    f.write(b"# -*- coding: latin-1 -*-\r\nname = '\xe9t\xe9'\r\nx = 1\rlast = 2")

for n in [0, 1, 2, 3, 4, 5, -1]:
    print(n, repr(linecache.getline(path, n)))
print(linecache.getlines(path) is linecache.getlines(path), path in linecache.cache)
size, mtime, lines, full = linecache.cache[path]
print(size, full == path, len(lines))

# A changed file: the cache answers until checkcache() drops the stale entry.
with open(path, "w") as f:
    f.write("changed = True\n")
print(repr(linecache.getline(path, 1)))
linecache.checkcache(path)
print(repr(linecache.getline(path, 1)), repr(linecache.getline(path, 2)))
os.remove(path)
linecache.checkcache()
print(path in linecache.cache, linecache.getlines(path), repr(linecache.getline(path, 1)))

# Pseudo-files and unreadable names give nothing and cache nothing.
for name in ["<stdin>", "<string>", "", os.path.join(d, "missing.py")]:
    print(repr(name[-11:]), repr(linecache.getline(name, 1)), name in linecache.cache)

# A relative name is looked up on sys.path; a BOM with no declaration is UTF-8.
with open(os.path.join(d, "rel_mod.py"), "wb") as f:
    f.write(b"\xef\xbb\xbfs = '\xe2\x82\xac'\n")
sys.path.insert(0, d)
print(repr(linecache.getline("rel_mod.py", 1)), linecache.cache["rel_mod.py"][3] == os.path.join(d, "rel_mod.py"))
print(linecache.updatecache("rel_mod.py"))

# Text from a module's loader, fetched only when a line is asked for.
class Loader:
    calls = 0
    def get_source(self, name):
        Loader.calls += 1
        return f"# source of {name}\nvalue = 42"

g = {"__name__": "virtual.mod", "__loader__": Loader()}
print(linecache.lazycache("virtual/mod.py", g), len(linecache.cache["virtual/mod.py"]), Loader.calls)
print(linecache.lazycache("virtual/mod.py", g), linecache.lazycache("<x>", g), linecache.lazycache("other.py", None),
      linecache.lazycache("other.py", {"__name__": "m"}))
print(repr(linecache.getline("virtual/mod.py", 2)), Loader.calls, linecache.cache["virtual/mod.py"][1])
print(linecache.getlines("virtual/mod.py"), Loader.calls)
print(repr(linecache.getline("virtual2.py", 1, {"__name__": "v2", "__loader__": Loader()})), Loader.calls)

linecache.clearcache()
print(linecache.cache)

# traceback reads its source lines through linecache.
fake = os.path.join(d, "not_on_disk.py")
linecache.cache[fake] = (1, None, ["raise KeyError('k')  # the cached line\n"], fake)
try:
    exec(compile("raise KeyError('k')", fake, "exec"))
except KeyError as e:
    print(traceback.extract_tb(e.__traceback__)[-1].line)

with open(os.path.join(d, "boom_mod.py"), "w") as f:
    f.write("def boom():\n    return 1 / 0\n")
import boom_mod
try:
    boom_mod.boom()
except ZeroDivisionError as e:
    fs = traceback.extract_tb(e.__traceback__)[-1]
    print(fs.name, fs.lineno, fs.line)

import shutil
shutil.rmtree(d)
