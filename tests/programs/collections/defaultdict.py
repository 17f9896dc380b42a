# defaultdict: the factory, __missing__, construction, copy, reduce, repr and the | operator.
from _collections import defaultdict


def show(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)


dd = defaultdict(list)
dd['a'].append(1)
dd['a'].append(2)
print(dd, dd['b'], 'b' in dd, 'c' in dd, dd.get('c'), len(dd))
print(isinstance(dd, dict), defaultdict.__mro__[1].__name__, defaultdict.__module__)

for f in (lambda: defaultdict(), lambda: defaultdict(None)):
    x = f()
    print(x.default_factory, end=' ')
    show(lambda: x['missing'])
show(defaultdict, 5)
show(defaultdict, 'abc')

x = defaultdict(int)
x.default_factory = 5
show(lambda: x['k'])
x.default_factory = None
show(x.__missing__, 'k')
show(delattr, x, 'default_factory')
x.default_factory = str
print(repr(x.__missing__('k')), x)

print(defaultdict(list, {'a': 1}, b=2), defaultdict(list, {'a': 1}, {'c': 3}), defaultdict(int, [('p', 1)]))
y = defaultdict(list, a=1)
y.__init__()
print(y.default_factory, y)

# __missing__ stores through the dict itself, not a subclass's __setitem__
class Loud(defaultdict):
    def __setitem__(self, k, v):
        print('setitem', k)
        super().__setitem__(k, v)


class Factory:
    def __call__(self):
        return 'v'

    def __repr__(self):
        return 'F'


s = Loud(Factory())
print(s['q'], s, type(s.copy()).__name__, s.copy())
print(s.__reduce__()[0].__name__, s.__reduce__()[1][0](), s.__reduce__()[2:4], list(s.__reduce__()[4]))
print(defaultdict().__reduce__()[1], defaultdict(int).__copy__().default_factory)
s.attr = 1
print(s.__dict__)

# repr, including a factory that shows the dict itself
print(repr(defaultdict(list)), repr(defaultdict(None, {1: 2})))
class Shows:
    def __call__(self):
        return 0

    def __repr__(self):
        return 'Shows ' + repr(r)


r = defaultdict(Shows())
print(r)
z = defaultdict(list)
z['me'] = z
print(z)

# the | operator
a = defaultdict(list, {'x': 1})
print(a | {'y': 2}, {'w': 0} | a, type({'w': 0} | a).__name__)
print((a | {'x': 9})['x'], a['x'])
show(lambda: a | 1)
show(lambda: 1 | a)
show(defaultdict.__or__, a, 1)
b = defaultdict(set)
b |= {'k': 1}
print(type(b).__name__, b)
print(defaultdict[str, int], hash(defaultdict.default_factory.__doc__) == hash('Factory for default value called by __missing__().'))
show(hash, a)
