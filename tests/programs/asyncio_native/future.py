# The native future: states, messages, callbacks and their order, the
# never-retrieved report, and the errors of an uninitialised future. A
# stand-in asyncio package in sys.modules provides the exception classes.
import sys
import types
import _asyncio
from _asyncio import Future

pkg = types.ModuleType("asyncio")
class CancelledError(BaseException): pass
class InvalidStateError(Exception): pass
pkg.CancelledError = CancelledError
pkg.InvalidStateError = InvalidStateError
sys.modules["asyncio"] = pkg
sys.modules["asyncio.exceptions"] = pkg


class Loop:
    def __init__(self, debug=False):
        self.ready, self.reports, self.debug = [], [], debug
    def call_soon(self, cb, *args, context=None):
        self.ready.append((cb, args, context))
    def get_debug(self):
        return self.debug
    def call_exception_handler(self, ctx):
        self.reports.append(ctx)
    def run(self):
        while self.ready:
            cb, args, ctx = self.ready.pop(0)
            ctx.run(cb, *args) if ctx is not None else cb(*args)


def attempt(f, *args):
    try:
        r = f(*args)
    except BaseException as e:
        return "%s %s" % (type(e).__name__, e)
    return repr(r)


loop = Loop()
f = Future(loop=loop)
print(f._state, f.done(), f.cancelled(), f.get_loop() is loop, f._loop is loop, f._callbacks)
print(attempt(f.result), "|", attempt(f.exception))
f.set_result(5)
print(attempt(f.set_result, 6), "|", attempt(f.set_exception, ValueError), "|", attempt(f.cancel))
print(f.result(), f.exception(), f._state, f._result)

# set_exception forms.
for exc in (ValueError, ValueError("v"), StopIteration(3), 42, int):
    g = Future(loop=loop)
    r = attempt(g.set_exception, exc)
    if r == "None":
        e = g.exception()
        print(type(e).__name__, e.args, type(e.__cause__).__name__, e.__context__ is e.__cause__)
    else:
        print(r)

# Cancellation and its messages; the stored error is handed out once.
for args in ((), (None,), ("why",)):
    c = Future(loop=loop)
    print(c.cancel(*args), c.cancel(), c._state, c.cancelled(), c.done(), c._cancel_message)
    try:
        c.result()
    except CancelledError as e:
        print("CancelledError", e.args)
c = Future(loop=loop)
c.cancel(msg="kw")
print(attempt(c.exception), repr(c._make_cancelled_error()))
c._cancel_message = "set"
print(c._cancel_message)
del c._cancel_message
print(c._cancel_message)

# Callbacks: order, removal, the _callbacks view, and a callback added
# after the transition scheduled at once.
order = []
def f1(fut): order.append("f1")
def f2(fut): order.append("f2")
def f3(fut): order.append("f3")
h = Future(loop=loop)
for fn in (f1, f1, f1):
    h.add_done_callback(fn)
print(h.remove_done_callback(f1), h._callbacks)
for fn in (f1, f2, f1):
    h.add_done_callback(fn)
print(h.remove_done_callback(f1), [cb.__name__ for cb, ctx in h._callbacks], type(h._callbacks[0][1]).__name__)
h.add_done_callback(f3)      # goes to the first slot again: runs before f2
h.add_done_callback(f1, context=None)
h.set_result(None)
print(h._callbacks, len(loop.ready))
h.add_done_callback(f2)
loop.run()
print(order)

# Callbacks run in the context they were added with.
import contextvars
var = contextvars.ContextVar("var", default="outer")
seen = []
k = Future(loop=loop)
ctx = contextvars.Context()
ctx.run(var.set, "given")
k.add_done_callback(lambda fut: seen.append(var.get()), context=ctx)
var.set("copied")
k.add_done_callback(lambda fut: seen.append(var.get()))
var.set("later")
k.set_result(1)
loop.run()
print(seen)

# The properties that refuse.
p = Future(loop=loop)
print(attempt(setattr, p, "_log_traceback", True), "|", attempt(delattr, p, "_asyncio_future_blocking"))
p._asyncio_future_blocking = 1
print(p._asyncio_future_blocking, attempt(setattr, p, "_asyncio_future_blocking", "x"))
p._log_traceback = False

# Unretrieved exceptions reach the loop's handler; retrieved ones do not.
def lose(debug, retrieve):
    lp = Loop(debug)
    fut = Future(loop=lp)
    fut.set_exception(KeyError("lost"))
    if retrieve:
        fut.exception()
    del fut
    return lp.reports
r = lose(False, False)
print(len(r), sorted(r[0]), r[0]["message"], repr(r[0]["exception"]), type(r[0]["future"]).__name__)
r = lose(True, False)
print(sorted(r[0]), type(r[0]["source_traceback"]).__name__)
print(lose(False, True))

# Uninitialised futures and constructor arguments.
class Sub(Future):
    def __init__(self):
        pass
u = Sub()
for name in ("set_result", "set_exception", "add_done_callback", "remove_done_callback"):
    print(name, attempt(getattr(u, name), None))
print(attempt(u.cancel), "|", attempt(u.get_loop), "|", u.done(), u._loop)
print(attempt(Future, loop), "|", Future(loop=loop, other=1)._state)
print(repr(Future(loop=loop)))
