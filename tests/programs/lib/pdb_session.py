# pdb driven by scripted input: step (into a call), next, return, breaks on
# lines and functions, up and down, args, list, statements, quit, and
# breakpoint() (stopping on its own line) reading commands from sys.stdin.
import io
import os
import pdb
import sys
from builtins import compile, exec

src = '''def add(a, b):
    c = a + b
    return c


def main():
    x = 1
    y = add(x, 2)
    z = y * 10
    return z
'''
path = "/tmp/dz_lib_pdb_%d.py" % os.getpid()
with open(path, "w") as f:
    f.write(src)
ns = {"__name__": "target"}
exec(compile(src, path, "exec"), ns)


def session(commands, func):
    out = io.StringIO()
    dbg = pdb.Pdb(stdin=io.StringIO(commands), stdout=out)
    result = dbg.runcall(func)
    print("result:", result)
    print(out.getvalue().replace(path, "T.py"))


session("p x\nn\np x\ns\na\nw\nr\nn\np y, 'z' in dir()\nc\n", ns["main"])
session("b 9\nb\nc\np y\nl 1,3\ncl 9\ncl 9\nc\n", ns["main"])
session("b add\nc\np a + b\nu\np x\nd\nu 5\nd\nd\nq\n", ns["main"])
session("zz = 41 + 1\np zz\n!n = 5\np n\nh next\nn\nn\nll\nq\n", ns["main"])
os.remove(path)


def f():
    v = 5
    breakpoint()
    v += 1
    return v


saved_in, saved_out = sys.stdin, sys.stdout
sys.stdin, sys.stdout = io.StringIO("p v\nn\np v\nc\n"), io.StringIO()
r = f()
text, sys.stdin, sys.stdout = sys.stdout.getvalue(), saved_in, saved_out
print(r)
print(text)

# run and runeval take source text; the first stop is its first line.
out = io.StringIO()
ns = {}
pdb.Pdb(stdin=io.StringIO("n\np x\nc\n"), stdout=out).run("x = 1\ny = x + 1\n", ns)
print(ns["y"], repr(out.getvalue()))
out = io.StringIO()
print(pdb.Pdb(stdin=io.StringIO("c\n"), stdout=out).runeval("6 * 7"), repr(out.getvalue()))
