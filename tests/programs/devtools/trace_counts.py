# trace: listing lines as they run, counting them, the functions called and
# the callers, and the annotated ".cover" listings.
import os
import sys
import tempfile
import trace
from contextlib import redirect_stdout
from io import StringIO

tmp = tempfile.mkdtemp()
path = os.path.join(tmp, "sample.py")
with open(path, "w") as f:
    f.write('''\
"""A module docstring."""

def square(n):
    """Docstring lines never count."""
    return n * n

def total(k):
    s = 0
    for i in range(k):
        s += square(i)
    if s < 0:
        print("never")
    return s
''')
sys.path.insert(0, tmp)


def report(write, **kw):
    with redirect_stdout(StringIO()) as out:
        write(**kw)
    print(out.getvalue().replace(tmp, "TMP"), end="")


import sample

print("-- listing only")
t = trace.Trace(count=0, trace=1)
print(t.runfunc(sample.total, 2))

print("-- counting")
t = trace.Trace(count=1, trace=0)
print(t.runfunc(sample.total, 3))
res = t.results()
print(sorted((os.path.basename(f), line, n) for (f, line), n in res.counts.items()))
report(res.write_results, show_missing=True, summary=True, coverdir=tmp)
with open(os.path.join(tmp, "sample.cover")) as f:
    print(f.read(), end="")

print("-- merging two runs")
t2 = trace.Trace(count=1, trace=0)
t2.runfunc(sample.total, 1)
res.update(t2.results())
print(res.counts[(path, 10)], res.counts[(path, 5)])

print("-- without missing marks, beside the source")
res.write_results(show_missing=False)
with open(os.path.join(tmp, "sample.cover")) as f:
    print(f.read(), end="")

print("-- functions and callers")
t = trace.Trace(count=0, trace=0, countfuncs=1)
t.runctx("total(2)", vars(sample), {})
report(t.results().write_results, coverdir=tmp)
t = trace.Trace(count=0, trace=0, countcallers=1)
t.runfunc(sample.total, 1)
out = t.results()
print(sorted((a[2], b[2]) for a, b in out.callers))

print("-- ignoring a module")
t = trace.Trace(count=1, trace=1, ignoremods=["sample"])
print(t.runfunc(sample.total, 2), t.results().counts)

print("-- saving and reading counts")
saved = os.path.join(tmp, "counts.pickle")
t = trace.Trace(count=1, trace=0, outfile=saved)
t.runfunc(sample.square, 4)
t.results().write_results(coverdir=tmp)
again = trace.CoverageResults(infile=saved)
print(again.counts == {(path, 5): 1})

print("-- command line")
from contextlib import redirect_stderr
prog = os.path.join(tmp, "prog.py")
with open(prog, "w") as f:
    f.write("def f():\n    return 1\nf()\nprint('ran')\n")
covdir = os.path.join(tmp, "cov")
saved_argv, saved_path = sys.argv[:], sys.path[:]
for argv in (["--count", "--missing", "--summary", "-C", covdir, prog],
             ["--listfuncs", prog],
             [prog],
             ["--listfuncs", "--count", prog],
             ["--report", "--no-report"]):
    sys.argv = ["trace"] + argv
    err = StringIO()
    with redirect_stdout(StringIO()) as out, redirect_stderr(err):
        try:
            trace.main()
        except SystemExit as e:
            print("exit", e.code)
    print(out.getvalue().replace(tmp, "TMP"), end="")
    if err.getvalue():
        print(err.getvalue().strip().split("\n")[-1])
    sys.argv, sys.path[:] = saved_argv, saved_path
with open(os.path.join(covdir, "prog.cover")) as f:
    print(f.read(), end="")

print("-- ignored directories; dotted names in a shared cover directory")
pkgdir = os.path.join(tmp, "pkg")
os.mkdir(pkgdir)
with open(os.path.join(pkgdir, "__init__.py"), "w") as f:
    f.write("")
with open(os.path.join(pkgdir, "mod.py"), "w") as f:
    f.write("def f():\n    return 2\n")
import pkg.mod
for dirs in ([pkgdir], [tmp + "/"], [os.path.join(tmp, "pk")]):
    t = trace.Trace(count=1, trace=0, ignoredirs=dirs)
    t.runfunc(pkg.mod.f)
    print(len(t.results().counts))
covers = os.path.join(tmp, "covers")
report(t.results().write_results, summary=True, coverdir=covers)
print(sorted(os.listdir(covers)))

print("-- calling relationships across files")
a, b = ("a.py", "a", "f"), ("b.py", "b", "h")
pairs = {(a, ("a.py", "a", "g")): 1, (a, b): 1, (("a.py", "a", "g"), b): 1,
         (b, a): 1}
trace.CoverageResults(callers=pairs).write_results()

print("-- counts files: adding runs up, unusable files skipped")
t = trace.Trace(count=1, trace=0, infile=saved, outfile=saved)
t.runfunc(sample.square, 5)
t.results().write_results(coverdir=tmp)
print(trace.CoverageResults(infile=saved).counts == {(path, 5): 2})
junk = os.path.join(tmp, "junk.pickle")
import pickle
for content in (b"", b"not a pickle", pickle.dumps([1, 2, 3])):
    with open(junk, "wb") as f:
        f.write(content)
    err = StringIO()
    with redirect_stderr(err):
        res = trace.CoverageResults(infile=junk)
    print(res.counts, err.getvalue().replace(tmp, "TMP").startswith(
        "Skipping counts file 'TMP/junk.pickle': "))

print("-- code compiled from text has no file to follow")
from builtins import compile
for name in ("<string>", "<stdin>"):
    t = trace.Trace(count=1, trace=1)
    t.runctx(compile("a = 1\nb = a + 1\n", name, "exec"), {}, {})
    print(t.results().counts)
t = trace.Trace(count=1, trace=0)
t.runctx("total(2)", vars(sample), {})
print(sorted({(os.path.basename(f), line) for f, line in t.results().counts}))

print("-- command line: exits, unreadable scripts, ignored directories")
quits = os.path.join(tmp, "quits.py")
with open(quits, "w") as f:
    f.write("import sys\nprint('leaving')\nsys.exit(3)\nprint('never')\n")
for argv in (["--count", "-C", covdir, quits],
             ["--count", os.path.join(tmp, "nope.py")],
             ["--count", "--ignore-dir", os.pathsep.join(["", tmp, ""]),
              "-C", covdir, prog]):
    sys.argv = ["trace"] + argv
    with redirect_stdout(StringIO()) as out:
        try:
            trace.main()
        except SystemExit as e:
            print("exit", str(e.code).replace(tmp, "TMP"))
    print(out.getvalue().replace(tmp, "TMP"), end="")
    sys.argv, sys.path[:] = saved_argv, saved_path
print(sorted(os.listdir(covdir)))
with open(os.path.join(covdir, "quits.cover")) as f:
    print(f.read(), end="")
