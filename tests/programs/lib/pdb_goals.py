# pdb stop rules: next to the end of a function and back, next running into
# a breakpoint, skipped modules, continue switching tracing off, set_trace
# with a header and queued commands, quit out of breakpoint(), post-mortem.
import io
import os
import pdb
import sys
from builtins import compile, exec

src = '''def inner(v):
    w = v * 2
    return w


def outer():
    a = inner(1)
    b = inner(2)
    return a + b


def boom():
    return 1 // 0


def probe():
    x = 1
    return __import__("sys").gettrace()
'''
path = "/tmp/dz_lib_pdb_goals_%d.py" % os.getpid()
with open(path, "w") as f:
    f.write(src)
ns = {"__name__": "target"}
exec(compile(src, path, "exec"), ns)
helpers = {"__name__": "helpers"}
exec(compile(src, path, "exec"), helpers)


def session(commands, func, **options):
    out = io.StringIO()
    dbg = pdb.Pdb(stdin=io.StringIO(commands), stdout=out, **options)
    print("result:", dbg.runcall(func))
    print(out.getvalue().replace(path, "T.py"))


# next walks to the return of the function, then stops there.
session("n\nn\nn\nc\n", ns["outer"])
# next does not step over a breakpoint inside the called function.
session("b 3\nn\np w\nc\np w\nc\n", ns["outer"])
# return given at a return stop goes on to the caller's next line.
session("s\nr\nr\np a\nc\n", ns["outer"])
# where after up at a return stop: oldest frame first, "> " on the focus,
# the value handed back still on the newest frame; down comes back to it.
session("s\nr\nu\nw\nd\nc\n", ns["outer"])
# Frames of skipped modules never stop: step goes over inner().
ns["inner"] = helpers["inner"]
session("s\ns\nc\n", ns["outer"], skip=["help*"])
# continue with no breakpoint leaves the program untraced.
session("c\n", ns["probe"])
print("after:", sys.gettrace())


def queued():
    v = 5
    pdb.set_trace(header="entering", commands=["p v", "c"])
    return v


saved = sys.stdout
sys.stdout = io.StringIO()
queued()
text, sys.stdout = sys.stdout.getvalue(), saved
print(text.replace(path, "T.py"))


def quitter():
    breakpoint()
    return "not reached"


saved_in, saved_out = sys.stdin, sys.stdout
sys.stdin, sys.stdout = io.StringIO("q\n"), io.StringIO()
try:
    quitter()
except pdb.BdbQuit:
    outcome = "BdbQuit"
text, sys.stdin, sys.stdout = sys.stdout.getvalue(), saved_in, saved_out
print(outcome, sys.gettrace(), repr(text))

# Post-mortem: the traceback's frames, the failing one current.
try:
    ns["boom"]()
except ZeroDivisionError as e:
    err = e
try:
    pdb.post_mortem()
except ValueError as e:
    print(e)
sys.stdin, sys.stdout = io.StringIO("w\nu\nd\nc\n"), io.StringIO()
pdb.post_mortem(err)
text, sys.stdin, sys.stdout = sys.stdout.getvalue(), saved_in, saved_out
print(text.replace(path, "T.py"))
sys.last_exc = err
sys.stdin, sys.stdout = io.StringIO("p 2 + 2\nq\n"), io.StringIO()
pdb.pm()
text, sys.stdin, sys.stdout = sys.stdout.getvalue(), saved_in, saved_out
print(text.replace(path, "T.py"))
os.remove(path)
