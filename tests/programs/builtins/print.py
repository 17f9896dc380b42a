# print: separators, line ends, streams, flushing and its errors.
import sys

class Recorder:
    def __init__(self):
        self.calls = []
    def write(self, s):
        self.calls.append(s)
        return len(s)
    def flush(self):
        self.calls.append("<flush>")

print()
print("a", "b", 3)
print("a", "b", sep="")
print("a", "b", sep=None, end=None)
print(1, 2, 3, sep=", ", end=".\n")
print("no newline", end="")
print(" -- continued")

r = Recorder()
print("x", 42, file=r)
print(r.calls)
r = Recorder()
print(file=r)
print(r.calls)
r = Recorder()
print("a", "b", sep="+", end="!", file=r, flush=True)
print(r.calls)
r = Recorder()
print("q", file=r, flush=0)
print(r.calls)

class Custom:
    def __str__(self):
        return "custom-str"
    def __repr__(self):
        return "custom-repr"

print(Custom(), [Custom()])
print("to stderr", file=sys.stderr)
print("file None", file=None)

for kwargs in ({"sep": 1}, {"end": b"x"}, {"bogus": 1}):
    try:
        print("x", **kwargs)
    except TypeError as e:
        print("TypeError:", e)

class NoWrite:
    pass

try:
    print("x", file=NoWrite())
except AttributeError as e:
    print("AttributeError:", e)

class BadStr:
    def __str__(self):
        return 5

r = Recorder()
try:
    print("before", BadStr(), file=r)
except TypeError as e:
    print("TypeError:", e)
print(r.calls)
