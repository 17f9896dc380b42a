# The exception events: RAISE, RERAISE (every time), EXCEPTION_HANDLED and
# PY_UNWIND; callbacks that raise; DISABLE where it is refused; and the
# same tracebacks and contexts with and without line events.
import sys
mon = sys.monitoring
E = mon.events
T = mon.COVERAGE_ID
mon.use_tool_id(T, "exceptions")
log = []
def record(name):
    def cb(code, off, exc):
        log.append((name, code.co_name, repr(exc)))
    return cb
for n in ["RAISE", "RERAISE", "EXCEPTION_HANDLED", "PY_UNWIND"]:
    mon.register_callback(T, getattr(E, n), record(n))

def inner():
    try:
        raise ValueError(1)
    except ValueError:
        raise
def outer():
    try:
        inner()
    except ValueError:
        return "caught"

print("-- a bare raise in an except block, twice")
mon.set_events(T, E.RAISE | E.RERAISE | E.EXCEPTION_HANDLED | E.PY_UNWIND)
print(outer())
print(outer())
mon.set_events(T, 0)
for e in log:
    print(*e)
log.clear()

print("-- tracebacks and contexts do not change under LINE events")
def nested():
    try:
        try:
            {}["a"]
        except KeyError:
            raise
    except KeyError as e:
        return e
def describe(e):
    lines = []
    tb = e.__traceback__
    while tb:
        lines.append(tb.tb_lineno - nested.__code__.co_firstlineno)
        tb = tb.tb_next
    return lines, e.__context__
plain = describe(nested())
seen = []
mon.register_callback(T, E.LINE, lambda code, line: seen.append(line - code.co_firstlineno))
mon.set_local_events(T, nested.__code__, E.LINE)
watched = describe(nested())
mon.set_local_events(T, nested.__code__, 0)
print(plain, plain == watched, seen)

print("-- a callback's exception replaces the one reported")
def boom(code, off, exc):
    raise RuntimeError("from callback: " + type(exc).__name__)
mon.register_callback(T, E.RAISE, boom)
mon.set_events(T, E.RAISE)
try:
    raise KeyError("k")
except RuntimeError as e:
    print(e)
mon.set_events(T, 0)

print("-- a LINE callback that raises: the line does not run")
def stop_at(code, line):
    if line == code.co_firstlineno + 2:
        raise LookupError("stopped")
ran = []
def steps():
    ran.append(1)
    ran.append(2)
    ran.append(3)
mon.register_callback(T, E.LINE, stop_at)
mon.set_local_events(T, steps.__code__, E.LINE)
try:
    steps()
except LookupError as e:
    print(e, ran, e.__traceback__.tb_next.tb_lineno - steps.__code__.co_firstlineno)
mon.set_local_events(T, steps.__code__, 0)

print("-- DISABLE is refused for RAISE: the callback is removed")
mon.register_callback(T, E.RAISE, lambda code, off, exc: mon.DISABLE)
mon.set_events(T, E.RAISE)
try:
    raise KeyError("k")
except ValueError as e:
    print(e)
print(mon.register_callback(T, E.RAISE, None))
mon.set_events(T, 0)

print("-- an async for ended by another exception: the same traceback under BRANCH_RIGHT")
class Failing:
    def __aiter__(self):
        return self
    async def __anext__(self):
        raise KeyError("async")
async def consume():
    async for x in Failing():
        pass
def drive():
    c = consume()
    try:
        c.send(None)
    except KeyError as e:
        names = []
        tb = e.__traceback__
        while tb:
            names.append(tb.tb_frame.f_code.co_name)
            tb = tb.tb_next
        return names
plain = drive()
mon.register_callback(T, E.BRANCH_RIGHT, lambda code, src, dst: log.append("right"))
mon.set_local_events(T, consume.__code__, E.BRANCH_RIGHT)
watched = drive()
mon.set_local_events(T, consume.__code__, 0)
print(plain, plain == watched, log)
