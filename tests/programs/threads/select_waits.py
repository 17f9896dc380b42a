# Waits of the select module shared between threads: a second poll() on a
# busy poll object, registration changes during a wait, and an epoll object
# closed (and a collection run) while another thread waits on it without a
# time limit.
import gc
import os
import select
import threading

# ---- poll: one wait at a time per object; the table stays open to changes.
r, w = os.pipe()
q = select.poll()
q.register(r, select.POLLIN)
got = []


def waiter():
    while True:
        try:
            got.append(q.poll())
            return
        except RuntimeError:
            continue  # our own probe below held the object for a moment


t = threading.Thread(target=waiter)
t.start()
while True:
    try:
        q.poll(0)
    except RuntimeError as e:
        print(e)
        break
r2, w2 = os.pipe()
q.register(w2, select.POLLOUT)  # does not wait for the running poll()
os.write(w, b"x")
t.join()
print(got == [[(r, select.POLLIN)]])
print(sorted(q.poll(0)) == sorted([(r, select.POLLIN), (w2, select.POLLOUT)]))

# ---- epoll: close() and a collection while another thread waits forever.
ep = select.epoll()
ep.register(r2, select.EPOLLIN)
fd = ep.fileno()
started = threading.Event()
outcome = []


def epoll_waiter():
    started.set()
    try:
        outcome.append(ep.poll())
    except ValueError as e:
        outcome.append(str(e))


t = threading.Thread(target=epoll_waiter)
t.start()
started.wait()
gc.collect()
ep.close()
print(ep.closed)
os.write(w2, b"y")
t.join()
print(outcome in ([[(r2, select.EPOLLIN)]], ["I/O operation on closed epoll object"]))
try:
    os.fstat(fd)
except OSError as e:
    print("closed", e.errno)

# ---- epoll: registrations from many threads while one thread waits.
ep = select.epoll()
stop_r, stop_w = os.pipe()
ep.register(stop_r, select.EPOLLIN)
seen = []


def poller():
    while True:
        events = ep.poll()
        if any(fd == stop_r for fd, _ in events):
            return
        seen.append(len(events))


def churn():
    a, b = os.pipe()
    for _ in range(200):
        ep.register(b, select.EPOLLOUT | select.EPOLLONESHOT)
        ep.modify(b, select.EPOLLIN)
        ep.unregister(b)
    os.close(a)
    os.close(b)


p = threading.Thread(target=poller)
p.start()
workers = [threading.Thread(target=churn) for _ in range(4)]
for x in workers:
    x.start()
for x in workers:
    x.join()
os.write(stop_w, b"z")
p.join()
print(all(n >= 0 for n in seen))
ep.close()
