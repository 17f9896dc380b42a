# sched on a simulated clock: run order by time, priority and entry order,
# delays asked of the delay function, cancel, queue, non-blocking run and
# an action that raises.
import sched

class Clock:
    def __init__(self):
        self.now = 100
        self.log = []
    def time(self):
        return self.now
    def sleep(self, n):
        self.log.append(n)
        self.now += n

clock = Clock()
s = sched.scheduler(clock.time, clock.sleep)
print(s.empty(), s.queue, s.run(False))

def act(name, *args, **kw):
    print("run", name, clock.now, args, sorted(kw.items()))

e1 = s.enter(5, 2, act, ("b",))
e2 = s.enterabs(105, 1, act, ("a",), {"k": 1})
e3 = s.enter(5, 2, act, ("c", 1, 2))
e4 = s.enter(2, 9, act, argument=("first",))
e5 = s.enterabs(120, 0, act, kwargs={"x": "y"}, argument=("late",))
print(s.empty(), type(e1).__name__, e1.time, e1.priority, e1.action is act, e1.argument, e1.kwargs)
print(e4._fields)
print([(e.time, e.priority, e.argument[0]) for e in s.queue])
print(e1.kwargs is not e3.kwargs)

s.cancel(e5)
try:
    s.cancel(e5)
except ValueError:
    print("ValueError on second cancel")
s.run()
print(clock.now, clock.log, s.empty())

# Non-blocking: only due events run; the time to the next one comes back.
s.enter(0, 1, act, ("now",))
s.enter(3, 1, act, ("soon",))
print(s.run(blocking=False))
print(len(s.queue), clock.log[-1])
clock.now += 3
print(s.run(blocking=False), s.empty())

# An action that raises: the error propagates, the rest stay queued.
def boom():
    raise RuntimeError("boom")
s.enter(1, 1, boom)
s.enter(2, 1, act, ("after",))
try:
    s.run()
except RuntimeError as e:
    print("RuntimeError", e, len(s.queue))
s.run()
print(s.empty())

# An event entered by an action runs in the same run().
def chain(n):
    print("chain", n, clock.now)
    if n:
        s.enter(10, 1, chain, (n - 1,))
s.enter(0, 1, chain, (2,))
s.run()
print(clock.now)

import time
d = sched.scheduler()
print(d.timefunc is time.monotonic, d.delayfunc is time.sleep, sched.__all__)
d.enter(0.01, 1, print, ("real clock",))
d.run()
