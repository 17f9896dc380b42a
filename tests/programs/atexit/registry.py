import atexit

log = []
def f(*args, **kwargs):
    log.append(("f", args, kwargs))
def g():
    log.append("g")

# Newest registration runs first; arguments are kept as given.
print(atexit.register(f, 1, x=2) is f)
atexit.register(g)
atexit.register(f)
print(atexit._ncallbacks())
atexit._run_exitfuncs()
print(log)
# The run empties the registry: a second run calls nothing.
log.clear()
atexit._run_exitfuncs()
print(log, atexit._ncallbacks())

# unregister removes every entry of the function; unknown functions are fine.
atexit.register(f)
atexit.register(g)
atexit.register(f, 3)
atexit.unregister(f)
print(atexit._ncallbacks())
print(atexit.unregister(lambda: None))
atexit._clear()
print(atexit._ncallbacks())

# Equality, not identity, decides what unregister removes.
class Key:
    def __init__(self, k): self.k = k
    def __eq__(self, other): return isinstance(other, Key) and other.k == self.k
    def __hash__(self): return hash(self.k)
    def __call__(self): log.append(("key", self.k))
atexit.register(Key(1))
atexit.register(Key(2))
atexit.unregister(Key(1))
log.clear()
atexit._run_exitfuncs()
print(log)

# An __eq__ that raises stops unregister with its error.
class Bad:
    def __eq__(self, other): raise ValueError("no compare")
atexit.register(g)
try:
    atexit.unregister(Bad())
except ValueError as e:
    print("ValueError:", e)
print(atexit._ncallbacks())
atexit._clear()

# A callback registered during a run waits for the next run.
def registering():
    log.append("registering")
    atexit.register(g)
log.clear()
atexit.register(registering)
atexit._run_exitfuncs()
print(log, atexit._ncallbacks())
atexit._clear()

# register(5) is accepted; it fails only when the callbacks run.
print(atexit.register(5))
atexit._clear()

for call in [lambda: atexit.register(), lambda: atexit.unregister(), lambda: atexit._ncallbacks(1)]:
    try:
        call()
    except TypeError:
        print("TypeError")
