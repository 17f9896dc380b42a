# _asyncio's module state: the running loop, the current task, the task
# registries, the awaited-by links, get_event_loop through the policy.
import sys
import threading
import types
import warnings
import _asyncio
from _asyncio import Future


def attempt(f, *args):
    try:
        r = f(*args)
    except BaseException as e:
        return "%s %s" % (type(e).__name__, e)
    return r


class Loop:
    def __init__(self, name):
        self.name = name
    def __repr__(self):
        return "<loop %s>" % self.name
    def call_soon(self, *a, **k):
        pass
    def get_debug(self):
        return False


class FakeTask:
    """Stands in for a task in the registries: get_loop and done."""
    def __init__(self, name, loop, done=False):
        self.name, self.loop, self.finished = name, loop, done
    def __repr__(self):
        return "<task %s>" % self.name
    def get_loop(self):
        return self.loop
    def done(self):
        return self.finished


a, b = Loop("a"), Loop("b")
print(_asyncio._get_running_loop(), attempt(_asyncio.get_running_loop))
_asyncio._set_running_loop(a)
print(_asyncio._get_running_loop(), _asyncio.get_running_loop(), _asyncio.get_event_loop())
seen = []
th = threading.Thread(target=lambda: seen.append(_asyncio._get_running_loop()))
th.start(); th.join()
print(seen)
_asyncio._set_running_loop(None)
print(_asyncio._get_running_loop())
_asyncio._set_running_loop(a)
_asyncio._set_running_loop()
print(_asyncio._get_running_loop())

# Current task: enter, leave, swap, and the per-loop dict.
t1, t2 = FakeTask("t1", a), FakeTask("t2", a)
_asyncio._set_running_loop(a)
print(_asyncio._enter_task(a, t1), _asyncio.current_task(), _asyncio._current_tasks)
print(attempt(_asyncio._enter_task, a, t2))
print(attempt(_asyncio._leave_task, a, t2))
print(_asyncio._leave_task(a, t1), _asyncio.current_task(), _asyncio._current_tasks)
print(attempt(_asyncio._leave_task, a, t1))
print(_asyncio._swap_current_task(a, t1), _asyncio._swap_current_task(a, t2), _asyncio._current_tasks)
print(_asyncio._swap_current_task(a, None), _asyncio._current_tasks, _asyncio.current_task(a))
_asyncio._current_tasks[b] = t2
print(_asyncio.current_task(b), _asyncio.current_task(loop=Loop("c")))
_asyncio._set_running_loop(None)
print(attempt(_asyncio.current_task), attempt(_asyncio.all_tasks))

# all_tasks walks the scheduled tasks of one loop that are not done.
live, over, other, eager = FakeTask("live", a), FakeTask("over", a, True), FakeTask("other", b), FakeTask("eager", a)
for t in (live, over, other):
    _asyncio._register_task(t)
_asyncio._register_eager_task(eager)
print(sorted(map(repr, _asyncio.all_tasks(a))), sorted(map(repr, _asyncio.all_tasks(loop=b))))
print(len(_asyncio._scheduled_tasks), type(_asyncio._scheduled_tasks).__name__, _asyncio._eager_tasks)
_asyncio._unregister_task(live)
_asyncio._unregister_task(live)
_asyncio._unregister_eager_task(eager)
_asyncio._unregister_eager_task(eager)
print(sorted(map(repr, _asyncio.all_tasks(a))), _asyncio._eager_tasks)
print(attempt(_asyncio._register_eager_task, []))

# The registry attributes are read once per module object and thread: a
# thread that fills its cache later sees a removed attribute.
saved = _asyncio._eager_tasks
del _asyncio._eager_tasks
_asyncio._register_eager_task(eager)           # this thread's cache still holds the set
out = []
th = threading.Thread(target=lambda: out.append(attempt(_asyncio._register_eager_task, eager)))
th.start(); th.join()
print(saved, out)
_asyncio._eager_tasks = saved

# Awaited-by links.
loop = Loop("f")
fut = Future(loop=loop)
w1, w2 = FakeTask("w1", loop), FakeTask("w2", loop)
print(fut._asyncio_awaited_by)
_asyncio.future_add_to_awaited_by(fut, w1)
print(fut._asyncio_awaited_by)
_asyncio.future_add_to_awaited_by(fut, w2)
print(sorted(map(repr, fut._asyncio_awaited_by)))
_asyncio.future_discard_from_awaited_by(fut, w1)
_asyncio.future_discard_from_awaited_by(fut, w2)
print(fut._asyncio_awaited_by)
print(_asyncio.future_add_to_awaited_by(42, w1), _asyncio.future_discard_from_awaited_by("x", w1))
one = Future(loop=loop)
_asyncio.future_add_to_awaited_by(one, w1)
_asyncio.future_discard_from_awaited_by(one, w1)
print(one._asyncio_awaited_by)
print(attempt(_asyncio.future_add_to_awaited_by, fut, []))

# get_event_loop without a running loop asks the package's policy; the
# policy function warns when a program calls it, not when _asyncio does.
pkg = types.ModuleType("asyncio")
class Policy:
    def get_event_loop(self):
        return "policy loop"
def get_event_loop_policy():
    warnings.warn("get_event_loop_policy is deprecated", DeprecationWarning, stacklevel=2)
    return Policy()
pkg.get_event_loop_policy = get_event_loop_policy
sys.modules["asyncio"] = pkg
sys.modules["asyncio.events"] = pkg
with warnings.catch_warnings(record=True) as w:
    warnings.simplefilter("always")
    print(_asyncio.get_event_loop(), Future()._loop, [str(x.message) for x in w])
    get_event_loop_policy()
    print([str(x.message) for x in w])
_asyncio._set_running_loop(a)
print(_asyncio.get_event_loop())
_asyncio._set_running_loop(None)
del pkg.get_event_loop_policy
print(attempt(_asyncio.get_event_loop))
print(_asyncio._on_fork())
