# The list gutter past line 999 with a breakpoint mark and the current-line
# arrow on one line, and post_mortem given an exception: its frames, the
# failing one current, up and down within them.
import io
import os
import pdb
import sys
from builtins import compile, exec

path = "/tmp/dz_pdb_listing_%d.py" % os.getpid()
with open(path, "w") as f:
    f.write("\n" * 998 + "def g(d):\n    q = 1 // d\n    return q\n")
ns = {}
exec(compile(open(path).read(), path, "exec"), ns)
out = io.StringIO()
dbg = pdb.Pdb(stdin=io.StringIO("b 1000\nl 998,1003\nc\n"), stdout=out)
print(dbg.runcall(ns["g"], 1))
print(out.getvalue().replace(path, "T.py"))

try:
    ns["g"](0)
except ZeroDivisionError as e:
    err = e
saved = sys.stdin, sys.stdout
sys.stdin, sys.stdout = io.StringIO("d\nu 7\nu\nd 5\nq\n"), io.StringIO()
pdb.post_mortem(err)
text = sys.stdout.getvalue()
sys.stdin, sys.stdout = saved
print(text.replace(path, "T.py"))
os.remove(path)
