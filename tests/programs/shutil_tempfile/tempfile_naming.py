# How tempfile picks names and places, what it reports to audit hooks, and
# which errors end a search for a free name.
import errno, os, pathlib, sys, tempfile

base = tempfile.mkdtemp(prefix="dznaming_")

# Audit hooks hear of every named file and directory made, with the path
# the caller gets back (bytes when the caller gave bytes).
heard = []
listening = False
def hook(event, args):
    if listening and event.startswith("tempfile."):
        heard.append((event, args))
sys.addaudithook(hook)
listening = True
fd, fpath = tempfile.mkstemp(dir=base)
os.close(fd)
dpath = tempfile.mkdtemp(dir=base)
bdpath = tempfile.mkdtemp(dir=os.fsencode(base))
with tempfile.NamedTemporaryFile(dir=base) as named:
    pass
listening = False
print(heard == [("tempfile.mkstemp", (fpath,)), ("tempfile.mkdtemp", (dpath,)),
                ("tempfile.mkdtemp", (bdpath,)), ("tempfile.mkstemp", (named.name,))])
print([type(args[0]).__name__ for _, args in heard])

# Bytes come back byte for byte, also when they are not valid UTF-8;
# a path-like directory gives str.
odd = os.path.join(os.fsencode(base), b"odd\xff")
os.mkdir(odd)
made = tempfile.mkdtemp(prefix=b"p\xfe", suffix=b"\xfd", dir=odd)
print(os.path.dirname(made) == odd, os.path.basename(made)[:2], os.path.basename(made)[-1:],
      os.path.isdir(made))
with tempfile.NamedTemporaryFile(dir=odd) as f:
    print(type(f.name).__name__, os.path.dirname(f.name) == odd, os.path.exists(f.name))
fd, p = tempfile.mkstemp(dir=pathlib.Path(base), suffix=".x")
os.close(fd)
print(type(p).__name__, p.endswith(".x"))
for args in (dict(prefix=b"a", suffix="b"), dict(suffix=b"b", dir=pathlib.Path(base))):
    try:
        tempfile.mkdtemp(**args)
    except TypeError as e:
        print("TypeError:", e)

# A name that exists means another name, up to TMP_MAX of them; any other
# error ends the search at once.
real_open, real_mkdir = os.open, os.mkdir
calls = []
def refusing(kind):
    def fake(path, *args, **kw):
        calls.append(path)
        raise kind(errno.EEXIST if kind is FileExistsError else errno.EACCES, "refused", path)
    return fake
tempfile.TMP_MAX = 5
for name, fn, target in (("mkstemp", tempfile.mkstemp, "open"),
                         ("mkdtemp", tempfile.mkdtemp, "mkdir"),
                         ("NamedTemporaryFile", tempfile.NamedTemporaryFile, "open")):
    for kind in (FileExistsError, PermissionError):
        calls.clear()
        setattr(os, target, refusing(kind))
        try:
            fn(dir=base)
        except OSError as e:
            print(name, type(e).__name__, e.errno == (errno.EEXIST if kind is FileExistsError else errno.EACCES),
                  e.strerror, len(calls), len(set(calls)))
        finally:
            os.open, os.mkdir = real_open, real_mkdir
tempfile.TMP_MAX = 10000
print(sorted(os.listdir(base)) == sorted(os.path.basename(x) for x in (fpath, dpath, os.fsdecode(bdpath), "odd\udcff", p)))

# The default directory: the first place from TMPDIR, TEMP, TMP, the
# usual system directories and the working directory where a file can be
# made; a relative place is made absolute; the probing leaves nothing.
def default_with(**env):
    for var in ("TMPDIR", "TEMP", "TMP"):
        os.environ.pop(var, None)
    os.environ.update(env)
    tempfile.tempdir = None
    return tempfile.gettempdir()

os.chdir(base)
os.mkdir("rel")
print(default_with(TMPDIR="rel") == os.path.join(base, "rel"), os.listdir("rel"))
print(default_with(TMPDIR=os.path.join(base, "missing"), TEMP=dpath) == dpath, os.listdir(dpath))
print(default_with(TMP=fpath) == "/tmp")

# Places where a probe keeps colliding, or is refused, are passed over;
# with nowhere usable the error lists the places tried.
def probe_open(path, flags, mode=0o777, **kw):
    if os.path.dirname(path) == dpath:
        raise FileExistsError(errno.EEXIST, "exists", path)
    if os.path.dirname(path) != os.path.join(base, "rel"):
        raise PermissionError(errno.EACCES, "refused", path)
    return real_open(path, flags, mode, **kw)
os.open = probe_open
print(default_with(TMPDIR=dpath, TEMP="rel") == os.path.join(base, "rel"))
try:
    default_with(TMPDIR=dpath)
except FileNotFoundError as e:
    print(e.errno == errno.ENOENT, e.strerror.startswith("No usable temporary directory found in ["),
          repr(dpath) in e.strerror, "'/tmp', '/var/tmp', '/usr/tmp'" in e.strerror)
os.open = real_open
os.chdir("/")

import shutil
shutil.rmtree(base)
print(os.path.exists(base))
