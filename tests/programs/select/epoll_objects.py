# select.epoll: construction rules, registration errors, the poll timeout
# and maxevents conversions, the closed state, fromfd and subclasses.
import os
import select
import signal

print(select.EPOLLIN, select.EPOLLRDHUP, select.EPOLLET, select.EPOLL_CLOEXEC, select.EPOLLEXCLUSIVE)
print(select.epoll.__doc__.splitlines()[0], select.epoll.closed.__doc__)


def err(f, *args, **kw):
    try:
        f(*args, **kw)
    except Exception as e:
        print(type(e).__name__, e, getattr(e, "errno", ""))


err(select.epoll, sizehint=0)
err(select.epoll, -2)
err(select.epoll, flags=1)
err(select.epoll, 1.5)
err(select.epoll, bogus=1)
for ep in (select.epoll(sizehint=5), select.epoll(flags=select.EPOLL_CLOEXEC), select.epoll(-1, 0)):
    print(ep.closed, ep.fileno() > 2, os.get_inheritable(ep.fileno()))
    ep.close()

r, w = os.pipe()
ep = select.epoll()
ep.register(r, select.EPOLLIN)
ep.register(w)
print(ep.poll(0) == [(w, select.EPOLLOUT)], ep.poll(timeout=0.001, maxevents=1) == [(w, select.EPOLLOUT)])
os.write(w, b"x")
print(sorted(ep.poll(0)) == sorted([(r, select.EPOLLIN), (w, select.EPOLLOUT)]), len(ep.poll(0, 1)))
ep.modify(w, select.EPOLLIN)
print(ep.poll(0) == [(r, select.EPOLLIN)])
ep.unregister(w)
err(ep.register, r)
err(ep.unregister, w)
err(ep.modify, w, 1)
err(ep.register, w, -1)
err(ep.register, w, 1.0)
err(ep.register, -1)
err(ep.poll, float("nan"))
err(ep.poll, "1")
err(ep.poll, 2**64)
err(ep.poll, 1e20)
err(ep.poll, float("inf"))
err(ep.poll, 0, 0)
err(ep.poll, 0, maxevents=-2)
err(ep.poll, 0, 1, 2)
try:
    ep.poll(0, 2**31 - 1)  # a buffer that cannot be had, or more than the kernel takes
except (MemoryError, OSError) as e:
    print("refused")
os.read(r, 1)


# No limit: None, negative values and negative zero; a raising handler ends it.
class Stop(Exception):
    pass


def stop(s, f):
    raise Stop


signal.signal(signal.SIGALRM, stop)
for t in (None, -1, -0.5, -0.0):
    signal.setitimer(signal.ITIMER_REAL, 0.02)
    try:
        ep.poll(t)
    except Stop:
        print("stopped", t)
calls = []
signal.signal(signal.SIGALRM, lambda s, f: calls.append(s))
signal.setitimer(signal.ITIMER_REAL, 0.02)
print(ep.poll(0.3), calls == [signal.SIGALRM])

# After close every operation but close and closed refuses.
with ep as same:
    print(same is ep)
print(ep.closed)
ep.close()
for f in (ep.fileno, lambda: ep.register(r), lambda: ep.modify(r, 1), lambda: ep.unregister(r), ep.poll, ep.__enter__):
    err(f)

# fromfd adopts the descriptor; closing the new object closes it.
a = select.epoll()
b = select.epoll.fromfd(a.fileno())
print(b.fileno() == a.fileno())
err(select.epoll.fromfd, -1)
err(select.epoll.fromfd, "3")
b.close()
try:
    os.fstat(a.fileno())
except OSError as e:
    print("fstat", e.errno)


class MyEpoll(select.epoll):
    pass


base = MyEpoll()
m = MyEpoll.fromfd(os.dup(base.fileno()))
print(type(m).__name__, type(MyEpoll()).__name__, isinstance(m, select.epoll))
m.close()
