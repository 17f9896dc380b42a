# concurrent.futures.Future: the texts of misuse, callback errors going to
# the 'concurrent.futures' logger, and what wait() / as_completed() count
# as done.
import logging, re, threading, time
import concurrent.futures as cf

def plain(text):
    # Addresses and ids differ from run to run.
    return re.sub(r'\d{6,}', 'ID', re.sub(r'0x[0-9a-f]+', '0x...', text))

records = []
class Keep(logging.Handler):
    def emit(self, record):
        kind = record.exc_info[0].__name__ if record.exc_info else None
        records.append((record.levelname, plain(record.getMessage()), kind))
log = logging.getLogger('concurrent.futures')
log.addHandler(Keep())
log.propagate = False

# Misuse: the error texts name the state the future is in.
f = cf.Future()
print(f.set_running_or_notify_cancel(), plain(repr(f)))
try:
    f.set_running_or_notify_cancel()
except RuntimeError as e:
    print('RuntimeError', e)
f.set_result(5)
c = cf.Future()
c.cancel()
attempts = [lambda: f.set_result(6), lambda: f.set_exception(OSError()),
            lambda: c.set_result(1), c.set_running_or_notify_cancel,
            lambda: c.set_exception(ValueError())]
for attempt in attempts:
    try:
        print(attempt())
    except cf.InvalidStateError as e:
        print(plain(str(e)))
print(cf.Future[int].__origin__ is cf.Future)

# A raising callback is logged, whether it runs when the future ends or is
# added afterwards; the other callbacks still run.
g = cf.Future()
g.add_done_callback(lambda _: {}['missing'])
g.add_done_callback(lambda fut: print('then', fut.result()))
g.set_result(None)
g.add_done_callback(lambda _: 1 / 0)
for entry in records:
    print(entry)

# wait(): a cancelled future is done; cancelling one wakes the waiter.
p, k = cf.Future(), cf.Future()
k.cancel()
r = cf.wait([p, k], timeout=0.05)
print(r.done == {k}, r.not_done == {p})
m = cf.Future()
threading.Timer(0.05, m.cancel).start()
done, not_done = cf.wait([m, p], return_when=cf.FIRST_COMPLETED)
print(done == {m}, not_done == {p})

# FIRST_EXCEPTION: a cancelled future is no exception, so with none raised
# it waits for all.
a, b = cf.Future(), cf.Future()
b.cancel()
threading.Timer(0.05, a.set_result, (1,)).start()
done, not_done = cf.wait([a, b], return_when=cf.FIRST_EXCEPTION)
print(len(done), len(not_done))

# as_completed(): cancelled futures count as completed; the timeout runs
# from the call, not from the first next().
q = cf.Future()
print([x is k for x in cf.as_completed([k])])
it = cf.as_completed([q, k], timeout=0.5)
time.sleep(0.6)
print(next(it) is k)
start = time.monotonic()
try:
    next(it)
except TimeoutError as e:
    print(e, time.monotonic() - start < 0.3)
