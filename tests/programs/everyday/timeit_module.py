# timeit: timers, statement and setup forms, repeat, autorange and the command line, with a fake clock.
import timeit
from timeit import Timer


class Clock:
    """Advances by one second per reading."""

    def __init__(self):
        self.now = 0.0

    def __call__(self):
        self.now += 1.0
        return self.now


ran = []
t = Timer("ran.append(x)", "x = len(ran)", timer=Clock(), globals={"ran": ran})
print(t.timeit(3), ran, t.repeat(2, 2), ran)
calls = []
print(timeit.timeit(lambda: calls.append(1), setup=lambda: calls.append(0), number=4, timer=Clock()), calls)
print(timeit.repeat("pass", repeat=3, number=10, timer=Clock()), timeit.timeit("y = 2\ny += 1", number=2, timer=Clock()))


class SlowClock:
    """Each timing reads twice; the number of loops is recorded so the duration grows with it."""

    def __init__(self):
        self.reads = 0
        self.loops = 0

    def __call__(self):
        self.reads += 1
        return 0.0 if self.reads % 2 else self.loops * 0.01


clock = SlowClock()
counter = Timer("clock.loops += 1", timer=clock, globals={"clock": clock})
seen = []
print(counter.autorange(lambda n, secs: seen.append(n)), seen)
print(isinstance(timeit.default_timer(), float), timeit.default_timer() <= timeit.default_timer())
for bad in (lambda: Timer("x = ("), lambda: Timer("pass", setup=3), lambda: Timer(3), lambda: Timer("return 1")):
    try:
        bad()
    except (SyntaxError, ValueError) as e:
        print(type(e).__name__, e.msg if isinstance(e, SyntaxError) else e)
print(timeit.main(["-n", "5", "-r", "2", "-u", "usec", "-s", "a = 1", "a + 1"], _wrap_timer=lambda t: Clock()))
print(timeit.main(["-n", "1", "-r", "1", "pass"], _wrap_timer=lambda t: Clock()))
print(timeit.main(["-u", "years", "pass"]))


class Step:
    """Advances by a fixed step per reading."""

    def __init__(self, step):
        self.now, self.step = 0.0, step

    def __call__(self):
        self.now += self.step
        return self.now


# -v prints the raw totals; a second -v adds a digit everywhere.
for flags in (["-v"], ["-v", "-v"]):
    print(timeit.main(flags + ["-n", "10", "-r", "2", "pass"], _wrap_timer=lambda t: Step(0.0123456)))
# Without -n the loop count comes from autorange; -v shows each trial.
clock = SlowClock()
print(timeit.main(["-v", "-r", "1", "-s", "import sys; c = sys.modules['__main__'].clock", "c.loops += 1"],
                  _wrap_timer=lambda t: clock))
# A failing statement: its traceback goes to stderr and main returns 1.
import io
import sys
saved, sys.stderr = sys.stderr, io.StringIO()
status = timeit.main(["-n", "1", "1 / 0"])
trace, sys.stderr = sys.stderr.getvalue().splitlines(), saved
print(status, trace[0], trace[-1])
