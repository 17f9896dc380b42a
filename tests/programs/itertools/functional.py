# accumulate, zip_longest, pairwise, starmap, compress, dropwhile, takewhile
# and filterfalse.
from itertools import (accumulate, zip_longest, pairwise, starmap, compress, dropwhile, takewhile,
                       filterfalse, repeat)
import operator

def err(f):
    try:
        f()
    except Exception as e:
        return f"{type(e).__name__}: {e}"
    return "no error"

cases = [
    accumulate([1, 2, 3]), accumulate([]), accumulate([], initial=10), accumulate([1, 2], initial=10),
    accumulate([1, 2], initial=None), accumulate([1, 2], None), accumulate(['a', 'b', 'c']),
    accumulate([3, 1, 2], max), accumulate([1, 2, 3, 4], operator.mul), accumulate(iterable=[5], func=None),
]
for c in cases:
    print(list(c))
a = accumulate([1, 2], 5)
print(next(a), err(lambda: next(a)))
print(err(lambda: accumulate(5, foo=1)), err(lambda: accumulate([1], foo=1)))

# A source that ends once and then gives more: accumulation goes on.
class Again:
    def __init__(self): self.items = [1, None, 2]
    def __iter__(self): return self
    def __next__(self):
        v = self.items.pop(0) if self.items else None
        if v is None: raise StopIteration
        return v
a = accumulate(Again())
print(list(a), list(a))

print(list(zip_longest()), list(zip_longest('ab', 'x')), list(zip_longest('ab', 'x', fillvalue='-')))
print(list(zip_longest('', '')), list(zip_longest('a', '')), list(zip_longest('abc', [1], (True, False))))
print(err(lambda: zip_longest('ab', foo=1)), err(lambda: zip_longest(1)))

print(list(pairwise('abc')), list(pairwise('a')), list(pairwise('')), list(pairwise(range(5))))
p = pairwise(Again())
print(list(p), list(p))
print(err(lambda: pairwise(iterable='ab')) != 'no error')

print(list(starmap(pow, [(2, 3), [3, 2]])), err(lambda: list(starmap(pow, [5]))))
def stopper(x):
    if x > 1:
        raise StopIteration('v')
    return x
print(list(starmap(stopper, [(1,), (2,), (1,)])))
print(list(compress('abcd', [1, 0, 1])), list(compress(data='ab', selectors=[1, 1])))
d = iter('ab')
print(list(compress(d, repeat(False))), list(d))
class BadBool:
    def __bool__(self): raise ValueError('no truth')
d = iter('ab')
print(err(lambda: list(compress(d, [BadBool()]))), list(d))
print(list(dropwhile(lambda x: x < 3, [1, 2, 3, 1])), list(takewhile(lambda x: x < 3, [1, 2, 3, 1])))
src = iter([1, 2, 3, 1])
t = takewhile(lambda x: x < 3, src)
print(list(t), list(t), list(src))
print(list(filterfalse(None, [0, 1, '', 'a'])), list(filterfalse(lambda x: x % 2, range(6))))
t = takewhile(None, [1])
print(err(lambda: next(t)))
class S(starmap): pass
print(list(S(operator.add, [(1, 2)])), type(S(max, [])).__name__)
for name, f in [('starmap', lambda: starmap(len)), ('compress', lambda: compress('a')),
                ('dropwhile', lambda: dropwhile(None, 5))]:
    print(name, err(f).split(':')[0])
