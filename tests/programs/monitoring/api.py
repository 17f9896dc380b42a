# sys.monitoring's registry: tool ids, event sets with their normalisation,
# callbacks, and the documented errors.
import sys
mon = sys.monitoring
E = mon.events

def attempt(f, *args):
    try:
        r = f(*args)
    except (ValueError, TypeError) as e:
        print("  ", type(e).__name__ + ":", e)
    else:
        print("  ->", r)

print("constants", mon.DEBUGGER_ID, mon.COVERAGE_ID, mon.PROFILER_ID, mon.OPTIMIZER_ID)
names = ["PY_START", "PY_RESUME", "PY_RETURN", "PY_YIELD", "CALL", "LINE", "INSTRUCTION", "JUMP",
         "BRANCH_LEFT", "BRANCH_RIGHT", "STOP_ITERATION", "RAISE", "EXCEPTION_HANDLED", "PY_UNWIND",
         "PY_THROW", "RERAISE", "C_RETURN", "C_RAISE", "BRANCH"]
print("events in order:", list(vars(E)) == names + ["NO_EVENTS"])
print("bits:", all(getattr(E, n) == 1 << i for i, n in enumerate(names)), E.NO_EVENTS)
print("sentinels:", type(mon.DISABLE).__name__, type(mon.DISABLE) is type(mon.MISSING),
      mon.DISABLE is mon.MISSING, type(mon.DISABLE).__module__)

print("tool ids")
print(mon.get_tool(4))
attempt(mon.use_tool_id, 4, "first")
print(mon.get_tool(4))
attempt(mon.use_tool_id, 4, "second")
attempt(mon.use_tool_id, 6, "x")
attempt(mon.use_tool_id, -1, "x")
attempt(mon.get_events, 7)
attempt(mon.free_tool_id, 3)
print(mon.get_tool(3))

print("event sets")
attempt(mon.set_events, 3, E.LINE)
attempt(mon.set_local_events, 3, attempt.__code__, E.RAISE)
attempt(mon.set_events, 4, E.BRANCH)
print(mon.get_events(4))
attempt(mon.set_events, 4, E.CALL | E.C_RETURN | E.C_RAISE)
print(mon.get_events(4) == E.CALL)
attempt(mon.set_events, 4, E.C_RETURN)
attempt(mon.set_events, 4, -1)
attempt(mon.set_events, 4, 1 << 19)
print(mon.get_events(4) == E.CALL)
attempt(mon.set_local_events, 4, attempt.__code__, E.RAISE)
attempt(mon.set_local_events, 4, attempt.__code__, E.RAISE | E.LINE)
attempt(mon.set_local_events, 4, "not code", E.LINE)
attempt(mon.get_local_events, 4, None)
attempt(mon.set_local_events, 4, attempt.__code__, E.BRANCH | E.LINE)
print(mon.get_local_events(4, attempt.__code__), mon.get_local_events(0, attempt.__code__))

print("callbacks")
def cb1(*a): pass
def cb2(*a): pass
attempt(mon.register_callback, 4, 3, cb1)
attempt(mon.register_callback, 4, 0, cb1)
attempt(mon.register_callback, 4, 1 << 19, cb1)
attempt(mon.register_callback, 9, E.LINE, cb1)
print(mon.register_callback(4, E.LINE, cb1))
print(mon.register_callback(4, E.LINE, cb2) is cb1)
print(mon.register_callback(4, E.LINE, None) is cb2)
print(mon.register_callback(4, E.LINE, None))
mon.register_callback(4, E.BRANCH, cb1)
print(mon.register_callback(4, E.BRANCH_LEFT, cb2) is cb1)
print(mon.register_callback(4, E.BRANCH_RIGHT, None) is cb1)

print("all events")
print(mon._all_events())
mon.use_tool_id(5, "opt")
mon.set_events(5, E.LINE | E.PY_START)
print(mon._all_events())
mon.clear_tool_id(4)
print(mon.get_tool(4), mon.get_events(4), mon.get_local_events(4, attempt.__code__))
print(mon.register_callback(4, E.BRANCH_LEFT, None))
print(mon._all_events())
mon.free_tool_id(4)
mon.free_tool_id(5)
print(mon.get_tool(4), mon.get_tool(5), mon._all_events())
attempt(mon.set_events, 5, E.LINE)
print(mon.restart_events())
