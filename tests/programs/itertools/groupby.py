# groupby with and without a key, groupers that lose their group, errors.
from itertools import groupby

def err(f):
    try:
        f()
    except Exception as e:
        return f"{type(e).__name__}: {e}"
    return "no error"

print([k for k, g in groupby('aaabbbccdaabbb')])
print([list(g) for k, g in groupby('aaabbbccd')])
print([(k, list(g)) for k, g in groupby([1, 2, 3, 4, 5], key=lambda x: x // 2)])
print([(k, list(g)) for k, g in groupby([1, 1.0, 2, 2], key=None)])
print(list(groupby('')))

# Advancing the groupby invalidates the grouper handed out before.
it = groupby('aabb')
k1, g1 = next(it)
k2, g2 = next(it)
print(k1, list(g1), k2, list(g2))
# A grouper that ran into the next group: the groupby does not read again.
reads = []
def src():
    for c in 'aab':
        reads.append(c)
        yield c
it = groupby(src())
k, g = next(it)
print(k, list(g), reads)
k, g = next(it)
print(k, reads, list(g), list(g))
print(err(lambda: next(it)))

# A key function that raises on the third item.
def key(x):
    if x == 3:
        raise ValueError('bad key')
    return x < 5
it = groupby([1, 2, 3], key)
k, g = next(it)
print(k, next(g), next(g), err(lambda: next(g)))

# The source advances the groupby while the groupby reads it.
def reentrant():
    yield 1
    yield 1
    next(gb)
    yield 3
gb = groupby(reentrant())
k, g = next(gb)
print(k, err(lambda: next(gb)))

for f in [lambda: groupby(5), lambda: groupby('a', len, 1), lambda: groupby('a', keyfunc=len)]:
    print(err(f))
g = next(groupby('x'))[1]
import _weakref
print(_weakref.ref(g)() is g, type(g).__name__, type(g).__module__)
