# What is typed at the pdb prompt: Python lines run in the focused frame
# (expression values shown as at the interactive prompt, nested ones
# included; nothing of a line that does not compile runs; a runtime error
# stops the line where it occurs; a global declaration covers the line),
# list arguments and their errors, commands handed to set_trace() carrying
# over to the next stop, the EOF command, and interaction() seeing every
# stop.
import io
import os
import pdb
import sys
from builtins import compile, exec

src = '''def work(n):
    total = 0
    for i in range(n):
        total += i
    return total


def queued(pdb):
    v = 1
    pdb.set_trace(commands=["n", "p v"])
    v = 2
    return v
'''
path = "/tmp/dz_pdb_prompt_%d.py" % os.getpid()
with open(path, "w") as f:
    f.write(src)
ns = {"__name__": "target"}
exec(compile(src, path, "exec"), ns)


def session(commands, debugger=pdb.Pdb):
    # Values shown by sys.displayhook land in the same stream as the
    # debugger's own output.
    out = io.StringIO()
    saved, sys.stdout = sys.stdout, out
    try:
        result = debugger(stdin=io.StringIO(commands), stdout=out).runcall(ns["work"], 3)
    finally:
        sys.stdout = saved
    print("result:", result)
    print(out.getvalue().replace(path, "T.py"))


session("2 * n\n"
        "None\n"
        "[n]; n + 1\n"
        "for k in range(2): k * 10\n"
        "m = n + 4; m\n"
        "w2 = 1; return w2\n"
        "p w2\n"
        "b2 = 5; 1 / 0; c2 = 6\n"
        "p b2\n"
        "p c2\n"
        "global g2; g2 = 9\n"
        "c\n")
print("g2:", ns.get("g2"))

session("l 1,2,3\nl x\nl 2,\nl 2, 1\nl 4,5\nl 3\nc\n")

saved_in, saved_out = sys.stdin, sys.stdout
sys.stdin, sys.stdout = io.StringIO("n\np v\nEOF\nc\n"), io.StringIO()
try:
    ns["queued"](pdb)
    outcome = "returned"
except pdb.BdbQuit:
    outcome = "BdbQuit"
text, sys.stdin, sys.stdout = sys.stdout.getvalue(), saved_in, saved_out
print(outcome, sys.gettrace())
print(text.replace(path, "T.py"))


class Counting(pdb.Pdb):
    stops = 0

    def interaction(self, *args, **kwargs):
        Counting.stops += 1
        return super().interaction(*args, **kwargs)


session("s\ns\nr\nc\n", Counting)
print("stops:", Counting.stops)
os.remove(path)
