# Trace functions, exceptions and coroutine origin tracking are per
# thread; the recursion limit is the interpreter's.
import sys, _thread

def tracer(frame, event, arg):
    return tracer

results = []
done = _thread.allocate_lock()
done.acquire()

def worker():
    results.append(("trace", sys.gettrace(), sys.getprofile()))
    results.append(("origin depth", sys.get_coroutine_origin_tracking_depth()))
    results.append(("limit", sys.getrecursionlimit()))
    results.append(("exception", sys.exception()))
    sys.setrecursionlimit(700)
    done.release()

sys.settrace(tracer)
sys.set_coroutine_origin_tracking_depth(5)
try:
    raise KeyError("main")
except KeyError:
    _thread.start_new_thread(worker, ())
    done.acquire()
sys.settrace(None)
for r in results:
    print(*r)
print(sys.getrecursionlimit(), sys.get_coroutine_origin_tracking_depth())
sys.setrecursionlimit(1000)
sys.set_coroutine_origin_tracking_depth(0)

# _settraceallthreads: the calling thread and threads started afterwards
# trace; a thread already running keeps its own (no) function.
events = []
def all_tracer(frame, event, arg):
    if event == "call":
        events.append(frame.f_code.co_name)
    return None
started = _thread.allocate_lock(); started.acquire()
go = _thread.allocate_lock(); go.acquire()
finished = _thread.allocate_lock(); finished.acquire()
def early_work():
    pass
def early():
    started.release()
    go.acquire()
    early_work()
    finished.release()
_thread.start_new_thread(early, ())
started.acquire()
sys._settraceallthreads(all_tracer)
print(sys.gettrace() is all_tracer)
def late_work():
    pass
def late():
    late_work()
    finished.release()
_thread.start_new_thread(late, ())
finished.acquire()
go.release()
finished.acquire()
sys._settraceallthreads(None)
print(sys.gettrace(), sorted(set(events)))

# Audit hooks belong to the interpreter: a hook added on this thread hears
# an event raised on another.
heard = []
def audit_hook(event, args):
    if event == "thread.event":
        heard.append(args)
sys.addaudithook(audit_hook)
def auditing():
    sys.audit("thread.event", "from", "thread")
    finished.release()
_thread.start_new_thread(auditing, ())
finished.acquire()
print(heard)
