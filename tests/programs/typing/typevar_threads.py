# Two threads reading the lazily evaluated bound of one type variable at the
# same time: one evaluation serves both, and both see its result.
import _thread

calls = []
gate = _thread.allocate_lock()
gate.acquire()

def slow_bound():
    calls.append(_thread.get_ident())
    gate.acquire()  # held until the main thread has let both readers start
    gate.release()
    return bytes

def f[T: slow_bound()]():
    pass

T, = f.__type_params__
results = []
finished = []

def reader():
    results.append(T.__bound__)
    finished.append(1)

_thread.start_new_thread(reader, ())
_thread.start_new_thread(reader, ())
pause = _thread.allocate_lock()
pause.acquire()
while not calls:
    pause.acquire(timeout=0.001)
pause.acquire(timeout=0.05)  # give the second reader time to reach the bound
gate.release()
while len(finished) < 2:
    pause.acquire(timeout=0.001)
print(len(calls), results, T.__bound__, len(calls))
