# input() works through the stream objects of sys: a program that replaces
# them is obeyed.
import sys

log = []
class Out:
    def write(self, s):
        log.append(("write", s))
        return len(s)
    def flush(self):
        log.append("flush")
class Err:
    def write(self, s):
        return len(s)
    def flush(self):
        log.append("stderr flush")
class In:
    def __init__(self, lines):
        self.lines = list(lines)
    def readline(self):
        log.append("readline")
        return self.lines.pop(0)

real_stdout = sys.stdout
sys.stdout = Out()
sys.stderr = Err()
sys.stdin = In(["text\n", "no end", b"abc\n", b"", "", 42, "a\n\n"])
results = []
results.append(input("name: "))
results.append(input())
results.append(input())
for _ in range(3):
    try:
        input()
    except EOFError as e:
        results.append(("EOFError", str(e)))
    except TypeError as e:
        results.append(("TypeError", str(e)))
results.append(input())
sys.stdout = real_stdout
for r in results:
    print(repr(r))
print(log[:4])
print(len([x for x in log if x == "flush"]), len([x for x in log if x == "stderr flush"]))

# A flush that raises is ignored; a write that raises is not.
class BadFlush(Out):
    def flush(self):
        raise OSError("flush failed")
class BadWrite(Out):
    def write(self, s):
        raise ValueError("write failed")
sys.stdin = In(["ok\n", "never\n"])
sys.stdout = BadFlush()
sys.stderr = BadFlush()
r = input("p")
sys.stdout = BadWrite()
try:
    input("p")
    r2 = "no error"
except ValueError as e:
    r2 = str(e)
sys.stdout = real_stdout
sys.stderr = sys.__stderr__
print(r, r2)

# A sys without the stream is an error of its own.
del sys.stdin
try:
    input()
except RuntimeError as e:
    print("RuntimeError:", e)
saved = sys.stdout
del sys.stdout
sys.stdin = In(["x\n"])
try:
    input()
except RuntimeError as e:
    saved.write("RuntimeError: %s\n" % e)
sys.stdout = saved
