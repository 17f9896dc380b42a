# Moving the focus and what follows it: up/down counts (positive whole
# numbers only, clamped at the ends of the stack), a bare "list" that carries
# on and starts over around the new frame after up/down, CRLF input, an
# empty line repeating the last command, the end of input quitting, an
# output stream without flush(), and skip patterns as globs.
import os
import pdb
from builtins import compile, exec

src = ("def inner(v):\n    w = v + 1\n    return w\n\n\n" + "# filler\n" * 7 +
       "def outer():\n    r = inner(1)\n    return r\n")
path = "/tmp/dz_pdb_focus_%d.py" % os.getpid()
with open(path, "w") as f:
    f.write(src)
ns = {"__name__": "target"}
exec(compile(src, path, "exec"), ns)


class Sink:
    # Only write(): the debugger must not need flush().
    def __init__(self):
        self.parts = []

    def write(self, text):
        self.parts.append(text)


class Lines:
    def __init__(self, text):
        self.rest = text.splitlines(keepends=True)

    def readline(self):
        return self.rest.pop(0) if self.rest else ""


commands = ("b 2\r\nc\r\np v\r\n\r\nl\nl\nu\nl\n"
            "u 0\nu -2\nu x\nu\nd 3\nl\n")
out = Sink()
dbg = pdb.Pdb(stdin=Lines(commands), stdout=out)
print("result:", dbg.runcall(ns["outer"]))
print("".join(out.parts).replace(path, "T.py"))
os.remove(path)

# skip takes any iterable of glob patterns, a generator included.
dbg = pdb.Pdb(skip=(p for p in ["pkg.*", "m?d", "[ab]x"]))
for name in ["pkg.sub", "pkg", "mod", "mood", "ax", "cx", "", None]:
    print(repr(name), dbg.is_skipped_module(name))
print(pdb.Pdb().is_skipped_module("pkg.sub"))
