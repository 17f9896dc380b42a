# sys.setprofile: call and return events of Python frames, c_call,
# c_return and c_exception of native calls; a raising profile function is
# uninstalled.
import sys

log = []
def prof(frame, event, arg):
    name = arg.__name__ if event.startswith("c_") else frame.f_code.co_name
    log.append((event, name, arg if event == "return" else None))

def p_work(xs):
    n = len(xs)
    return sorted(xs)[n - 1]

def p_fails():
    return int("x")

sys.setprofile(prof)
p_work([3, 1, 2])
try:
    p_fails()
except ValueError:
    pass
sys.setprofile(None)
for e in log:
    if e[1] not in ("setprofile",):
        print(*e)
print(sys.getprofile())

# The profile function sees no line events, and the trace function is
# independent of it.
sys.setprofile(prof)
print(sys.getprofile() is prof, sys.gettrace())
sys.setprofile(None)

# A profile function that raises on c_call: the call still happens, the
# function is uninstalled and its exception is not reported.
calls = []
def bad(frame, event, arg):
    calls.append(event)
    if event == "c_call":
        raise RuntimeError("profile")
sys.setprofile(bad)
r = abs(-4)
after = sys.getprofile()
sys.setprofile(None)
print(r, calls, after)
