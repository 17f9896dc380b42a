# functools.lru_cache holds no lock while a key's __eq__ runs: the __eq__ may
# call the cached function on its own thread or wait for another thread that
# calls it; and threads sharing one bounded cache keep it consistent.
import _thread
import functools

calls = []

@functools.lru_cache(maxsize=32)
def f(x):
    calls.append(x)
    return "f(%r)" % (x,)

class Key:
    # Every Key hashes alike, so a lookup compares it with the stored ones;
    # a hook runs once, at the first comparison of the stored key.
    def __init__(self, name, hook=None):
        self.name, self.hook = name, hook
    def __hash__(self):
        return 7
    def __eq__(self, other):
        hook, self.hook = self.hook, None
        if hook:
            hook()
        return isinstance(other, Key) and self.name == other.name
    def __repr__(self):
        return "Key(%s)" % self.name

# The hook calls the cached function on the same thread.
def same_thread():
    print("inner:", f(3))

a = Key("a", same_thread)
print(f(a))
print(f(Key("b")))
print(calls)

# The hook waits for another thread, which calls the cached function.
go = _thread.allocate_lock(); go.acquire()
done = _thread.allocate_lock(); done.acquire()
def other():
    go.acquire()
    print("other:", f(4))
    done.release()
def cross_thread():
    go.release()
    print("other thread done:", done.acquire(timeout=20))

print(f(Key("c", cross_thread)))
h = _thread.start_joinable_thread(other)
print(f(Key("d")))
h.join()
print(calls)
print(f.cache_info())

# Threads sharing a bounded cache: every call answered right, every call
# counted once, and the bound kept.
@functools.lru_cache(maxsize=16)
def square(n):
    return n * n

wrong = []
def worker(step):
    for i in range(1500):
        n = (i * step) % 40
        if square(n) != n * n:
            wrong.append(n)
        if i % 500 == 0:
            square.cache_info()
workers = [_thread.start_joinable_thread(lambda s=s: worker(s)) for s in (1, 3, 7, 11)]
for w in workers:
    w.join()
info = square.cache_info()
print(wrong, info.hits + info.misses, info.currsize <= 16, info.maxsize)
