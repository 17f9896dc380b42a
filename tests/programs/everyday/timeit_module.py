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
for bad in (lambda: Timer("x = ("), lambda: Timer("pass", setup=3), lambda: Timer(3), lambda: Timer("return 1"),
            lambda: Timer("yield 1"), lambda: Timer("break"), lambda: Timer("pass", setup="return")):
    try:
        bad()
    except (SyntaxError, ValueError) as e:
        print(type(e).__name__, e.msg if isinstance(e, SyntaxError) else e)


def with_clock(args, clock):
    # main reads timeit.default_timer when it is called: a fake clock is swapped in.
    saved, timeit.default_timer = timeit.default_timer, clock
    try:
        return timeit.main(args)
    finally:
        timeit.default_timer = saved


print(with_clock(["-n", "5", "-r", "2", "-u", "usec", "-s", "a = 1", "a + 1"], Clock()))
print(with_clock(["-n", "1", "-r", "1", "pass"], Clock()))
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
    print(with_clock(flags + ["-n", "10", "-r", "2", "pass"], Step(0.0123456)))
# Without -n the loop count comes from autorange; -v shows each trial.
clock = SlowClock()
print(with_clock(["-v", "-r", "1", "-s", "import sys; c = sys.modules['__main__'].clock", "c.loops += 1"],
                 clock))
# A failing statement: its traceback goes to stderr and main returns 1.
import io
import sys
saved, sys.stderr = sys.stderr, io.StringIO()
status = timeit.main(["-n", "1", "1 / 0"])
trace, sys.stderr = sys.stderr.getvalue().splitlines(), saved
print(status, trace[0], trace[-1])
# The traceback shows the failing line of the statement source.
print([line.strip() for line in trace if "1 / 0" in line])
t = Timer("y = 0\nz = 1 / y", "w = 2")
try:
    t.timeit(1)
except ZeroDivisionError:
    out = io.StringIO()
    t.print_exc(file=out)
lines = out.getvalue().splitlines()
print(any(line.strip() == "z = 1 / y" for line in lines), lines[-1])

# Setup runs once before the first clock reading of each timing, whatever
# mix of source text and callables stmt and setup are.
events = []


def logged_clock():
    events.append("clock")
    return 0.0


g = {"events": events}
for stmt, setup in (("events.append('stmt')", "events.append('setup')"),
                    (lambda: events.append("stmt"), lambda: events.append("setup")),
                    ("events.append('stmt')", lambda: events.append("setup")),
                    (lambda: events.append("stmt"), "events.append('setup')")):
    del events[:]
    Timer(stmt, setup, logged_clock, g).timeit(2)
    print(events)
# A statement of comments only still makes a loop; the timer may be replaced after construction.
t = Timer("# nothing", timer=logged_clock)
t.timer = Clock()
print(t.timeit(3))
