# An Event or Semaphore that another thread was inside (set(), release(),
# acquire()) when the process forked works in the child: whatever point
# that thread had reached, the child neither blocks on the object nor loses
# a permit to the thread, which does not exist there.
import os
import sys
import threading
import warnings

warnings.simplefilter("ignore", DeprecationWarning)


def child_report(check, obj):
    # In the child: what check(obj) returns, written to the parent. Every
    # step of check is non-blocking when the object is sound, so a child that
    # blocks is the fault itself (the run's hang guard then ends the test).
    try:
        return repr(check(obj))
    except BaseException as e:
        return "%s: %s" % (type(e).__name__, e)


def fork_at(k, code, obj, act, check):
    # Run act(obj) in a thread held at its k-th line event in code, fork,
    # and return the child's report (None when act had fewer lines).
    held = threading.Lock()
    held.acquire()
    go_on = threading.Lock()
    go_on.acquire()
    reached = [0]

    def tracer(frame, event, arg):
        if frame.f_code is not code:
            return None
        if event == "line":
            reached[0] += 1
            if reached[0] == k:
                held.release()
                go_on.acquire()
        return tracer

    def run():
        sys.settrace(tracer)
        try:
            act(obj)
        finally:
            sys.settrace(None)
            if reached[0] < k:
                held.release()

    t = threading.Thread(target=run)
    t.start()
    held.acquire()
    if reached[0] < k:
        t.join()
        return None
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        os.write(w, child_report(check, obj).encode())
        os._exit(0)
    os.close(w)
    go_on.release()
    t.join()
    _, status = os.waitpid(pid, 0)
    report = os.read(r, 200).decode()
    os.close(r)
    return report


def reports(code, make, act, check):
    # The distinct child reports over every line at which act can be held.
    seen = set()
    k = 1
    while True:
        report = fork_at(k, code, make(), act, check)
        if report is None:
            return sorted(seen)
        seen.add(report)
        k += 1


def event_in_child(ev):
    ev.clear()
    cleared = ev.is_set()
    ev.set()
    return cleared, ev.wait(0)


def semaphore_in_child(s):
    s.release()
    return s.acquire(blocking=False)


Event, Semaphore = threading.Event, threading.Semaphore
cases = [
    ("Event.set", Event.set.__code__, Event, Event.set, event_in_child),
    ("Event.wait", Event.wait.__code__, Event, lambda ev: ev.wait(0.01), event_in_child),
    ("Semaphore.release", Semaphore.release.__code__, lambda: Semaphore(0),
     Semaphore.release, semaphore_in_child),
    ("Semaphore.acquire", Semaphore.acquire.__code__, lambda: Semaphore(0),
     lambda s: s.acquire(timeout=0.01), semaphore_in_child),
]
for label, code, make, act, check in cases:
    print(label, reports(code, make, act, check))
