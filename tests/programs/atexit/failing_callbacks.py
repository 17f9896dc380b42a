import atexit

def first():
    print("first")
def boom():
    raise ValueError("boom")
def stop():
    raise SystemExit(3)
def never():
    print("never")

# Run newest first: stop ends the run, so first is dropped uncalled;
# boom is reported and the run goes on.
atexit.register(first)
atexit.register(stop)
atexit.register(boom)
atexit._run_exitfuncs()
print("after", atexit._ncallbacks())
atexit.register(never)
atexit._clear()
atexit._run_exitfuncs()
print("done")
