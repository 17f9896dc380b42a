# Python-to-Python calls run without native recursion: the recursion limit,
# not the native stack, bounds a recursion; results, exceptions, handled
# exceptions and frame links cross the flat calls as they do nested ones.
import sys

sys.setrecursionlimit(100_000)

def down(n):
    if n == 0:
        return 0
    return down(n - 1) + 1

print(down(50_000))

# A bound-method object called again and again.
class Counter:
    def step(self, n):
        if n == 0:
            return "done"
        return again(n - 1)

again = Counter().step
print(again(30_000))

# The same deepest depth through the flat call and through calls that
# nest (keyword arguments), and the limit moves it one for one.
deepest = 0

def probe(n):
    global deepest
    deepest = n
    probe(n + 1)

def probe_kw(n):
    global deepest
    deepest = n
    probe_kw(n=n + 1)

def reach(fn, limit):
    sys.setrecursionlimit(limit)
    try:
        fn(1)
    except RecursionError:
        pass
    sys.setrecursionlimit(100_000)
    return deepest

flat_200 = reach(probe, 200)
flat_300 = reach(probe, 300)
nested_200 = reach(probe_kw, 200)
print(flat_300 - flat_200, flat_200 == nested_200)

# An exception crosses three flat frames: each frame may handle it, and the
# traceback has one entry per frame, outermost first.
def level3():
    raise KeyError("deep")

def level2():
    try:
        return level3()
    finally:
        print("level2 finally")

def level1():
    try:
        return level2()
    except KeyError as e:
        e.add_note("seen by level1")
        raise

try:
    level1()
except KeyError as e:
    tb = e.__traceback__
    names = []
    while tb is not None:
        names.append(tb.tb_frame.f_code.co_name)
        tb = tb.tb_next
    print(names[1:], e.__notes__)

# An exception from a callee keeps its own context; the handled exception
# of the caller is the same after the call.
def raises_in_handler():
    try:
        raise OSError("first")
    except OSError:
        raise ValueError("second")

def handles():
    try:
        raise IndexError("outer")
    except IndexError:
        try:
            raises_in_handler()
        except ValueError as e:
            print(type(e.__context__).__name__, e.__context__)
        print(type(sys.exception()).__name__)

handles()

# Frame links of a flat callee.
def callee():
    f = sys._getframe()
    return [f.f_code.co_name, f.f_back.f_code.co_name, f.f_back.f_back.f_code.co_name]

def middle():
    return callee()

print(middle())

# A trace function installed inside a flat callee: only frames entered
# afterwards get events; the callers resumed afterwards get no second
# "call" event.
events = []

def tracer(frame, event, arg):
    if event in ("call", "return"):
        events.append((event, frame.f_code.co_name))
    return tracer

def leaf():
    return 1

def start():
    sys.settrace(tracer)
    return 0

def caller():
    start()
    leaf()
    return 2

caller()
sys.settrace(None)
print(events)

# An exception that reaches a flat-called frame through the trampoline is
# reported to that frame's trace function like one from a nested call.
log = []

def exc_tracer(frame, event, arg):
    if event == "exception":
        log.append((frame.f_code.co_name, arg[0].__name__))
    return exc_tracer

def fail():
    raise KeyError("x")

def middle2():
    sys.settrace(exc_tracer)
    sys._getframe().f_trace = exc_tracer
    sys._getframe().f_back.f_trace = exc_tracer
    fail()

def top2():
    try:
        middle2()
    except KeyError:
        return "handled"

print(top2())
sys.settrace(None)
print(log)
