# The events of running code: starts and returns, lines, jumps and branches
# (reported by line, relative to the function's first line), and calls with
# their C_RETURN / C_RAISE companions.
import sys
mon = sys.monitoring
E = mon.events
T = mon.PROFILER_ID
mon.use_tool_id(T, "events")

def rel(code, off):
    for start, end, line in code.co_lines():
        if start <= off < end:
            return line - code.co_firstlineno
    return None

log = []
def record(name):
    def cb(code, *args):
        log.append((name, code, args))
    return cb
for name in ["PY_START", "PY_RETURN", "LINE", "JUMP", "BRANCH_LEFT", "BRANCH_RIGHT", "INSTRUCTION",
             "CALL", "C_RETURN", "C_RAISE"]:
    mon.register_callback(T, getattr(E, name), record(name))

def show():
    for name, code, args in log:
        if name == "LINE":
            print(" LINE", args[0] - code.co_firstlineno)
        elif name in ("JUMP", "BRANCH_LEFT", "BRANCH_RIGHT"):
            # Which way a test branches is the code generator's choice: both
            # directions print as BRANCH with where they lead.
            kind = "JUMP" if name == "JUMP" else "BRANCH"
            print("", kind, rel(code, args[0]), rel(code, args[1]))
        elif name == "PY_START":
            print(" PY_START", args[0])
        elif name == "PY_RETURN":
            print(" PY_RETURN", args[1])
        elif name in ("CALL", "C_RETURN", "C_RAISE"):
            callee = getattr(args[1], "__name__", type(args[1]).__name__)
            arg0 = args[2]
            if callee == "super":
                arg0 = mon.MISSING
            arg0 = "MISSING" if arg0 is mon.MISSING else "<Box>" if isinstance(arg0, Box) else "<Derived>" if isinstance(arg0, Derived) else repr(arg0)
            print("", name, callee, arg0)
    log.clear()

def work(n):
    total = 0
    for i in range(n):
        if i == 1:
            continue
        total += i
    return total

print("-- lines, jumps and branches of work(3)")
mon.set_local_events(T, work.__code__, E.PY_START | E.PY_RETURN | E.LINE | E.JUMP | E.BRANCH)
print(work(3))
show()
print("-- only events enabled for that code object: other code reports nothing")
def other():
    return 5
print(other())
show()
mon.set_local_events(T, work.__code__, 0)
print(work(3))
show()

print("-- LINE, then INSTRUCTION, then JUMP at a continue that starts a line")
mon.set_local_events(T, work.__code__, E.LINE | E.INSTRUCTION | E.JUMP)
work(3)
events = [(n, a) for n, c, a in log]
log.clear()
mon.set_local_events(T, work.__code__, 0)
k = events.index(("LINE", (work.__code__.co_firstlineno + 4,)))
(n1, a1), (n2, a2) = events[k + 1:k + 3]
print(n1, n2, a1[0] == a2[0], rel(work.__code__, a2[0]), rel(work.__code__, a2[1]))
print("every instruction reported:", all(n != "INSTRUCTION" or a[0] % 2 == 0 for n, a in events),
      sum(n == "INSTRUCTION" for n, a in events) > 20)

print("-- calls")
class Box:
    def method(self, x):
        return x
def py(a=1):
    return a
class Base:
    def hello(self):
        return "base"
class Derived(Base):
    def hello(self):
        base_hello = super().hello
        return "derived " + base_hello()
def calls():
    len([])
    py()
    py(7)
    b = Box()
    b.method(2)
    m = b.method
    m(3)
    py(a=7)
    len(*[[1]])
    d = Derived()
    d.hello()
    int("x")
mon.set_events(T, E.CALL | E.C_RETURN | E.C_RAISE)
try:
    calls()
except ValueError as e:
    print("ValueError", e)
mon.set_events(T, 0)
show()

print("-- a CALL callback that raises stops the call")
def refuse(code, off, callee, arg0):
    if callee is py:
        raise RuntimeError("refused")
mon.register_callback(T, E.CALL, refuse)
mon.set_events(T, E.CALL)
reached = []
def py(a=1):
    reached.append(a)
try:
    py(9)
except RuntimeError as e:
    print("RuntimeError", e, reached)
mon.set_events(T, 0)
print(py(10), reached)
