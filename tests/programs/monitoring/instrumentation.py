# Instrumented code keeps its behaviour and its co_code: generators and
# their events, a line that starts with an argument prefix, a loop exit
# with only BRANCH_RIGHT, a sys.settrace function beside LINE events, and
# code.replace() of instrumented code.
import sys
from builtins import exec
mon = sys.monitoring
E = mon.events
T = mon.DEBUGGER_ID
mon.use_tool_id(T, "instr")
log = []
def record(name):
    def cb(code, *args):
        log.append((name, code.co_name) + args[1:])
    return cb

print("-- co_code shows the base opcodes while instrumented")
def loop(n):
    s = 0
    for i in range(n):
        if i:
            s += i
    return s
before = loop.__code__.co_code
mon.set_local_events(T, loop.__code__, E.LINE | E.INSTRUCTION | E.BRANCH | E.JUMP | E.PY_RETURN)
print(loop(4), loop.__code__.co_code == before, loop.__code__._co_code_adaptive != before)
mon.set_local_events(T, loop.__code__, 0)
print(loop(4), loop.__code__.co_code == before)

print("-- generators: start, yield, resume, return, StopIteration, throw")
for n in ["PY_START", "PY_RESUME", "PY_YIELD", "PY_RETURN", "STOP_ITERATION", "PY_THROW"]:
    mon.register_callback(T, getattr(E, n), record(n))
def gen():
    yield 1
    yield 2
def outer():
    r = yield from gen()
    return r
def catcher():
    try:
        yield "a"
    except KeyError as e:
        yield "caught " + repr(e)
mon.set_events(T, E.PY_START | E.PY_RESUME | E.PY_YIELD | E.PY_RETURN | E.STOP_ITERATION | E.PY_THROW)
print(list(outer()))
c = catcher()
next(c)
print(c.throw(KeyError("k")))
mon.set_events(T, 0)
for e in log:
    print(e[0], e[1], *map(repr, e[2:]))
log.clear()

print("-- a line that starts with an argument prefix")
src = ("def big():\n"
       "    x = [" + ", ".join(repr("k%d" % i) for i in range(300)) + "]\n"
       "    y = 'k299'\n"
       "    return x[-1] + y\n")
ns = {}
exec(src, ns)
big = ns["big"]
lines = []
mon.register_callback(T, E.LINE, lambda code, line: lines.append(line))
mon.set_local_events(T, big.__code__, E.LINE)
print(big(), lines)
mon.set_local_events(T, big.__code__, 0)

print("-- only BRANCH_RIGHT: the loop's exit is reported")
def three():
    for i in range(3):
        pass
    return i
mon.register_callback(T, E.BRANCH_RIGHT, lambda code, src, dst: log.append("right"))
mon.register_callback(T, E.BRANCH_LEFT, lambda code, src, dst: log.append("left"))
mon.set_local_events(T, three.__code__, E.BRANCH_RIGHT)
print(three(), log)
mon.set_local_events(T, three.__code__, 0)
log.clear()

print("-- a trace function beside LINE events")
def traced():
    a = 1
    b = 2
    return a + b
tlines = []
def tracer(frame, event, arg):
    if event == "line":
        tlines.append(frame.f_lineno - traced.__code__.co_firstlineno)
    return tracer
lines.clear()
mon.register_callback(T, E.INSTRUCTION, lambda code, off: log.append("instruction"))
mon.set_local_events(T, traced.__code__, E.LINE | E.INSTRUCTION)
sys.settrace(tracer)
r = traced()
sys.settrace(None)
mon.set_local_events(T, traced.__code__, 0)
print(r, tlines, lines, len(log) > 0)
log.clear()

print("-- code.replace() of instrumented code runs uninstrumented")
mon.set_local_events(T, loop.__code__, E.LINE | E.INSTRUCTION | E.JUMP)
copy = loop.__code__.replace(co_name="copy")
mon.set_local_events(T, loop.__code__, 0)
lines.clear()
log.clear()
def copied(n):
    pass
copied.__code__ = copy
print(copied(5), copy.co_code == loop.__code__.co_code, lines, log)
