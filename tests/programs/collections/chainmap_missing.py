# ChainMap subclasses: chain[key] falls back on __missing__ when no mapping has the key.
from collections import ChainMap


class Defaulting(ChainMap):
    def __missing__(self, key):
        return f'no {key}'


class Recording(ChainMap):
    def __missing__(self, key):
        self.maps[0][key] = len(key)
        return self.maps[0][key]


chain = Defaulting({'a': 1}, {'b': 2})
# Found keys never reach __missing__, whichever mapping holds them.
print(chain['a'], chain['b'], chain['zz'])
# Membership, get() and the key list do not consult __missing__.
print('zz' in chain, chain.get('zz'), chain.get('zz', 0), sorted(chain), len(chain))
# An empty mapping in front of the one holding the key is passed over.
print(Defaulting({}, {}, {'c': 3})['c'], Defaulting()['q'])

filler = Recording({}, {'old': 0})
print(filler['four'], filler['old'], filler.maps)

# Without __missing__ the lookup raises KeyError with the key.
try:
    ChainMap({'a': 1})['b']
except KeyError as exc:
    print('KeyError', exc.args)

# A mapping in the chain that has its own __missing__ answers the lookup
# (shadowing the mappings after it)
# with its default; membership and get() still see the key as absent.
from collections import Counter, defaultdict
counts = defaultdict(int)
chain = ChainMap({'a': 1}, counts, {'z': 9})
print(chain['q'], chain['z'], dict(counts), 'r' in chain, chain.get('r'))
print(ChainMap(Counter('aab'))['x'])
