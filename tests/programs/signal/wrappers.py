# What the signal module adds over _signal: enum members in and out of the
# wrapped functions, their order and pickling, and a clean star import.
import builtins
import copy
import pickle
import signal

# Members are ordered by number and survive pickling and copying as themselves.
numbers = [int(s) for s in signal.Signals]
print(numbers == sorted(numbers), list(signal.Handlers), list(signal.Sigmasks))
for member in (signal.SIGTERM, signal.SIG_IGN, signal.SIG_SETMASK):
    print(pickle.loads(pickle.dumps(member)) is member, copy.deepcopy(member) is member)

# Handler constants given as members come back as members; a Python
# handler, even an unhashable callable one, is handed back unchanged.
class Callback:
    __hash__ = None
    def __call__(self, signum, frame):
        pass

cb = Callback()
print(repr(signal.signal(signal.SIGUSR1, signal.Handlers.SIG_IGN)))
print(repr(signal.signal(signal.SIGUSR1, cb)))
print(signal.getsignal(signal.SIGUSR1) is cb, signal.signal(signal.SIGUSR1, signal.SIG_DFL) is cb)
print(repr(signal.getsignal(signal.SIGUSR1)))

# Numbers without a member (real-time signals) stay plain ints.
extra = [s for s in signal.valid_signals() if not isinstance(s, signal.Signals)]
print(len(extra) > 0, all(type(s) is int and s > signal.SIGSYS for s in extra))

# Errors of the native functions pass through the wrappers.
for call in (lambda: signal.signal(0, signal.SIG_IGN), lambda: signal.getsignal(signal.NSIG)):
    try:
        call()
    except ValueError as e:
        print("ValueError", e)

# A star import brings the enums and the native names, not the helpers.
space = {}
builtins.exec("from signal import *", space)
print(sorted(n for n in ("Signals", "Handlers", "Sigmasks", "SIGINT", "alarm", "IntEnum", "wraps") if n in space))
# The wrappers are this module's functions with the native help text; they
# pickle by reference like any module-level function.
import pickle
print(signal.signal.__module__, signal.signal.__doc__ == __import__("_signal").signal.__doc__,
      pickle.loads(pickle.dumps(signal.getsignal)) is signal.getsignal)
