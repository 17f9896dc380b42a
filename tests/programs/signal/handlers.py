import _signal as signal

# At start: SIGINT raises KeyboardInterrupt, the rest keep their defaults,
# and signals that cannot be caught have no known handler.
print(signal.getsignal(signal.SIGINT) is signal.default_int_handler)
print(signal.getsignal(signal.SIGTERM), signal.getsignal(signal.SIGKILL), signal.getsignal(signal.SIGSTOP))

got = []
def handler(signum, frame):
    got.append((signum, frame))

# signal() returns the previous action; handlers get (signum, None).
print(signal.signal(signal.SIGUSR1, handler))
print(signal.getsignal(signal.SIGUSR1) is handler)
signal.raise_signal(signal.SIGUSR1)
print(got)
print(signal.signal(signal.SIGUSR1, signal.SIG_IGN) is handler)
signal.raise_signal(signal.SIGUSR1)
print(len(got))
# Any int equal to 0 or 1 is stored as given.
signal.signal(signal.SIGUSR1, True)
print(signal.getsignal(signal.SIGUSR1))

# A handler's exception surfaces where the program was interrupted.
def failing(signum, frame):
    raise ValueError("raised by handler %d" % signum)
signal.signal(signal.SIGUSR2, failing)
try:
    signal.raise_signal(signal.SIGUSR2)
except ValueError as e:
    print("ValueError:", e)

# SIGINT's default handler raises KeyboardInterrupt.
try:
    signal.raise_signal(signal.SIGINT)
except KeyboardInterrupt as e:
    print("KeyboardInterrupt", e.args)

# A timer signal interrupts running code at its next safe point.
ticks = []
signal.signal(signal.SIGALRM, lambda n, f: ticks.append(n))
signal.setitimer(signal.ITIMER_REAL, 0.01)
n = 0
while not ticks:
    n += 1
print(ticks == [signal.SIGALRM])

# A handler may itself change handlers.
def switching(signum, frame):
    signal.signal(signum, handler)
    got.append("switched")
signal.signal(signal.SIGUSR1, switching)
got.clear()
signal.raise_signal(signal.SIGUSR1)
signal.raise_signal(signal.SIGUSR1)
print(got)

def show(f):
    try:
        f()
        print("no error")
    except Exception as e:
        print(type(e).__name__ + ":", e)

show(lambda: signal.signal(0, handler))
show(lambda: signal.signal(64, handler))
show(lambda: signal.getsignal(-1))
show(lambda: signal.signal(signal.SIGUSR1, 2))
show(lambda: signal.signal(signal.SIGUSR1, "x"))
show(lambda: signal.signal(signal.SIGKILL, handler))
print(signal.getsignal(signal.SIGKILL))
show(lambda: signal.signal(1.5, handler))
show(lambda: signal.default_int_handler(2))

# Outside the main thread there is no handler table.
import _thread
out = []
done = _thread.allocate_lock()
done.acquire()
def worker():
    out.append(signal.getsignal(signal.SIGINT))
    try:
        signal.signal(signal.SIGINT, handler)
    except ValueError as e:
        out.append(str(e))
    try:
        signal.set_wakeup_fd(-1)
    except ValueError as e:
        out.append(str(e))
    done.release()
_thread.start_new_thread(worker, ())
done.acquire()
print(out)

# A signal raised on another thread runs its handler on the main thread.
seen = []
signal.signal(signal.SIGUSR2, lambda n, f: seen.append((n, _thread.get_ident() == main_ident)))
main_ident = _thread.get_ident()
done.acquire(False)
def raiser():
    signal.raise_signal(signal.SIGUSR2)
    done.release()
_thread.start_new_thread(raiser, ())
done.acquire()
n = 0
while not seen and n < 10000000:
    n += 1
print(seen)
