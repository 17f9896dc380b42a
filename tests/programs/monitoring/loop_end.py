# The end of a loop over an iterator, and of a delegation, as tools see it:
# sys.monitoring gets RAISE from the generic loop step when the end carries
# a value and STOP_ITERATION from the generator form of the loop; a
# sys.settrace function gets an "exception" event with the StopIteration.
import sys
mon = sys.monitoring
E = mon.events
T = mon.PROFILER_ID
FOR_ITER, FOR_ITER_GEN = 70, 171

def loop_forms(fn):
    raw, ad = fn.__code__.co_code, fn.__code__._co_code_adaptive
    return [ad[i] for i in range(0, len(raw), 2) if raw[i] == FOR_ITER]

def empty(result):
    return result
    yield

def two(result):
    yield 1
    yield 2
    return result

class Counting:
    # Ends by raising StopIteration with a value.
    def __init__(self):
        self.n = 0
    def __iter__(self):
        return self
    def __next__(self):
        self.n += 1
        if self.n > 1:
            raise StopIteration("counted")
        return self.n

def consume(g):
    out = []
    for x in g:
        out.append(x)
    return out

def fresh():
    # A copy of the code starts from the base forms.
    return type(consume)(consume.__code__.replace(), globals())

log = []
def record(name):
    def cb(code, off, exc):
        if code.co_name == "consume":
            log.append(name + " " + repr(exc) + " " + repr(exc.value))
    return cb
mon.use_tool_id(T, "loop end")
mon.register_callback(T, E.RAISE, record("RAISE"))
mon.register_callback(T, E.STOP_ITERATION, record("STOP_ITERATION"))
mon.set_events(T, E.RAISE | E.STOP_ITERATION)

print("-- the generic step: RAISE when the end carries a value")
for make in [lambda: empty("done"), lambda: empty(None)]:
    f = fresh()
    print(f(make()), loop_forms(f) == [FOR_ITER], log)
    log.clear()
for it in [Counting(), iter([1]), iter((1,)), iter(range(1))]:
    print(fresh()(it), log)
    log.clear()

print("-- the generator form: STOP_ITERATION, with or without a value")
f = fresh()
print(f(two("first")), loop_forms(f) == [FOR_ITER_GEN], log)
log.clear()
print(f(two(None)), log)
log.clear()

print("-- a callback that raises ends the loop with its exception")
def refuse(code, off, exc):
    if code.co_name == "consume" and isinstance(exc, StopIteration):
        raise ValueError("refused " + repr(exc.value))
mon.register_callback(T, E.STOP_ITERATION, refuse)
mon.register_callback(T, E.RAISE, refuse)
for g in [f, fresh()]:
    try:
        g(two("x") if g is f else empty("y"))
    except ValueError as e:
        print("ValueError:", e)
mon.set_events(T, 0)
mon.free_tool_id(T)

print("-- a trace function sees the StopIteration of an end that carries a value")
events = []
def tracer(frame, event, arg):
    if event == "exception" and frame.f_code.co_name in ("consume", "delegate"):
        events.append((frame.f_code.co_name, frame.f_lineno - frame.f_code.co_firstlineno, repr(arg[1])))
    return tracer
def delegate(g):
    return (yield from g)
def traced(run):
    events.clear()
    sys.settrace(tracer)
    try:
        r = run()
    finally:
        sys.settrace(None)
    print(r, events)
traced(lambda: f(two("end")))
traced(lambda: f(two(None)))
traced(lambda: fresh()(empty("end")))
traced(lambda: list(delegate(two("end"))))
