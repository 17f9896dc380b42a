# Showing a warning that passed the filters: the stock showwarning and
# formatwarning, programs' replacements of either, catch_warnings'
# recording and its misuse, and WarningMessage.
import io
import os
import shutil
import sys
import tempfile
import warnings


def stderr_of(fn):
    saved, sys.stderr = sys.stderr, io.StringIO()
    try:
        fn()
        return sys.stderr.getvalue()
    finally:
        sys.stderr = saved


# formatwarning reads the source line from the file when none is given.
d = tempfile.mkdtemp()
src = os.path.join(d, "m.py")
with open(src, "w") as f:
    f.write("a = 1\n    b = 2   \n")
for lineno in (2, 9):
    print(repr(warnings.formatwarning("msg", UserWarning, src, lineno).replace(d, "D")))
print(repr(warnings.formatwarning(ValueError("v"), RuntimeWarning, "<x>", 1)))
shutil.rmtree(d)

# showwarning writes to the file given, to nowhere when there is no
# stderr, and drops an OSError of the write.
buf = io.StringIO()
warnings.showwarning("to a file", UserWarning, "f.py", 3, file=buf, line="x = 1")
print(repr(buf.getvalue()))
saved, sys.stderr = sys.stderr, None
warnings.showwarning("nowhere", UserWarning, "f.py", 3, line="")
sys.stderr = saved


class Full:
    def write(self, text):
        raise OSError("disk full")


warnings.showwarning("lost", UserWarning, "f.py", 3, file=Full(), line="")
print("no stderr, failing file: nothing raised")

# A replaced formatwarning serves both the filters' warnings and the stock
# showwarning; catch_warnings does not put formatwarning back.
stock_format = warnings.formatwarning
with warnings.catch_warnings():
    warnings.simplefilter("always")
    warnings.formatwarning = lambda m, c, f, l, line=None: f"[{c.__name__}] {m}\n"
    text = stderr_of(lambda: warnings.warn("custom format"))
    buf = io.StringIO()
    warnings.showwarning("direct", UserWarning, "f.py", 3, file=buf)
print(repr(text), repr(buf.getvalue()), warnings.formatwarning is stock_format)
warnings.formatwarning = stock_format

# A replaced showwarning is called with six positional arguments; one that
# cannot be called is an error of the warning call.
with warnings.catch_warnings():
    warnings.simplefilter("always")
    warnings.showwarning = lambda *a: print("hook got", len(a), a[0], a[1].__name__, a[4], a[5])
    warnings.warn("six")
    warnings.showwarning = 42
    try:
        warnings.warn("broken hook")
    except TypeError as e:
        print("TypeError", e)

# Recording: a nested block without record keeps recording into the outer
# list, one with record has its own, and the stock showwarning called
# directly records too.  Entering a recording block sets the stock
# showwarning again, so a hook replaced outside it sees nothing.
with warnings.catch_warnings(record=True) as outer:
    warnings.simplefilter("always")
    with warnings.catch_warnings() as inner:
        print("inner gives", inner)
        warnings.warn("outer log")
    with warnings.catch_warnings(record=True) as own:
        warnings.warn("own log", RuntimeWarning)
    warnings.showwarning("stock showwarning", UserWarning, "f.py", 1)
print([str(m.message) for m in outer], [(str(m.message), m.category.__name__) for m in own])
with warnings.catch_warnings():
    warnings.simplefilter("always")
    warnings.showwarning = lambda *a: print("outer hook:", a[0])
    with warnings.catch_warnings(record=True) as log:
        warnings.warn("recorded")
    warnings.warn("hooked")
print(len(log), log[0].file, log[0].line, log[0].source)

print(warnings.WarningMessage("text", UserWarning, "f.py", 3))
print(warnings.WarningMessage(UserWarning("w"), None, "f.py", 3, line="x"))

# catch_warnings: its repr, and entering twice or exiting first refused;
# an instance serves one block only.
cw = warnings.catch_warnings(record=True)
print(repr(cw), repr(warnings.catch_warnings()))
try:
    cw.__exit__(None, None, None)
except RuntimeError as e:
    print(e)
with cw:
    try:
        cw.__enter__()
    except RuntimeError as e:
        print(e)
try:
    with cw:
        pass
except RuntimeError as e:
    print("again:", e)

# A coroutine never awaited is reported through this module: a
# RuntimeWarning charged to the line that dropped it, with the coroutine as
# its source.
async def job():
    pass


def make():
    return job()


with warnings.catch_warnings(record=True) as log:
    warnings.simplefilter("always")
    c = make()
    del c
m = log[0]
print(m.category.__name__, m.lineno, type(m.source).__name__)
print(m.message)
