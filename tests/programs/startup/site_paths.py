# site: the user directories are worked out only when asked for; .pth files
# are read in name order (hidden ones skipped, a UTF-8 byte-order mark
# allowed) and a failing line stops its own file only.
import io
import os
import posix
import site
import sys

print(site.USER_BASE, site.USER_SITE)
os.environ["PYTHONUSERBASE"] = "/ub"
print(site.getusersitepackages(), site.USER_BASE, site.USER_SITE)
os.environ["PYTHONUSERBASE"] = "/elsewhere"
print(site.getuserbase())
print(site.getsitepackages(["/a", "", "/a", "/b"]))

d = "/tmp/dz-site-paths-%d" % posix.getpid()
for sub in ("one", "two", "three", "hidden"):
    os.makedirs(os.path.join(d, sub), exist_ok=True)
files = {
    "b.pth": "\ufefftwo\n",
    "a.pth": "one\n  \n#three\n",
    ".x.pth": "hidden\n",
    "c.pth": "import sys; sys.dz_c = 1\nimport nonexistent_module_dz\nthree\n",
    "d.pth": "three\n",
    "e.txt": "hidden\n",
}
for name, text in files.items():
    with open(os.path.join(d, name), "w", encoding="utf-8") as f:
        f.write(text)
before = len(sys.path)
saved, sys.stderr = sys.stderr, io.StringIO()
try:
    known = site.addsitedir(d, set())
finally:
    err, sys.stderr = sys.stderr.getvalue(), saved
print([os.path.relpath(p, d) for p in sys.path[before:]])
print(sys.dz_c, err.count("\n"), "c.pth" in err, "ModuleNotFoundError" in err)
print(os.path.join(d, "three") in known)

# An entry already on the path, spelled differently, is not added again.
os.chdir(d)
site.addsitedir("one/../one")
print(len(sys.path) - before)

for name in files:
    os.remove(os.path.join(d, name))
for sub in ("one", "two", "three", "hidden"):
    os.rmdir(os.path.join(d, sub))
os.chdir("/")
os.rmdir(d)
