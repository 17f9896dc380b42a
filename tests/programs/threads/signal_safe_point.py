# A signal sent from another thread is handled by the main thread at its
# next safe point, wherever the system delivered it. A handler's exception
# is raised at the instruction the main thread was at, with the exception
# being handled there as its context; a second signal that arrived
# meanwhile is handled at a later safe point.
import _signal as signal
import _thread
import os

main = _thread.get_ident()

class Stop(Exception):
    pass

def stopping(signum, frame):
    raise Stop(signum == signal.SIGUSR1, _thread.get_ident() == main, frame)

got = []
def recording(signum, frame):
    got.append((signum == signal.SIGUSR2, _thread.get_ident() == main))

signal.signal(signal.SIGUSR1, stopping)
signal.signal(signal.SIGUSR2, recording)

go = _thread.allocate_lock()
go.acquire()
def sender():
    go.acquire()
    os.kill(os.getpid(), signal.SIGUSR1)
    os.kill(os.getpid(), signal.SIGUSR2)

h = _thread.start_joinable_thread(sender)
try:
    try:
        raise LookupError("being handled")
    except LookupError:
        go.release()
        n = 0
        while True:
            n += 1
except Stop as e:
    print("Stop", e.args)
    print(type(e.__context__).__name__, e.__context__)
h.join()
while not got:
    pass
print(got)

# Handlers run only on the main thread: a thread that spins while the
# signal arrives never runs one.
seen = []
signal.signal(signal.SIGUSR2, lambda n, f: seen.append(_thread.get_ident() == main))
spinning = []
def spinner():
    os.kill(os.getpid(), signal.SIGUSR2)
    for i in range(20000):
        pass
    spinning.append(len(seen) == 0 or seen == [True])
_thread.start_joinable_thread(spinner).join()
while not seen:
    pass
print(seen, spinning)
