# sys.settrace: call, line, return and exception events; the local trace
# function; generators; a raising trace function; f_lineno jumps.
import sys

events = []
def tracer(frame, event, arg):
    if frame.f_code.co_name.startswith("t_"):
        base = frame.f_code.co_firstlineno
        events.append((frame.f_code.co_name, event, frame.f_lineno - base,
                       arg if event == "return" else type(arg[1]).__name__ if event == "exception" else None))
    return tracer

def run(f, *args):
    events.clear()
    sys.settrace(tracer)
    try:
        f(*args)
    except Exception as e:
        pass
    finally:
        sys.settrace(None)
    for e in events:
        print(*e)
    print("--")

def t_simple(x):
    y = x * 2
    return y + 1

def t_loop():
    total = 0
    for i in range(2):
        total += i
    return total

def t_callee(a):
    return a

def t_caller():
    v = t_callee(3)
    return v

def t_raises():
    raise KeyError("k")

def t_catches():
    try:
        t_raises()
    except KeyError:
        pass
    return "caught"

def t_gen():
    yield 1
    yield 2

def t_consume():
    return list(t_gen())

run(t_simple, 5)
run(t_loop)
run(t_caller)
run(t_catches)
run(t_consume)
run(t_raises)

# The trace function is per thread; gettrace reads it back.
print(sys.gettrace())
sys.settrace(tracer)
print(sys.gettrace() is tracer)
sys.settrace(None)
print(sys.gettrace())

# A local trace function that is not the global one gets the frame's later
# events; returning None from "call" leaves the frame untraced.
seen = []
def local(frame, event, arg):
    seen.append(("local", event))
    return local
def global_fn(frame, event, arg):
    if frame.f_code.co_name == "t_one":
        seen.append(("global", event))
        return local
    return None
def t_one():
    return 1
def other():
    return t_one()
sys.settrace(global_fn)
other()
sys.settrace(None)
print(seen)

# A trace function that raises: the exception reaches the traced code and
# the frame stops being traced; new frames are traced again.
count = []
def failing(frame, event, arg):
    if event == "line" and frame.f_code.co_name == "t_victim":
        count.append(frame.f_lineno)
        raise RuntimeError("from tracer")
    return failing
def t_victim():
    a = 1
    b = 2
    return a + b
sys.settrace(failing)
for _ in range(2):
    try:
        t_victim()
    except RuntimeError as e:
        print("RuntimeError:", e)
sys.settrace(None)
print(len(count), sys.gettrace())

# Code run by the trace function produces no events of its own.
inner = []
def helper():
    return 0
def noisy(frame, event, arg):
    inner.append(frame.f_code.co_name)
    helper()
    return None
def t_plain():
    return 2
sys.settrace(noisy)
t_plain()
sys.settrace(None)
print(inner)

# Jumping: assigning f_lineno from a line event skips a line.
def jumper(frame, event, arg):
    if event == "line" and frame.f_code.co_name == "t_jump":
        if frame.f_lineno == frame.f_code.co_firstlineno + 2:
            frame.f_lineno = frame.f_code.co_firstlineno + 3
    return jumper
def t_jump():
    out = ["start"]
    out.append("skipped")
    out.append("end")
    return out
sys.settrace(jumper)
print(t_jump())
sys.settrace(None)
try:
    sys._getframe().f_lineno = 1
except ValueError as e:
    print("ValueError:", e)

# Opcode events reach only frames whose f_trace_opcodes is set.
kinds = []
def opcodes(frame, event, arg):
    if frame.f_code.co_name == "t_ops":
        frame.f_trace_opcodes = True
        kinds.append(event)
    return opcodes
def t_ops():
    return 1 + 1
def t_no_ops():
    return 2
sys.settrace(opcodes)
t_ops()
t_no_ops()
sys.settrace(None)
print(kinds[0], kinds.count("line"), kinds.count("opcode") >= 2, kinds[-1])
