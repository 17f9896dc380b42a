# select.select(): readiness in argument order, objects with fileno(),
# the argument and timeout errors, the descriptor limits, and a signal
# arriving during a wait.
import os
import select
import signal

print(select.error is OSError, select.PIPE_BUF, select.POLLIN, select.POLLNVAL)


class F:
    def __init__(self, fd):
        self.fd = fd

    def fileno(self):
        return self.fd


r, w = os.pipe()
fr, fw = F(r), F(w)

print(select.select([], [], [], 0))
rs, ws, xs = select.select([r, fr], [fw, w, fw], [r], 0)
print(rs, [x is fw for x in ws], xs)
os.write(w, b"x")
rs, ws, xs = select.select((fr, r), {w: 1}, [], 0.0)
print(rs[0] is fr, rs[1] == r, ws == [w])
rs, _, _ = select.select(iter([r]), [], [])
print(rs == [r])
os.read(r, 1)


def err(*args):
    try:
        select.select(*args)
    except Exception as e:
        print(type(e).__name__, e)


err([], [], [], -1)
err([], [], [], -0.5)
err([], [], [], "1")
err([], [], [], 2**40)
err([1024], [], [], 0)
err([], [-1], [], 0)
err([], [], [F(-3)], 0)
err(["a"], [], [], 0)
err([2**40], [], [], 0)
err([F("x")], [], [], 0)
err([F(2**33)], [], [], 0)
err([F(0)], [F(0)] * 1025, [], 0)
err(5, [], [], 0)
err([], [])
err([], [], [], 0, 0)
err([F(-3), "a"], [], [], 0)
print(select.select([], [w] * 1024, [], 0)[1] == [w] * 1024)
print(select.select([], [], [], 0.01))


# A handler that returns lets the wait go on to its deadline.
calls = []
signal.signal(signal.SIGALRM, lambda s, f: calls.append(s))
signal.setitimer(signal.ITIMER_REAL, 0.02)
print(select.select([r], [], [], 0.3), calls == [signal.SIGALRM])


# A handler that raises ends the wait with its exception.
class Stop(Exception):
    pass


def stop(s, f):
    raise Stop("from the handler")


signal.signal(signal.SIGALRM, stop)
signal.setitimer(signal.ITIMER_REAL, 0.02)
try:
    select.select([r], [], [])
except Stop as e:
    print("Stop", e)
