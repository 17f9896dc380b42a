# DISABLE silences one tool for one event at one location, until
# restart_events(); tools are called in id order, and a raising callback
# stops delivery to the tools after it.
import sys
mon = sys.monitoring
E = mon.events
mon.use_tool_id(1, "one")
mon.use_tool_id(2, "two")
log = []

def f():
    return len("ab")

def line1(code, line):
    log.append(("line", 1))
    return mon.DISABLE
def line2(code, line):
    log.append(("line", 2))
def call1(code, off, callee, arg0):
    log.append(("call", 1))
def call2(code, off, callee, arg0):
    log.append(("call", 2))

mon.register_callback(1, E.LINE, line1)
mon.register_callback(2, E.LINE, line2)
mon.register_callback(1, E.CALL, call1)
mon.register_callback(2, E.CALL, call2)
for tool in (1, 2):
    mon.set_local_events(tool, f.__code__, E.LINE | E.CALL)

print("-- tool 1 disables LINE at the line; its CALL there still comes")
f()
print(log)
log.clear()
f()
print(log)
log.clear()
print("-- restart_events")
mon.restart_events()
f()
print(log)
log.clear()

print("-- a raising callback stops delivery to later tools (tool 1 disabled LINE again)")
def call1_raises(code, off, callee, arg0):
    log.append(("call", 1))
    raise OSError("first")
mon.register_callback(1, E.CALL, call1_raises)
try:
    f()
except OSError as e:
    print(e, log)
log.clear()

print("-- events raised inside a callback are not delivered")
def g():
    return 1
def line_calls_g(code, line):
    log.append(("line", code.co_name))
    g()
mon.register_callback(1, E.CALL, None)
mon.register_callback(2, E.CALL, None)
mon.register_callback(2, E.LINE, None)
mon.restart_events()
mon.register_callback(1, E.LINE, line_calls_g)
mon.set_local_events(1, g.__code__, E.LINE)
f()
print(log)
log.clear()
g()
print(log)
for tool in (1, 2):
    mon.free_tool_id(tool)
log.clear()
f()
print(log)
