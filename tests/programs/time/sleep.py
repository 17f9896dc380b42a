# sleep: its argument conversion and errors, and its behaviour across a
# signal: a handler that raises ends the sleep with its exception, one that
# returns lets the sleep go on to its deadline.
import _signal as signal
import sys
import time

print(time.sleep(0), time.sleep(0.0), time.sleep(-0.0), time.sleep(False), time.sleep(0.001))

class Index:
    def __index__(self):
        return 0

class BadIndex:
    def __index__(self):
        return "0"

class Float(float):
    pass

print(time.sleep(Index()), time.sleep(Float(0.0)))

for arg in (-1, -0.5, -2**70, float("nan"), float("inf"), 1e20, 2**64, 2**63, "1", None, 1j, [1], BadIndex(),
            Float(-1.0)):
    try:
        time.sleep(arg)
    except (ValueError, OverflowError, TypeError) as e:
        label = "BadIndex()" if isinstance(arg, BadIndex) else repr(arg)
        print(label, type(e).__name__, e)

# sleep is audited.
events = []
sys.addaudithook(lambda event, args: events.append((event, args)) if event == "time.sleep" else None)
time.sleep(0)
time.sleep(0.0)
print(events)

# A handler that raises ends the sleep at once.
def boom(signum, frame):
    raise RuntimeError("alarm %d" % signum)

signal.signal(signal.SIGALRM, boom)
signal.setitimer(signal.ITIMER_REAL, 0.05)
start = time.monotonic()
try:
    time.sleep(10)
    print("not interrupted")
except RuntimeError as e:
    print("interrupted:", e.args[0] == "alarm %d" % signal.SIGALRM, time.monotonic() - start < 5)

# A handler that returns: the sleep resumes for the time left.
calls = []
signal.signal(signal.SIGALRM, lambda signum, frame: calls.append(signum))
signal.setitimer(signal.ITIMER_REAL, 0.05)
start = time.monotonic()
print(time.sleep(0.3))
elapsed = time.monotonic() - start
print(calls == [signal.SIGALRM], elapsed >= 0.299)

# Several timer ticks during one sleep.
calls.clear()
signal.setitimer(signal.ITIMER_REAL, 0.02, 0.02)
start = time.monotonic()
time.sleep(0.25)
elapsed = time.monotonic() - start
signal.setitimer(signal.ITIMER_REAL, 0)
print(len(calls) >= 2, elapsed >= 0.249)

# A sleeping thread is detached: stopping the world for a collection does
# not wait for its sleep to end.
import gc
import threading

sleeper = threading.Thread(target=time.sleep, args=(3,), daemon=True)
sleeper.start()
time.sleep(0.05)
start = time.monotonic()
gc.collect()
print(time.monotonic() - start < 2.5)
