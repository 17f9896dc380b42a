# count, cycle and repeat read through islice, their reprs and errors.
from itertools import count, cycle, repeat, islice

def err(f):
    try:
        f()
    except Exception as e:
        return f"{type(e).__name__}: {e}"
    return "no error"

print(list(islice(count(), 3)))
print(list(islice(count(2.5, 0.5), 3)))
print(list(islice(count(10, -3), 3)))
print(next(count(1j)))
c = count(5)
next(c)
for r in [repr(count()), repr(c), repr(count(0, 2)), repr(count(0, 1.0)), repr(count(0, True)), repr(count(start=3, step=-1))]:
    print(r)
print(err(lambda: count('a')))
print(err(lambda: count(0, None)))

print(list(islice(cycle('ab'), 5)))
print(err(lambda: next(cycle([]))))
print(err(lambda: cycle(5)))
# The source is asked once per call; values it gives after its end join the replay.
class Flaky:
    def __init__(self): self.items = [1, None, 2]
    def __iter__(self): return self
    def __next__(self):
        if not self.items: raise StopIteration
        v = self.items.pop(0)
        if v is None: raise StopIteration
        return v
print(list(islice(cycle(Flaky()), 5)))

print(list(repeat('x', 2)), list(repeat('x', -3)))
r = repeat('x', 2)
print(repr(r), r.__length_hint__())
next(r)
print(repr(r), r.__length_hint__(), repr(repeat('x', -3)), repr(repeat('x')))
print(list(islice(repeat(7), 3)))
print(list(repeat(object=1, times=2)))
for f in [lambda: repeat('x').__length_hint__(), lambda: repeat(1, 2.0), lambda: repeat(1, None),
          lambda: repeat(1, 2**40), lambda: repeat(times=3)]:
    print(err(f))
print(hasattr(count(), '__length_hint__'))
