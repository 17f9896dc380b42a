# The handler table at start: SIG_DFL (0) for default dispositions, the
# default_int_handler for SIGINT, and no entry (None) for the signals that
# cannot be caught (SIGKILL, SIGSTOP) and those the C library reserves (32-34).
import _signal
print(_signal.getsignal(_signal.SIGINT) is _signal.default_int_handler)
for n in (_signal.SIGTERM, _signal.SIGUSR1, 35, 63):
    print(n, _signal.getsignal(n))
for n in (_signal.SIGKILL, _signal.SIGSTOP, 32, 33, 34):
    print(n, _signal.getsignal(n))
