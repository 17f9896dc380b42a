# Running code in another interpreter: scripts, functions and code objects,
# the snapshot of an exception the code raised, the checks made before the
# code runs, and two threads that want the same interpreter at once.
import _interpreters as I
import threading

sid = I.create()

r = I.run_string(sid, "raise ValueError('x')")
print(r.type.__name__, r.type.__qualname__, r.type.__module__, repr(r.msg), r.formatted)
print(r.errdisplay.startswith("Traceback (most recent call last):"), r.errdisplay.endswith("\n"),
      r.errdisplay.splitlines()[-1])
r = I.run_string(sid, "class Oops(Exception): pass\nraise Oops('in main')")
print(r.formatted, r.type.__module__)
r = I.run_string(sid, "import json\njson.loads('{')")
print(r.formatted.split(':')[0])
r = I.exec(sid, "raise KeyError")
print(r.formatted, r.msg == '')

def script():
    total = 0
    for i in range(5):
        total += i
    globals()['total'] = total
print(I.exec(sid, script))
def read_total():
    return __import__('__main__').total
print(I.call(sid, read_total))
print(I.run_func(sid, script.__code__, {'seen': 'yes'}))

def one_arg(a):
    pass
def gen():
    yield 1

def err(fn):
    try:
        fn()
    except Exception as e:
        return f"{type(e).__name__}: {e}"
    return "no error"

print(err(lambda: I.exec(sid, one_arg)))
print(err(lambda: I.exec(sid, lambda: 1)))
print(err(lambda: I.exec(sid, gen)))
print(err(lambda: I.exec(sid, "x = (")))
print(err(lambda: I.exec(sid, 5)))
print(err(lambda: I.exec(sid, "pass", {'v': []})))
print(err(lambda: I.exec(sid, "pass", {1: 2})))
print(err(lambda: I.exec(sid, "pass", {"\ud800x": 2})))
print(err(lambda: I.set___main___attrs(sid, {})))
print(err(lambda: I.exec(123456, "pass")))

# Snapshots of exceptions of this interpreter.
print(I.capture_exception() is None, I.capture_exception(None) is None)
print(I.capture_exception(IndexError('i')).formatted)
print(err(lambda: I.capture_exception(5)))

# Two threads: while one runs in the interpreter, the other is refused.
flags = bytearray(2)
I.set___main___attrs(sid, {'flags': memoryview(flags)})
results = []
def long_runner():
    results.append(I.exec(sid, "flags[0] = 1\nwhile flags[1] == 0: pass"))
t = threading.Thread(target=long_runner)
t.start()
while flags[0] == 0:
    pass
print(I.is_running(sid), err(lambda: I.exec(sid, "pass")))
print(err(lambda: I.destroy(sid)))
flags[1] = 1
t.join()
print(results, I.is_running(sid))
I.destroy(sid)

# A failure in the target before the code runs is raised here as a new
# exception of the same builtin class, with the target's traceback text as
# its cause.
bad = I.create()
I.exec(bad, "import sys\nsys.modules = 5")
try:
    I.exec(bad, "pass")
except TypeError as e:
    print(type(e).__name__, e, '|', type(e.__cause__).__name__, e.__cause__.args[0].splitlines()[-1])
I.destroy(bad)

# A decref that drops the last ID reference while code runs there leaves the
# close to the runner, which closes the interpreter when it leaves.
owned = I.create(reqrefs=True)
I.incref(owned)
flags = bytearray(2)
I.set___main___attrs(owned, {'flags': memoryview(flags)})
t = threading.Thread(target=lambda: I.exec(owned, "flags[0] = 1\nwhile flags[1] == 0: pass\ndel flags"))
t.start()
while flags[0] == 0:
    pass
I.decref(owned)
print(owned in [i for i, _ in I.list_all()])
flags[1] = 1
t.join()
print(owned in [i for i, _ in I.list_all()])
