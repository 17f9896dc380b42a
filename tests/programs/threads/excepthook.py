# _thread._ExceptHookArgs and _thread._excepthook: the holder class, the
# choice of file and name, and SystemExit left silent.
import _thread, sys

def err(f):
    try:
        f()
    except BaseException as e:
        return type(e).__name__ + ": " + str(e)
    return "no error"

print(err(lambda: _thread._ExceptHookArgs([1, 2, 3])))
a = _thread._ExceptHookArgs(x for x in "abcd")
print(a.exc_type, a.exc_value, a.exc_traceback, a.thread)
print(err(lambda: a[0]).split(":")[0], err(lambda: setattr(a, "thread", 1)).split(":")[0])
print(err(lambda: _thread._excepthook((1, 2, 3, 4))))

class File:
    def __init__(self):
        self.parts = []
    def write(self, s):
        self.parts.append(s)
    def flush(self):
        self.parts.append("<flush>")

class Thread:
    name = "worker-1"
    def __init__(self, stderr=None):
        self._stderr = stderr

def caught(exc):
    try:
        raise exc
    except BaseException as e:
        return e

e = caught(ValueError("boom"))
sys.stderr, saved = File(), sys.stderr
out = sys.stderr
print(_thread._excepthook(_thread._ExceptHookArgs((ValueError, e, e.__traceback__, Thread()))))
first = out.parts[0]
print(repr(first), out.parts[-1], any("ValueError: boom" in p for p in out.parts))

class SubExit(SystemExit):
    pass
out.parts.clear()
_thread._excepthook(_thread._ExceptHookArgs((SystemExit, SystemExit(), None, Thread())))
print(out.parts)
s = caught(SubExit(2))
_thread._excepthook(_thread._ExceptHookArgs((SubExit, s, s.__traceback__, Thread())))
print(repr(out.parts[0]))

# Without sys.stderr the thread's own _stderr is used; with neither, nothing.
sys.stderr = None
own = File()
_thread._excepthook(_thread._ExceptHookArgs((ValueError, e, e.__traceback__, Thread(own))))
print(repr(own.parts[0]))
print(_thread._excepthook(_thread._ExceptHookArgs((ValueError, e, e.__traceback__, None))))
print(_thread._excepthook(_thread._ExceptHookArgs((ValueError, e, e.__traceback__, Thread(None)))))

# A thread whose name cannot be read is named by the caller's ident.
class Nameless:
    _stderr = None
    @property
    def name(self):
        raise RuntimeError("no name")
sys.stderr = out
out.parts.clear()
_thread._excepthook(_thread._ExceptHookArgs((ValueError, e, e.__traceback__, Nameless())))
sys.stderr = saved
print(out.parts[0] == "Exception in thread %d:\n" % _thread.get_ident())
