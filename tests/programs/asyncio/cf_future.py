# concurrent.futures.Future by hand, wait() and as_completed() across threads.
import threading, time
from concurrent import futures as cf

f = cf.Future()
print(f.done(), f.running(), f.cancelled(), repr(f).endswith('state=pending>'))
seen = []
f.add_done_callback(lambda x: seen.append(('cb', x.result())))
print(f.set_running_or_notify_cancel(), f.running(), f.cancel())
f.set_result(41)
print(f.done(), f.result(), f.exception(), seen, repr(f).endswith('state=finished returned int>'))
f.add_done_callback(lambda x: seen.append('late'))
print(seen[-1])
for call in (lambda: f.set_result(1), lambda: f.set_exception(ValueError())):
    try:
        call()
    except cf.InvalidStateError:
        print('InvalidStateError')

g = cf.Future()
g.set_exception(KeyError('k'))
print(type(g.exception()).__name__, repr(g).endswith('state=finished raised KeyError>'))
try:
    g.result()
except KeyError as e:
    print('raised', e)

c = cf.Future()
print(c.cancel(), c.cancel(), c.cancelled(), c.done(), repr(c).endswith('state=cancelled>'))
for call in (c.result, c.exception):
    try:
        call()
    except cf.CancelledError:
        print('CancelledError')
print(c.set_running_or_notify_cancel())

t = cf.Future()
for call in (lambda: t.result(timeout=0.01), lambda: t.exception(0)):
    try:
        call()
    except TimeoutError:
        print('TimeoutError')
print(cf.TimeoutError is TimeoutError, issubclass(cf.CancelledError, Exception),
      issubclass(cf.BrokenExecutor, RuntimeError), issubclass(cf.InvalidStateError, Exception))

# A raising callback is logged and the others still run.
h = cf.Future()
h.add_done_callback(lambda x: 1 / 0)
h.add_done_callback(lambda x: print('second callback ran'))
import logging
logging.getLogger('concurrent.futures').disabled = True
h.set_result(None)

# wait() with its three conditions; futures finished by threads, each once
# its gate opens, so the order of finishing is fixed.
def later(fut, gate, value=None, exc=None):
    def go():
        gate.wait()
        if exc is not None:
            fut.set_exception(exc)
        else:
            fut.set_result(value)
    th = threading.Thread(target=go)
    th.start()
    return th

a, b, d = cf.Future(), cf.Future(), cf.Future()
ga, gb, gd = threading.Event(), threading.Event(), threading.Event()
threads = [later(a, ga, 1), later(b, gb, exc=ValueError()), later(d, gd, 3)]
ga.set()
done, not_done = cf.wait([a, b, d], return_when=cf.FIRST_COMPLETED)
print(done == {a}, not_done == {b, d})
gb.set()
done, not_done = cf.wait([a, b, d], return_when=cf.FIRST_EXCEPTION)
print(done == {a, b}, not_done == {d})
r = cf.wait([a, b, d], timeout=0.01)
print(type(r).__name__, len(r.done), len(r.not_done))
gd.set()
done, not_done = cf.wait([a, b, d])
print(len(done), len(not_done))
for th in threads:
    th.join()
try:
    cf.wait([a], return_when='SOMETIMES')
except ValueError:
    print('bad return_when')

# as_completed: finished ones first, then in finishing order, duplicates once.
# y finishes once z has been taken, x once y has finished.
x, y, z = cf.Future(), cf.Future(), cf.Future()
z.set_result('z')
gx, gy = threading.Event(), threading.Event()
y.add_done_callback(lambda f: gx.set())
ths = [later(x, gx, 'x'), later(y, gy, 'y')]
order = []
for f in cf.as_completed([x, y, z, z]):
    order.append(f.result())
    gy.set()
print(order)
for th in ths:
    th.join()
p = cf.Future()
it = cf.as_completed([p, z], timeout=0.05)
print(next(it).result())
try:
    next(it)
except TimeoutError as e:
    print('TimeoutError', e)

# Threads racing to finish or cancel one future: exactly one wins each
# time, and the callbacks see the winner's outcome once.
wins = []
for round_ in range(200):
    fut = cf.Future()
    seen_by_cb = []
    fut.add_done_callback(lambda x: seen_by_cb.append(x.cancelled() or x.result()))
    start = threading.Barrier(3)
    outcomes = []
    def finisher(value):
        start.wait()
        try:
            fut.set_result(value)
            outcomes.append(value)
        except cf.InvalidStateError:
            pass
    def canceller():
        start.wait()
        if fut.cancel():
            outcomes.append(True)
    ths = [threading.Thread(target=finisher, args=(v,)) for v in ('a', 'b')]
    ths.append(threading.Thread(target=canceller))
    for th in ths:
        th.start()
    for th in ths:
        th.join()
    final = fut.cancelled() or fut.result()
    wins.append(len(outcomes) == 1 and seen_by_cb == outcomes == [final])
print(all(wins))
