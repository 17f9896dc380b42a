# sys._current_frames and sys._current_exceptions see every thread of the
# interpreter, each at the frame it is running (or waiting in), and the
# exception each one is handling.
import sys
import _thread

gate = _thread.allocate_lock()
gate.acquire()
guard = _thread.allocate_lock()
started = []
finished = []

def waiting_worker():
    with guard:
        started.append(_thread.get_ident())
    gate.acquire()
    gate.release()
    with guard:
        finished.append("waiting")

def handling_worker():
    try:
        raise KeyError("inside")
    except KeyError:
        with guard:
            started.append(_thread.get_ident())
        gate.acquire()
        gate.release()
    with guard:
        finished.append("handling")

handles = [_thread.start_joinable_thread(waiting_worker),
           _thread.start_joinable_thread(waiting_worker),
           _thread.start_joinable_thread(handling_worker)]
while True:
    with guard:
        if len(started) == 3:
            break

me = _thread.get_ident()
frames = sys._current_frames()
print(len(frames), sorted(frames) == sorted(started + [me]))
print(frames[me].f_code.co_name)
print(sorted(frames[i].f_code.co_name for i in started))
print([frames[i].f_back is None for i in started])

excs = sys._current_exceptions()
print(len(excs), excs[me])
print(sorted(repr(excs[i]) for i in started))

# A frame object of another thread stays usable after that thread moved on.
kept = frames[started[0]]
gate.release()
for h in handles:
    h.join()
print(sorted(finished))
print(kept.f_code.co_name in ("waiting_worker", "handling_worker"))

# Only this thread is left.
frames = sys._current_frames()
print(list(frames) == [me], frames[me].f_code.co_name)
print(sys._current_exceptions() == {me: None})

# Each of those calls stopped the world once; the counters say so.
stats = _thread._stop_the_world_stats()
print(stats["stop_calls"] >= 4, stats["world_stopped"])

# A thread running Python code without ever blocking is stopped at its next
# safe point; its frame is the loop it runs.
spin = {"go": True, "n": 0}
def spinner():
    while spin["go"]:
        spin["n"] += 1
h = _thread.start_joinable_thread(spinner)
while spin["n"] == 0:
    pass
for _ in range(20):
    frames = sys._current_frames()
print(len(frames), frames[h.ident].f_code.co_name)
spin["go"] = False
h.join()
