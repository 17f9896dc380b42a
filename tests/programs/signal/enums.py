import signal

# Numbers and handler constants are enum members (IntEnum: they compare
# and compute as ints).
print(repr(signal.SIGINT), signal.SIGINT == 2, signal.SIGTERM + 0, signal.SIGKILL.name)
print(type(signal.SIGUSR1).__name__, signal.Signals(15), signal.Signals["SIGHUP"].value)
print(repr(signal.SIG_DFL), repr(signal.SIG_IGN), signal.Handlers(1).name)
print(repr(signal.SIG_BLOCK), repr(signal.SIG_UNBLOCK), repr(signal.SIG_SETMASK), type(signal.SIG_BLOCK).__name__)
print(signal.NSIG == __import__("_signal").NSIG, signal.default_int_handler is __import__("_signal").default_int_handler)
print(signal.Signals.__module__, all(isinstance(s, signal.Signals) for s in signal.Signals))

# getsignal/signal give Handlers members, or the Python handler as given.
print(repr(signal.getsignal(signal.SIGTERM)))
old = signal.signal(signal.SIGUSR1, signal.SIG_IGN)
print(repr(old), repr(signal.getsignal(signal.SIGUSR1)))
got = []
def handler(signum, frame):
    got.append(signum)
print(repr(signal.signal(signal.SIGUSR1, handler)))
signal.raise_signal(signal.SIGUSR1)
print(got, type(got[0]).__name__, signal.signal(signal.SIGUSR1, signal.SIG_DFL) is handler)
print(signal.getsignal(signal.SIGINT) is signal.default_int_handler)

# Masks and valid signals come back as sets of Signals.
old_mask = signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGUSR2])
print(old_mask, signal.pthread_sigmask(signal.SIG_BLOCK, []) == {signal.SIGUSR2})
signal.raise_signal(signal.SIGUSR2)
print(signal.sigpending())
print(repr(signal.sigwait([signal.SIGUSR2])))
signal.pthread_sigmask(signal.SIG_SETMASK, old_mask)
v = signal.valid_signals()
print(signal.SIGINT in v, signal.SIGKILL in v, len(v) > 30)
print(signal.signal.__name__, signal.getsignal.__doc__ == __import__("_signal").getsignal.__doc__)
