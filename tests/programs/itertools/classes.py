# What every itertools class shares: module names, which classes can be
# subclassed, set attributes or be weakly referenced, iter(it) is it.
import itertools
import _weakref

def err(f):
    try:
        f()
    except Exception as e:
        return type(e).__name__
    return "ok"

names = ['chain', 'compress', 'count', 'cycle', 'repeat', 'starmap', 'takewhile', 'dropwhile', 'groupby',
         '_grouper', 'islice', 'filterfalse', 'accumulate', '_tee_dataobject', '_tee', 'product', 'combinations',
         'combinations_with_replacement', 'permutations', 'zip_longest', 'pairwise', 'batched']
print(all(getattr(itertools, n).__module__ == 'itertools' for n in names), callable(itertools.tee))
print(itertools.__doc__.splitlines()[0])
print(itertools.tee.__doc__)
print('__doc__' in vars(itertools._grouper), itertools.chain.__name__, itertools.chain.__qualname__)

# subclassable / class attribute writable, per class
rows = []
for n in names:
    cls = getattr(itertools, n)
    sub = err(lambda: type('Sub', (cls,), {}))
    def setcls():
        cls.extra = 1
        del cls.extra
    rows.append(f"{n}:{sub}/{err(setcls)}")
print(' '.join(rows))

samples = {
    'chain': itertools.chain(), 'count': itertools.count(), 'cycle': itertools.cycle('a'),
    'repeat': itertools.repeat(1), 'islice': itertools.islice('a', 1), 'batched': itertools.batched('a', 1),
    'groupby': itertools.groupby('a'), 'tee': itertools.tee('ab')[0], 'product': itertools.product(),
    'zip_longest': itertools.zip_longest(), 'pairwise': itertools.pairwise(''), 'accumulate': itertools.accumulate(''),
    'starmap': itertools.starmap(len, ''), 'compress': itertools.compress('', ''),
    'permutations': itertools.permutations(''), 'combinations': itertools.combinations('', 0),
}
def setattr_(o):
    o.attr = 1
print(' '.join(f"{n}:{err(lambda: setattr_(o))}/{err(lambda: _weakref.ref(o))}/{iter(o) is o}" for n, o in samples.items()))
print([n for n in names if '__reduce__' in vars(getattr(itertools, n)) or '__setstate__' in vars(getattr(itertools, n))])
print(hasattr(itertools.repeat(1), '__length_hint__'), hasattr(itertools.count(), '__length_hint__'))
class C(itertools.chain): pass
c = C('ab', 'c')
c.x = 5
print(list(c), c.x, isinstance(c, itertools.chain))
class R(itertools.repeat):
    def __init__(self, *args):
        self.args = args
r = R('z', 2)
print(list(r), r.args)
print(err(lambda: itertools._grouper()))
# Only _tee_dataobject carries the not-instantiable flag; _grouper is refused
# because it has no constructor at all.
print([n for n in names if getattr(itertools, n).__flags__ & 0x80])
try:
    itertools._grouper()
except TypeError as e:
    print(e)
print(len(itertools.__doc__), itertools.__doc__.splitlines()[-1])
