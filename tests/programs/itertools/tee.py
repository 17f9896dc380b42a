# tee: independent iterators over one buffer, copies, and sources that
# touch the tees they feed.
import itertools
from itertools import tee

def err(f):
    try:
        f()
    except Exception as e:
        return f"{type(e).__name__}: {e}"
    return "no error"

a, b = tee(iter([1, 2, 3]))
print(next(a), next(a), next(b), next(b), next(b), next(a), err(lambda: next(a)), err(lambda: next(b)))
print(tee('ab', 0), [list(t) for t in tee('abc', 3)])
for f in [lambda: tee('ab', -1), lambda: tee('ab', '2'), lambda: tee('ab', 2**40), lambda: tee(5),
          lambda: tee('ab', n=2)]:
    print(err(f))

t = tee([1, 2])[0]
next(t)
c = t.__copy__()
print(next(c), next(t), type(c).__name__)
t = tee('xyz')[0]
next(t)
x, y = tee(t)
print(next(x), next(y), next(t), next(x))
print(list(itertools._tee([1, 2])))
u = itertools._tee(t)
print(next(u), next(t), err(lambda: next(u)))

# A class with its own __copy__ is asked for the copies.
class Copyable:
    def __init__(self, tag): self.tag = tag
    def __iter__(self): return self
    def __next__(self): raise StopIteration
    def __copy__(self): return Copyable(self.tag + 1)
print([c.tag for c in tee(Copyable(0), 3)])

# A generator that advances a tee of the buffer it feeds is refused.
def feeder():
    yield 1
    yield next(t2)
t1, t2 = tee(feeder())
print(next(t1), next(t2), err(lambda: next(t1)), err(lambda: next(t2)))
# The same through the tee that is fetching.
def self_feeder():
    yield 1
    yield next(t3)
t3, t4 = tee(self_feeder())
print(next(t3), err(lambda: next(t3)), next(t4))
# A source that raises on its second value: asking again asks the source again.
class Twice:
    def __init__(self): self.n = 0
    def __iter__(self): return self
    def __next__(self):
        self.n += 1
        if self.n == 2:
            raise ValueError('second')
        if self.n > 4:
            raise StopIteration
        return self.n
a, b = tee(Twice())
print(next(a), err(lambda: next(a)), next(b), next(b), next(a), list(a), list(b))

import _weakref
print(_weakref.ref(t1)() is t1)
print(err(lambda: itertools._tee_dataobject()))
print(err(lambda: type('X', (itertools._tee_dataobject,), {})))
print(err(lambda: type('X', (itertools._tee,), {})))
