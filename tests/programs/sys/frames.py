# sys._getframe, _getframemodulename, _current_frames, exc_info, exception,
# _current_exceptions, call_tracing.
import sys, _thread

def inner():
    f = sys._getframe()
    return f.f_code.co_name, sys._getframe(1).f_code.co_name, sys._getframe(2).f_code.co_name
def outer():
    return inner()
print(outer())
print(sys._getframe().f_code.co_name, sys._getframe(0).f_back)
for depth in (10**6, -1, 2**40, "x"):
    try:
        sys._getframe(depth)
    except (ValueError, OverflowError, TypeError) as e:
        print(type(e).__name__ + ":", e)

def named():
    return sys._getframemodulename(), sys._getframemodulename(1), sys._getframemodulename(50)
print(named())

frames = sys._current_frames()
me = _thread.get_ident()
print(list(frames) == [me], frames[me].f_code.co_name)

print(sys.exc_info(), sys.exception())
try:
    raise KeyError("k")
except KeyError as e:
    t, v, tb = sys.exc_info()
    print(t is KeyError, v is e, tb is e.__traceback__, sys.exception() is e)
    print(sys._current_exceptions()[me] is e)
    try:
        raise ValueError("inner")
    except ValueError:
        print(type(sys.exception()).__name__)
    print(type(sys.exception()).__name__)
print(sys.exc_info(), sys._current_exceptions()[me])

def gen():
    try:
        raise IndexError("g")
    except IndexError:
        yield sys.exception()
print(type(next(gen())).__name__, sys.exception())

print(sys.call_tracing(divmod, (7, 2)))
try:
    sys.call_tracing(divmod, [7, 2])
except TypeError as e:
    print("TypeError:", e)

# _getframe reports itself to the audit hooks through sys.audit.
seen = []
def hook(event, args):
    if event == "sys._getframe":
        seen.append((event, type(args).__name__, len(args), args[0].f_code.co_name))
sys.addaudithook(hook)
f = sys._getframe()
print(seen)
