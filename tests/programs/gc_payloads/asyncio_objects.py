# Cycles through native futures, tasks, their iterators and wrappers are
# collected.
import gc
import types
from _weakref import ref
import contextvars
import _asyncio

gc.disable()
gc.collect()


class Loop:
    def __init__(self):
        self.ready = []
    def call_soon(self, cb, *args, context=None):
        self.ready.append(cb)
    def get_debug(self):
        return False
    def call_exception_handler(self, ctx):
        pass


class Marker:
    pass


def check(name, make):
    w = make()
    gc.collect()
    print(name, w() is None)


# A future whose result is the future itself.
def future_result_itself():
    f = _asyncio.Future(loop=Loop())
    f.set_result(f)
    f.result()
    return ref(f)


# A future holding a callback that holds the future.
def callback_holds_future():
    f = _asyncio.Future(loop=Loop())
    m = Marker()
    m.fut = f
    f.add_done_callback(lambda fut, m=m: None)
    return ref(m)


# An iterator kept on its own future.
def iterator_on_future():
    f = _asyncio.Future(loop=Loop())
    f.it = f.__await__()
    return ref(f)


# A task kept in a variable of its own context, its loop holding the step
# wrapper that holds the task.
def task_in_own_context():
    var = contextvars.ContextVar("task")
    loop = Loop()
    async def body():
        return None
    ctx = contextvars.Context()
    t = _asyncio.Task(body(), loop=loop, context=ctx)
    t._log_destroy_pending = False
    ctx.run(var.set, t)
    loop.task = t
    t.loop_ref = loop
    _asyncio._unregister_task(t)
    t.get_coro().close()
    return ref(t)


for name, make in [("future_result_itself", future_result_itself),
                   ("callback_holds_future", callback_holds_future),
                   ("iterator_on_future", iterator_on_future),
                   ("task_in_own_context", task_in_own_context)]:
    check(name, make)
