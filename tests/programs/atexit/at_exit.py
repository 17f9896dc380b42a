import atexit

def f(x, y=0):
    print("f", x, y)
def g():
    print("g")
def stop():
    print("stop")
    raise SystemExit(7)
def boom():
    print("boom")
    raise ValueError("callback failed")

atexit.register(f, 1, y=2)
atexit.register(stop)
atexit.register(g)
atexit.register(boom)

@atexit.register
def h():
    print("h")
    # Registered during the run: not run by it.
    atexit.register(print, "late")

atexit.register(g)
atexit.unregister(g)
print("end of program")
