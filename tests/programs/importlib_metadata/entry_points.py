# EntryPoint and EntryPoints on their own: reading the value, loading,
# matching, immutability, and selection.
from importlib.metadata import EntryPoint, EntryPoints

print('-- value parts')
for value in ['pkg.mod:obj',
              'pkg.mod',
              'pkg.mod:Outer.inner',
              'mod : attr',
              'pkg.mod:obj [extra1, extra2]',
              'pkg.mod:obj[one]',
              'pkg.mod [only]',
              'pkg.mod:a.b.c  [ x ,, y ]  ',
              'mod:f []']:
    ep = EntryPoint('n', value, 'g')
    print(repr(value), ep.module, ep.attr, ep.extras)

for value in ['pkg:attr extra', ':attr', '', 'mod:', ' mod:f', 'mod:f [x]]',
              'mod:f [x] tail', 'mod:f [x', 'a-b:f', 'mod:f:g']:
    try:
        EntryPoint('n', value, 'g').module
    except ValueError:
        print('ValueError for', repr(value))

print('-- load')
print(EntryPoint('j', 'os.path:join', 'g').load()('a', 'b'))
print(EntryPoint('f', 'collections:OrderedDict.fromkeys', 'g').load()('xy'))
print(EntryPoint('m', 'json.decoder', 'g').load().__name__)
try:
    EntryPoint('x', 'json:no_such_name', 'g').load()
except AttributeError:
    print('AttributeError for a missing attribute')
try:
    EntryPoint('x', 'no_such_module_xyz:f', 'g').load()
except ModuleNotFoundError as exc:
    print('ModuleNotFoundError', exc.name)

print('-- identity')
a = EntryPoint('a', 'm:f', 'g')
print(repr(a))
print(a == EntryPoint('a', 'm:f', 'g'), a == EntryPoint('a', 'm:f', 'h'), a != 'a')
print(len({a, EntryPoint('a', 'm:f', 'g')}))
print([(ep.name, ep.value) for ep in sorted([EntryPoint('b', 'm:f', 'g'), a, EntryPoint('a', 'm:e', 'g')])])
print(a.dist)
import pickle
copy = pickle.loads(pickle.dumps(EntryPoint('p', 'm:f [x]', 'g')))
print(repr(copy), copy.extras, copy.dist)
for attempt in (lambda: setattr(a, 'name', 'b'), lambda: delattr(a, 'group')):
    try:
        attempt()
    except AttributeError as exc:
        print('AttributeError:', exc)

print('-- matches')
a = EntryPoint('a', 'm.sub:f [x]', 'g')
print(a.matches(), a.matches(name='a'), a.matches(name='a', group='g'))
print(a.matches(name='a', group='h'), a.matches(module='m.sub', attr='f'), a.matches(extras=['x']))

print('-- EntryPoints')
eps = EntryPoints([EntryPoint('a', 'm:f', 'g1'), EntryPoint('b', 'm:g', 'g1'),
                   EntryPoint('a', 'n:f', 'g2')])
print(isinstance(eps, tuple), len(eps))
print(eps['a'].value, eps['b'].group)
for key in ('zz', 0):
    try:
        eps[key]
    except KeyError as exc:
        print('KeyError', exc)
print(sorted(eps.names), sorted(eps.groups))
print([ep.value for ep in eps.select(name='a')])
print(eps.select(group='g2', name='a'))
print(eps.select(group='nope'), type(eps.select(group='g1')).__name__)
print(eps.select() == eps)
