import _signal as signal
import posix

def show(f):
    try:
        r = f()
        print("->", r)
    except Exception as e:
        print(type(e).__name__ + ":", e, getattr(e, "errno", None))

print(signal.SIG_DFL, signal.SIG_IGN, signal.NSIG, signal.SIG_BLOCK, signal.SIG_UNBLOCK, signal.SIG_SETMASK)
print(signal.SIGHUP, signal.SIGINT, signal.SIGKILL, signal.SIGUSR1, signal.SIGSEGV, signal.SIGUSR2,
      signal.SIGPIPE, signal.SIGALRM, signal.SIGTERM, signal.SIGSTKFLT, signal.SIGCHLD, signal.SIGSYS)
print(signal.ITIMER_REAL, signal.ITIMER_VIRTUAL, signal.ITIMER_PROF)
print(signal.ItimerError.__module__, signal.ItimerError.__name__, issubclass(signal.ItimerError, OSError))
print(hasattr(signal, "pthread_kill"), hasattr(signal, "SIGRTMIN"))

# alarm returns the seconds left of the previous alarm.
print(signal.alarm(0))
signal.alarm(100)
print(signal.alarm(0) in (99, 100))
show(lambda: signal.alarm(-1))
show(lambda: signal.alarm(1.5))

# Interval timers.
print(signal.setitimer(signal.ITIMER_REAL, 0.5))
delay, interval = signal.getitimer(signal.ITIMER_REAL)
print(0.3 < delay <= 0.5, interval)
old = signal.setitimer(signal.ITIMER_REAL, 0)
print(0.3 < old[0] <= 0.5, old[1])
print(signal.getitimer(signal.ITIMER_REAL))
show(lambda: signal.setitimer(signal.ITIMER_REAL, -1))
show(lambda: signal.setitimer(99, 1))
show(lambda: signal.getitimer(99))
show(lambda: signal.setitimer(signal.ITIMER_REAL, "1"))

# Masks: the result is the mask before the call.
print(signal.pthread_sigmask(signal.SIG_BLOCK, []))
print(signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGUSR1, signal.SIGUSR2]))
print(sorted(signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGUSR2})))
print(signal.pthread_sigmask(signal.SIG_SETMASK, []))
show(lambda: signal.pthread_sigmask(signal.SIG_BLOCK, [0]))
show(lambda: signal.pthread_sigmask(signal.SIG_BLOCK, ["x"]))
show(lambda: signal.pthread_sigmask(signal.SIG_BLOCK, [64]))
show(lambda: signal.pthread_sigmask(signal.SIG_BLOCK, [32]))
show(lambda: signal.pthread_sigmask(5, []))

# A blocked signal waits; unblocking delivers it, and its handler runs
# before pthread_sigmask returns.
got = []
signal.signal(signal.SIGUSR1, lambda n, f: got.append(n))
signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGUSR1])
signal.raise_signal(signal.SIGUSR1)
print(got)
signal.pthread_sigmask(signal.SIG_UNBLOCK, [signal.SIGUSR1])
print(got)

valid = signal.valid_signals()
print(type(valid).__name__, min(valid), max(valid), 32 in valid, 33 in valid, 64 in valid, set(range(1, 32)) <= valid)

print(signal.strsignal(signal.SIGINT), "|", signal.strsignal(signal.SIGTERM), "|", signal.strsignal(signal.SIGKILL))
show(lambda: signal.strsignal(64))
show(lambda: signal.strsignal(0))

# The wakeup descriptor must be non-blocking; the previous one is returned.
print(signal.set_wakeup_fd(-1))
r, w = posix.pipe()
try:
    signal.set_wakeup_fd(w)
except ValueError as e:
    print(str(e) == "the fd %d must be in non-blocking mode" % w)
posix.set_blocking(w, False)
print(signal.set_wakeup_fd(w))
signal.raise_signal(signal.SIGUSR1)
print(posix.read(r, 10) == bytes([signal.SIGUSR1]))
print(signal.set_wakeup_fd(fd=-1) == w)
posix.close(w)
show(lambda: signal.set_wakeup_fd(w))
show(lambda: signal.set_wakeup_fd(-1, warn_on_full_buffer=False))

show(lambda: signal.pidfd_send_signal(0, signal.SIGTERM, {}))
show(lambda: signal.siginterrupt(signal.SIGUSR1, False))
show(lambda: signal.siginterrupt(0, True))

# A blocked signal stays pending until sigwait takes it (no handler runs).
got.clear()
signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGUSR2])
print(signal.sigpending())
signal.raise_signal(signal.SIGUSR2)
print(signal.sigpending())
print(signal.sigwait([signal.SIGUSR2]), signal.sigpending(), got)
signal.pthread_sigmask(signal.SIG_UNBLOCK, [signal.SIGUSR2])
show(lambda: signal.sigwait([0]))
