# _lru_cache_wrapper: hits, misses, eviction order, typed keys, keyword
# keys, errors, recursion and reentrant key comparison.
from _functools import _lru_cache_wrapper as W

ran = []


def info(*a):
    return a


def make(maxsize, typed=False):
    def f(*a, **k):
        ran.append((a, k))
        return (a, k) if k else a[0] if len(a) == 1 else a
    return W(f, maxsize, typed, info)


def show(f, *a, **k):
    try:
        r = f(*a, **k)
    except Exception as e:
        r = f"{type(e).__name__}: {e}"
    print(r)


# Bounded: 1, 2, 1, 3 leaves 1 and 3 (2 was the least recently used).
w = make(2)
for v in (1, 2, 1, 3):
    w(v)
print(w.cache_info())
ran.clear()
w(1), w(3), w(2)
print(ran, w.cache_info())

# Unbounded keeps everything; maxsize 0 and negative cache nothing.
w = make(None)
for v in (1, 2, 3, 1, 2, 3):
    w(v)
print(w.cache_info())
for m in (0, -5):
    w = make(m)
    ran.clear()
    w(1), w(1), w(1)
    print(w.cache_info(), len(ran))

# Typed keys: 1 and 1.0 share an entry unless typed.
w = make(None)
print(w(1), w(1.0), w.cache_info())
w = make(None, True)
print(w(1), w(1.0), w.cache_info())
w = make(None, 1)
print(w(True), w(1), w.cache_info())

# Keyword arguments are part of the key, in call order.
w = make(None)
w(1, b=2), w(1, 2), w(a=1, b=2), w(b=2, a=1), w(a=1, b=2)
print(w.cache_info())
w = make(None)
w(1, 2), w((1, 2)), w(1, 2)
print(w.cache_info())

# Unhashable arguments raise and count nothing; exceptions are not cached.
w = make(None)
show(w, [1])
print(w.cache_info())
fails = [2]


def flaky(x):
    if fails[0]:
        fails[0] -= 1
        raise ValueError(f'fail {fails[0]}')
    return x


w = W(flaky, 8, False, info)
show(w, 1)
show(w, 1)
print(w(1), w(1), w.cache_info())

# cache_clear resets the counters and empties the cache.
w.cache_clear()
print(w.cache_info(), w.cache_clear())

# A recursive function runs each call with the lock released.
def fib(n):
    return n if n < 2 else fibc(n - 1) + fibc(n - 2)


fibc = W(fib, None, False, info)
print(fibc(60), fibc.cache_info())
fibc = W(fib, 4, False, info)
print(fibc(30), fibc.cache_info()[1])

# Hashing and equality of the key may call the same wrapper again.
sq = W(lambda x: x if isinstance(x, int) else 'key', None, False, info)


class K:
    def __hash__(self):
        return sq(7)
    def __eq__(self, other):
        return sq(8) == 8 and isinstance(other, K)


print(sq(K()), sq(K()), sq.cache_info()[3])

# Bound like a function when stored in a class.
class C:
    m = W(lambda self, x: (type(self).__name__, x), None, False, info)


c = C()
print(c.m(3), c.m(3), C.m(c, 3), C.__dict__['m'].cache_info())

# copy, deepcopy, __reduce__, the instance dict.
w = make(3)
print(w.__copy__() is w, w.__deepcopy__({}) is w)
w.__qualname__ = 'make.<locals>.f'
w.note = 1
print(w.__reduce__(), sorted(w.__dict__))
show(W.cache_info, 5)

# Construction errors.
show(W, 1, 1, False, info)
show(W, len, 1, 'yes', info)
show(W, len, 'a', False, info)
show(W, len, 2 ** 40, False, info)
show(W, len, 1, False)
show(W, len, 1, False, info, 5)
show(W, len, 1, False, info, x=1)
print(W.__module__, W.__name__, W[int])
try:
    class Sub(W):
        pass
except TypeError:
    print('not a base type')

# So does a long chain of cached functions.
deep = len
for i in range(100000):
    deep = W(deep, None, False, info)
show(deep, 'ab')
