# select.poll objects: the table kept in descriptor order, re-registration,
# KeyError for unknown descriptors, mask and timeout conversions, and the
# full returned event bits.
import os
import select
import signal

p = select.poll()
print(type(p).__name__, type(p).__module__, "poll" in dir(select), hasattr(select, "POLLRDHUP"))
print(p.poll(0), p.poll(0.5), p.poll(-1.0 + 1))

# Five pipes; the write ends of three are registered in a shuffled order.
pipes = [os.pipe() for _ in range(5)]
ws = sorted(w for _, w in pipes)
for fd in (ws[2], ws[0], ws[4]):
    p.register(fd, select.POLLOUT)
got = p.poll(0)
print([fd for fd, _ in got] == [ws[0], ws[2], ws[4]], {ev for _, ev in got})

# register again replaces the mask; the default mask is POLLIN|POLLPRI|POLLOUT.
p.register(ws[0], select.POLLIN)
print([fd for fd, _ in p.poll(0)] == [ws[2], ws[4]])
p.register(ws[0])
print(len(p.poll(0)))
p.modify(ws[2], select.POLLIN)
p.unregister(ws[4])
print([fd for fd, _ in p.poll(0)] == [ws[0]])

for bad in (lambda: p.modify(1000, 1), lambda: p.unregister(1000), lambda: p.unregister(ws[4])):
    try:
        bad()
    except KeyError as e:
        print("KeyError", e.args == (1000,) or e.args == (ws[4],))


class F:
    def fileno(self):
        return ws[1]


p.register(F(), select.POLLOUT)
print(ws[1] in [fd for fd, _ in p.poll(0)])
p.unregister(F())


def err(f, *args):
    try:
        f(*args)
    except Exception as e:
        print(type(e).__name__, e)


err(p.register, 0, -1)
err(p.register, 0, 65536)
err(p.register, 0, 1.0)
err(p.register, -2)
err(p.register, "x")
err(p.modify, 0)
err(p.poll, float("nan"))
err(p.poll, "1")
err(p.poll, 2**31)
err(p.poll, 2**64 - 1)
err(p.poll, 2**64)
err(p.poll, 1e30)
err(p.poll, 0, 0)
err(select.poll, 1)

# A hang-up on a pipe and a closed descriptor report their own bits.
r, w = pipes[0]
q = select.poll()
q.register(r, select.POLLIN)
os.close(w)
print(q.poll(0) == [(r, select.POLLHUP)])
os.close(r)
print(q.poll(0) == [(r, select.POLLNVAL)])

# Without a limit (None, negative, negative zero) the call waits for a
# descriptor; a signal handler that raises ends the wait.
r, w = pipes[1]
q = select.poll()
q.register(r, select.POLLIN)


class Stop(Exception):
    pass


def stop(s, f):
    raise Stop


signal.signal(signal.SIGALRM, stop)
for t in (None, -1, -1.0, -0.0):
    signal.setitimer(signal.ITIMER_REAL, 0.02)
    try:
        q.poll(t)
    except Stop:
        print("stopped", t)

# A handler that returns lets the wait run to its deadline.
calls = []
signal.signal(signal.SIGALRM, lambda s, f: calls.append(s))
signal.setitimer(signal.ITIMER_REAL, 0.02)
print(q.poll(300), calls == [signal.SIGALRM])
os.write(w, b"x")
print(q.poll(None) == [(r, select.POLLIN)])
