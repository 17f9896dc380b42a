# The argument checks of faulthandler and their messages, and the state
# functions' answers.
import faulthandler
import signal
import sys

def attempt(f, *args, **kwargs):
    try:
        r = f(*args, **kwargs)
        print("ok", r)
    except Exception as e:
        print(type(e).__name__ + ":", e)

class NoNumber:
    def fileno(self):
        return "3"

class Negative:
    flushed = False
    def fileno(self):
        return -5
    def flush(self):
        Negative.flushed = True

class BadFlush:
    def fileno(self):
        return 1
    def flush(self):
        raise OSError("flush failed")

print(faulthandler.is_enabled())
# The file argument.
attempt(faulthandler.dump_traceback, -1)
attempt(faulthandler.dump_traceback, 2 ** 40)
attempt(faulthandler.dump_traceback, "name")
attempt(faulthandler.dump_traceback, NoNumber())
attempt(faulthandler.dump_traceback, Negative())
print(Negative.flushed)
attempt(faulthandler.enable, BadFlush())
print(faulthandler.is_enabled())
attempt(faulthandler.enable, file=1, all_threads="yes")
attempt(faulthandler.dump_traceback, 1, True, 3)
attempt(faulthandler.dump_traceback, colour=1)
attempt(faulthandler.disable)
attempt(faulthandler.disable)
attempt(faulthandler.is_enabled, 1)
saved = sys.stderr
sys.stderr = None
attempt(faulthandler.dump_traceback)
attempt(faulthandler.enable)
sys.stderr = saved
print(faulthandler.is_enabled())

# dump_traceback_later's timeout: checked before the file.
attempt(faulthandler.dump_traceback_later, -1, file=-1)
attempt(faulthandler.dump_traceback_later, 0)
attempt(faulthandler.dump_traceback_later, 1e-7)
attempt(faulthandler.dump_traceback_later, "1")
attempt(faulthandler.dump_traceback_later, timeout=1)
attempt(faulthandler.dump_traceback_later)
attempt(faulthandler.dump_traceback_later, 1, file=-1)
attempt(faulthandler.dump_traceback_later, 1, False, -1, False, 5)
attempt(faulthandler.cancel_dump_traceback_later)

# register and unregister: the fatal signals, the range, the type.
attempt(faulthandler.register, signal.SIGSEGV)
attempt(faulthandler.register, 6)
attempt(faulthandler.register, 0)
attempt(faulthandler.register, 64)
attempt(faulthandler.register, "10")
try:
    faulthandler.register(2 ** 40)
except OverflowError:
    print("OverflowError")
attempt(faulthandler.register, signum=10)
attempt(faulthandler.register, signal.SIGUSR1, -1)
attempt(faulthandler.unregister, signal.SIGUSR1)
attempt(faulthandler.unregister, 11)
attempt(faulthandler.unregister, 100)
attempt(faulthandler.unregister, 10, 12)
print(faulthandler.__doc__)
print(faulthandler.disable.__doc__ is not None, faulthandler.cancel_dump_traceback_later.__name__)
