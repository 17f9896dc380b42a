# The report of very long chains and very deep groups, written through
# sys.excepthook to a stream that keeps what it is given.
import sys

class Keep:
    def __init__(self):
        self.text = ""
    def write(self, s):
        self.text += s
        return len(s)
    def flush(self):
        pass

def lines_of(text):
    out = []
    cur = ""
    for ch in text:
        if ch == "\n":
            out.append(cur)
            cur = ""
        else:
            cur += ch
    return out

def count(lines, wanted):
    n = 0
    for line in lines:
        if line == wanted:
            n += 1
    return n

def report(exc):
    keep = Keep()
    saved = sys.stderr
    sys.stderr = keep
    try:
        sys.excepthook(type(exc), exc, exc.__traceback__)
    finally:
        sys.stderr = saved
    return keep.text

# a context chain of 50000 exceptions (built without raising), then a cycle
first = exc = ValueError(0)
for i in range(1, 50000):
    nxt = ValueError(i)
    nxt.__context__ = exc
    exc = nxt
lines = lines_of(report(exc))
print(len(lines), lines[0], lines[-1])
print(count(lines, "During handling of the above exception, another exception occurred:"))
first.__context__ = exc
lines = lines_of(report(exc))
print(len(lines), lines[0], lines[-1])

# a cause
a = KeyError("a")
b = TypeError("b")
b.__cause__ = a
print(report(b))

# groups nested 3000 deep print 10 levels and a marker
deep = ValueError("leaf")
for i in range(3000):
    deep = ExceptionGroup("g", [deep])
lines = lines_of(report(deep))
print(len(lines), lines[-2])

# more than 15 members: 15 shown and a summary
wide = ExceptionGroup("wide", [ValueError(i) for i in range(17)])
lines = lines_of(report(wide))
print(lines[0])
print(lines[-3])
print(lines[-2])
print(lines[-1])

# notes: strings one per line, other values by str()
e = ValueError("with notes")
e.add_note("first\nsecond")
e.__notes__.append(42)
print(report(e), end="")
e.__notes__ = 42
print(report(e), end="")

# class names: qualified, with the module unless it is __main__ or builtins
class Outer:
    class Inner(Exception):
        pass
print(report(Outer.Inner("x")), end="")
Mod = type("Mod", (Exception,), {"__module__": "pkg.mod"})
print(report(Mod()), end="")
print(report(KeyError("k")), end="")

# suggestions
try:
    [].appnd
except AttributeError as err:
    print(lines_of(report(err))[-1])
class Many:
    pass
m = Many()
for i in range(800):
    setattr(m, "attr%d" % i, i)
try:
    m.attr_1
except AttributeError as err:
    print(lines_of(report(err))[-1])
