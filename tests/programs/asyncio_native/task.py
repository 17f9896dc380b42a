# Task objects: construction and naming, cancellation requests, the
# properties, repr, and the report of a task destroyed while pending.
import sys
import types
import _asyncio
from _asyncio import Task, Future

pkg = types.ModuleType("asyncio")
class CancelledError(BaseException): pass
class InvalidStateError(Exception): pass
pkg.CancelledError, pkg.InvalidStateError = CancelledError, InvalidStateError
pkg.iscoroutine = lambda obj: isinstance(obj, Wrapped)
for name in ("asyncio", "asyncio.exceptions", "asyncio.coroutines"):
    sys.modules[name] = pkg


class Wrapped:
    """A coroutine-like object that asyncio.iscoroutine accepts."""
    def send(self, value):
        raise StopIteration("wrapped")
    def throw(self, exc):
        raise exc


class Loop:
    def __init__(self, running=False, debug=False):
        self.ready, self.reports, self.running, self.debug = [], [], running, debug
    def call_soon(self, cb, *args, context=None):
        self.ready.append(cb)
    def get_debug(self):
        return self.debug
    def is_running(self):
        return self.running
    def call_exception_handler(self, ctx):
        self.reports.append(ctx)


def attempt(f, *args, **kw):
    try:
        r = f(*args, **kw)
    except BaseException as e:
        return "%s %s" % (type(e).__name__, e)
    return r


async def coro():
    return 1


loop = Loop()
print(attempt(Task, 42), "|", attempt(Task, coro()))
first = Task(coro(), loop=loop)
second = Task(coro(), loop=loop, name=None)
n1, n2 = (int(t.get_name().split("-")[1]) for t in (first, second))
print(first.get_name()[:5], n2 - n1, Task(coro(), loop=loop, name=5).get_name())
class Name(str): pass
nm = Name("sub")
t = Task(coro(), loop=loop, name="x")
t.set_name(nm)
print(t.get_name() is nm, attempt(t.set_name, 3.5), t.get_name())
print(type(loop.ready[0]).__name__, len(loop.ready), first in _asyncio._scheduled_tasks)
print(attempt(Task, coro(), loop=loop, eager_start="yes"))
w = Task(Wrapped(), loop=loop, eager_start=1)      # the loop is not running: scheduled
print(w.done(), w in _asyncio._scheduled_tasks, type(w.get_coro()).__name__)
print(attempt(Task, coro(), loop=loop, other=1))
print(t.get_loop() is loop, t._loop is loop, t.get_context() is not None, t.get_coro() is t._coro)

# Cancellation requests without a waiter.
c = Task(coro(), loop=loop)
print(c.cancel(), c._must_cancel, c.cancelling(), c.cancel("m"), c.cancel(), c.cancelling(), c._cancel_message)
print([c.uncancel() for _ in range(4)], c._must_cancel)
# With a waiter (set by a step), the waiter is cancelled with the message
# instead.
fut = Future(loop=loop)
async def wait_on(f):
    await f
c3 = Task(wait_on(fut), loop=loop)
c3_step = loop.ready[-1]
c3_step()
print(c3._fut_waiter is fut, c3.cancel("stop"), fut.cancelled(), fut._cancel_message, c3._must_cancel)

# The refused operations and the properties.
print(attempt(t.set_result, 1), "|", attempt(t.set_exception, ValueError))
print(attempt(setattr, t, "_log_traceback", True), "|", attempt(delattr, t, "_log_destroy_pending"))
t._log_destroy_pending = False
del t._cancel_message
print(t._log_destroy_pending, t._state, t._result, t._exception, t._fut_waiter, t._source_traceback)
print(attempt(setattr, t, "_coro", 1))
class Raw(Task):
    def __init__(self):
        pass
raw = Raw()
print(attempt(raw.get_loop), "|", attempt(raw.add_done_callback, print), "|", raw.get_name(), raw._log_destroy_pending)

# repr: asyncio's _task_repr_info when present, else the manual form.
print(repr(t))
base_tasks = types.ModuleType("asyncio.base_tasks")
base_tasks._task_repr_info = lambda task: ["custom", task.get_name()]
pkg.base_tasks = base_tasks
sys.modules["asyncio.base_tasks"] = base_tasks
print(repr(t))
base_tasks._task_repr_info = lambda task: 1 / 0
print(repr(t).startswith("<Task pending name='3.5' coro=<coroutine object coro at 0x"), repr(t)[-1])
base_tasks._task_get_stack = lambda task, limit: ("stack", limit)
base_tasks._task_print_stack = lambda task, limit, file: print("print_stack", limit, file)
print(t.get_stack(), t.get_stack(limit=2), t.print_stack(limit=1, file="f"))

# Destroyed while pending: reported to the loop (with the creation stack in
# debug mode); not with _log_destroy_pending off.
def destroyed(debug, log):
    lp = Loop(debug=debug)
    tk = Task(coro(), loop=lp)
    tk._log_destroy_pending = log
    lp.ready.clear()
    _asyncio._unregister_task(tk)
    tk.get_coro().close()
    del tk
    return [(r["message"], sorted(r)) for r in lp.reports]
print(destroyed(False, True))
print(destroyed(True, True))
print(destroyed(False, False))

# The task's own methods document only their signatures.
for name in ("set_name", "cancel", "cancelling", "uncancel", "get_stack", "print_stack"):
    meth = getattr(_asyncio.Task, name)
    print(name, meth.__text_signature__, meth.__doc__)
