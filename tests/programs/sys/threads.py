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
