# The Control-C handler: removeHandler puts back exactly what was there
# (SIG_IGN and SIG_DFL as themselves), the handler can be installed again
# after removal, registered results stop at the first signal and a second
# signal reaches the replaced handler; removeHandler as a decorator
# removes it only while the function runs.
import os
import signal
import unittest


def current():
    handler = signal.getsignal(signal.SIGINT)
    for name in ('SIG_IGN', 'SIG_DFL', 'default_int_handler'):
        if handler is getattr(signal, name):
            return name
    return 'unittest' if callable(handler) else repr(handler)


for before in (signal.SIG_IGN, signal.SIG_DFL, signal.default_int_handler):
    signal.signal(signal.SIGINT, before)
    unittest.installHandler()
    installed = current()
    unittest.removeHandler()
    print(installed, '->', current())

signal.signal(signal.SIGINT, signal.default_int_handler)
unittest.installHandler()
result = unittest.TestResult()
unittest.registerResult(result)
os.kill(os.getpid(), signal.SIGINT)
print('first signal: stop asked', result.shouldStop)
try:
    os.kill(os.getpid(), signal.SIGINT)
    print('second signal: not raised')
except KeyboardInterrupt:
    print('second signal: KeyboardInterrupt')
print(unittest.removeResult(result), unittest.removeResult(result))


@unittest.removeHandler
def inside():
    """Runs without the handler."""
    return current()


print(inside.__name__, inside.__doc__)
print(current(), inside(), current())
unittest.removeHandler()
print(current())
