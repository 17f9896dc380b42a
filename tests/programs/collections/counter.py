# collections.Counter: counting, most_common, elements, update/subtract, arithmetic, comparisons.
import copy
import pickle
from collections import Counter


def show(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)


c = Counter('abracadabra')
print(c, c['a'], c['z'], 'z' in c, c.total())
print(c.most_common(), c.most_common(2), c.most_common(0))
print(sorted(c.elements()), list(Counter(a=2, b=0, c=-1).elements()))
print(Counter(), Counter({'x': 2}), Counter(x=1, y=2), Counter(['a', 'a', 'b'], b=5))
c.update('aaz')
c.update({'b': 10})
c.update(z=1)
print(c)
c.subtract('aaaaaaa')
c.subtract({'b': 20}, )
c.subtract(r=5)
print(c)
del c['missing']
del c['z']
print('z' in c, c.copy() == c, type(c.copy()).__name__)
show(Counter.fromkeys, 'ab')
show(Counter, 1)

x, y = Counter(a=3, b=1, c=-2), Counter(a=1, b=2, d=4)
print(x + y, x - y, x | y, x & y, +x, -x)
print(x + 1 if False else 'skip')
show(lambda: x + 1)
i = Counter(a=1, b=-1)
i += Counter(a=1)
print(i)
i -= Counter(a=5)
print(i)
i = Counter(a=1, b=3)
i |= Counter(a=4, c=0)
print(i)
i &= Counter(a=2, b=1)
print(i)

print(Counter(a=1) == Counter(a=1, b=0), Counter(a=1) != Counter(a=2), Counter(a=1) <= Counter(a=1, b=1),
      Counter(a=1) < Counter(a=1), Counter(a=2) >= Counter(a=1), Counter(a=2, b=1) > Counter(a=2))
print(Counter(a=1) == {'a': 1}, {'a': 1} == Counter(a=1))
show(lambda: Counter(a=1) < {'a': 2})
show(hash, Counter())
print(repr(Counter({'a': 1, 'b': 'x'})))
tagged = Counter('abca')
tagged.note = 'kept'
back = pickle.loads(pickle.dumps(tagged))
print(back, type(back).__name__, back.note)
dup = copy.copy(tagged)
print(dup == tagged, dup is tagged, dup.note)


class Sub(Counter):
    pass


print(Sub('aab'), Sub('ab').copy().__class__.__name__)
words = 'the cat and the hat and the bat'.split()
print(Counter(words).most_common(3))
