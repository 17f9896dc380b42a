# get_terminal_size: the environment, then the terminal, then the fallback,
# decided for each dimension on its own; which() search paths; what
# make_archive reports to a logger.
import os, shutil, sys

real_query = os.get_terminal_size
def answer(value):
    def query(fd):
        if isinstance(value, Exception):
            raise value
        return os.terminal_size(value)
    return query

cases = [
    # COLUMNS, LINES, what the terminal says
    ("100", "40", OSError("not a terminal")),
    ("100", None, (90, 30)),
    (None, "12", (90, 30)),
    ("0", "-3", (90, 30)),
    ("abc", " 7 ", (90, 30)),
    (None, None, (0, 33)),
    (None, None, (91, 0)),
    (None, None, OSError("not a terminal")),
    (None, None, ValueError("closed")),
]
for columns, lines, terminal in cases:
    for name, value in (("COLUMNS", columns), ("LINES", lines)):
        if value is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = value
    os.get_terminal_size = answer(terminal)
    print(columns, lines, tuple(shutil.get_terminal_size((70, 20))))
os.get_terminal_size = answer((91, 31))
saved = sys.__stdout__
sys.__stdout__ = None
print("no stdout", tuple(shutil.get_terminal_size((70, 20))))
sys.__stdout__ = saved
print("default", tuple(shutil.get_terminal_size()) == (91, 31), type(shutil.get_terminal_size()).__name__)
os.get_terminal_size = real_query
os.environ.pop("COLUMNS", None)
os.environ.pop("LINES", None)

# which: PATH missing means os.defpath; an empty path finds nothing; the
# result has the command's type whatever the path's type.
base = "/tmp/dz_shutil_queries_%d" % os.getpid()
os.makedirs(base + "/one")
os.makedirs(base + "/two")
for folder in ("one", "two"):
    with open(base + "/" + folder + "/tool", "w") as f:
        f.write("#!/bin/sh\n")
os.chmod(base + "/two/tool", 0o755)
saved_path = os.environ.pop("PATH")
found = shutil.which("sh")
print(found is not None and os.path.dirname(found) in os.defpath.split(os.pathsep))
os.environ["PATH"] = ""
print(shutil.which("sh"), shutil.which("sh", path=""))
os.environ["PATH"] = saved_path
search = base + "/one" + os.pathsep + base + "/two"
print(shutil.which("tool", path=search) == base + "/two/tool",
      shutil.which("tool", path=os.fsencode(search)) == base + "/two/tool",
      shutil.which(b"tool", path=search) == os.fsencode(base + "/two/tool"),
      shutil.which("tool", mode=os.R_OK, path=search) == base + "/one/tool",
      shutil.which("tool", path=base + "/one"))

# make_archive tells a logger what it makes; dry_run makes nothing.
class Log:
    def info(self, text, *args):
        print("log:", (text % args).replace(base, "BASE"))
os.makedirs(base + "/src/pkg")
with open(base + "/src/pkg/f", "w") as f:
    f.write("f")
for fmt in ("tar", "zip"):
    name = shutil.make_archive(base + "/new/" + fmt, fmt, root_dir=base + "/src",
                               base_dir="pkg", dry_run=1, logger=Log())
    print(name.replace(base, "BASE"), os.path.exists(base + "/new"))
name = shutil.make_archive(base + "/new/a", "gztar", root_dir=base + "/src", logger=Log())
print(name.replace(base, "BASE"), os.path.isfile(name))
print([f for f in shutil.get_archive_formats() if f[0] in ("gztar", "zip")])
print([f for f in shutil.get_unpack_formats() if f[0] in ("gztar", "zip")])
shutil.rmtree(base)
