# Every outcome of a task step, cancellation delivery, the wakeup, the
# wrappers, and eager start with nesting. A stand-in asyncio package
# provides the exception classes; a small loop runs the callbacks.
import sys
import types
import _asyncio
from _asyncio import Task, Future

pkg = types.ModuleType("asyncio")
class CancelledError(BaseException): pass
class InvalidStateError(Exception): pass
pkg.CancelledError, pkg.InvalidStateError = CancelledError, InvalidStateError
pkg.iscoroutine = lambda obj: hasattr(obj, "send")
for name in ("asyncio", "asyncio.exceptions", "asyncio.coroutines"):
    sys.modules[name] = pkg


class Loop:
    def __init__(self):
        self.ready, self.reports, self.running = [], [], False
    def call_soon(self, cb, *args, context=None):
        self.ready.append((cb, args, context))
    def get_debug(self):
        return False
    def is_running(self):
        return self.running
    def call_exception_handler(self, ctx):
        self.reports.append(ctx)
    def run(self):
        self.running = True
        _asyncio._set_running_loop(self)
        try:
            while self.ready:
                cb, args, ctx = self.ready.pop(0)
                ctx.run(cb, *args) if ctx is not None else cb(*args)
        finally:
            _asyncio._set_running_loop(None)
            self.running = False


def outcome(t):
    if not t.done():
        return "pending"
    if t.cancelled():
        try:
            t.result()
        except CancelledError as e:
            return "cancelled %r" % (e.args,)
    e = t.exception()
    return "raised %s(%r)" % (type(e).__name__, str(e)) if e else "result %r" % (t.result(),)


loop = Loop()

# Returning: FINISHED, callbacks scheduled, unregistered.
async def forty_two():
    return 42
t = Task(forty_two(), loop=loop)
t.add_done_callback(lambda fut: print("callback sees", fut.result()))
loop.run()
print(outcome(t), t in _asyncio._scheduled_tasks, t.get_coro() is not None)

# KeyboardInterrupt finishes the task and leaves the step.
async def interrupted():
    raise KeyboardInterrupt("stop")
k = Task(interrupted(), loop=loop)
try:
    loop.run()
except KeyboardInterrupt as e:
    print("step raised KeyboardInterrupt", e)
print(outcome(k))

# Awaiting a future; cancel on the waiting task cancels the future with the
# message; the wakeup throws the future's CancelledError; a coroutine that
# swallows it finishes normally.
fut = Future(loop=loop)
async def swallow(f):
    try:
        await f
    except CancelledError as e:
        return "swallowed %r" % (e.args,)
s = Task(swallow(fut), loop=loop)
loop.run()
print(s._fut_waiter is fut, fut._asyncio_awaited_by == {s}, s.cancel(msg="bye"), fut.cancelled())
loop.run()
print(outcome(s), s._fut_waiter, fut._asyncio_awaited_by)

# Cancel without a waiter: the next step throws a CancelledError with the
# message.
async def twice():
    await sleep0()
    return "not reached"
@types.coroutine
def sleep0():
    yield
w2 = Task(twice(), loop=loop)
w2.cancel("early")
loop.run()
print(outcome(w2))

# Cancelling itself while it runs and then returning: CANCELLED wins.
async def self_cancel():
    _asyncio.current_task().cancel()
    return "ignored"
c = Task(self_cancel(), loop=loop)
loop.run()
print(outcome(c))

# Yielding None steps again; without a loop it is never stepped again.
steps = []
@types.coroutine
def yields(n):
    for i in range(n):
        steps.append(i)
        yield
    return n
y = Task(yields(3), loop=loop)
loop.run()
print(outcome(y), steps)

# Bad yields and awaiting itself finish the task with a RuntimeError.
@types.coroutine
def yield_value(v):
    yield v
b = Task(yield_value(7), loop=loop)
loop.run()
print(outcome(b))
plain = Future(loop=loop)
b2 = Task(yield_value(plain), loop=loop)      # a future that does not ask to be waited on
loop.run()
print(outcome(b2).startswith("raised RuntimeError('Task got bad yield: <Future"))
async def await_self():
    await _asyncio.current_task()
me = Task(await_self(), loop=loop)
loop.run()
print(outcome(me))

# A future of another loop.
other = Loop()
foreign = Future(loop=other)
d = Task(swallow(foreign), loop=loop)
loop.run()
print(outcome(d).endswith(" attached to a different loop')"), "got Future" in outcome(d))

# A step on a finished task is reported to the loop, twice, and returns None.
loop.reports.clear()
g = Task(forty_two(), loop=loop)
stepper = loop.ready[-1][0]
loop.run()
print(stepper(), stepper(), [(r["message"], type(r["exception"]).__name__, r["task"] is g) for r in loop.reports])
try:
    stepper(1)
except TypeError as e:
    print("TypeError", e)
print(repr(stepper).startswith("<TaskStepMethWrapper object at 0x"), stepper.__self__ is g, stepper.__qualname__)

# A step while another task is current on the thread.
async def nested_step():
    inner = Task(forty_two(), loop=loop)
    inner_step = loop.ready.pop()[0]
    try:
        inner_step()
    except RuntimeError as e:
        return (str(e).startswith("Cannot enter into task <Task"), inner._fut_waiter)
n = Task(nested_step(), loop=loop)
loop.run()
print(outcome(n))

# Eager start runs the first step inside the constructor, nested tasks
# included; current_task follows the nesting.
trace = []
async def eager_child(tag):
    trace.append((tag, _asyncio.current_task().get_name()))
    return tag
async def eager_parent():
    trace.append(("parent", _asyncio.current_task().get_name()))
    child = Task(eager_child("child"), loop=loop, name="child", eager_start=True)
    trace.append(("after child", _asyncio.current_task().get_name(), child.done(), child.result()))
    return "parent"
loop.running = True
_asyncio._set_running_loop(loop)
p = Task(eager_parent(), loop=loop, name="parent", eager_start=True)
_asyncio._set_running_loop(None)
loop.running = False
print(outcome(p), trace, _asyncio.current_task(loop), _asyncio._eager_tasks, p.get_coro())

# Steps run in the task's context.
import contextvars
var = contextvars.ContextVar("var", default="unset")
async def reads():
    var.set("inside")
    await sleep0()
    return var.get()
ctx = contextvars.copy_context()
r = Task(reads(), loop=loop, context=ctx)
loop.run()
print(outcome(r), var.get(), ctx[var])
