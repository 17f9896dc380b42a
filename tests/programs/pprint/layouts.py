# How each kind of object is laid out when its repr does not fit.
import collections
import dataclasses
import pprint
import types

data = {'name': 'widget', 'size': (10, 20), 'extra': None,
        'tags': ['red', 'green', 'blue', 'cyan', 'magenta', 'yellow', 'black',
                 'white']}
pprint.pprint(data)          # the tags list is one column too wide to fit
pprint.pp({'b': 1, 'a': 2})

# Strings: split after spaces and at line ends; parentheses only at the
# top level.
pprint.pprint(['The quick brown fox jumps over the lazy dog and keeps running.'],
              width=40)
pprint.pprint('one two three four five six seven eight nine ten', width=30)
pprint.pprint({'text': 'first line\nsecond line\nthird'}, width=25)
pprint.pprint(['x' * 50], width=20)        # one word: never split

# Bytes in groups of four; bytearray wraps them.
pprint.pprint(b'abcdefghijklmnopqrstuvwxyz' * 2, width=30)
pprint.pprint(bytearray(b'abcdefghijklmnopqrstuvwxyz' * 2), width=30)

# Sets are sorted; values that cannot be compared go by type name.
pprint.pprint({3, 1, 2, 10, 20, 30}, width=10)
pprint.pprint(frozenset(range(5)), width=12)
pprint.pprint({1, 'a', None}, width=5)
pprint.pprint((['a' * 30, 'b' * 30],), width=40)

# The collections types.
pprint.pprint(collections.defaultdict(list, {'alpha': [1, 2], 'beta': []}),
              width=30)
pprint.pprint(collections.Counter('abracadabra'), width=20)
pprint.pprint(collections.OrderedDict(a=1, b=2, c=3), width=15)
pprint.pprint(collections.deque(range(8), maxlen=10), width=20)
pprint.pprint(collections.deque('ab'), width=5)
pprint.pprint(collections.ChainMap({'a': 1, 'b': 2}, {'c': 3}), width=20)
pprint.pprint(collections.UserList(['x' * 20, 'y' * 20]), width=30)
pprint.pprint(collections.UserString('word ' * 8), width=20)
for empty in [collections.Counter(), collections.OrderedDict(),
              collections.deque(), collections.ChainMap(), set(), frozenset()]:
    print(pprint.pformat(empty, width=1))

pprint.pprint(types.MappingProxyType({'a': 1, 'b': 2}), width=15)
pprint.pprint(types.SimpleNamespace(first=list(range(5)), second='x' * 20),
              width=30)
ns = types.SimpleNamespace(a=1)
ns.me = ns
pprint.pprint(ns, width=10)


@dataclasses.dataclass
class Point:
    x: int
    y: int
    tags: list = dataclasses.field(default_factory=list)
    secret: str = dataclasses.field(default='s', repr=False)


@dataclasses.dataclass
class Own:
    items: list

    def __repr__(self):
        return 'Own' * 10


class Plain(dict):
    def __repr__(self):
        return 'Plain' + dict.__repr__(self)


class Sub(dict):
    pass


pprint.pprint(Point(1, 2, ['alpha', 'beta', 'gamma']), width=25)
pprint.pprint(Own([1, 2, 3]), width=10)          # its own repr: kept whole
pprint.pprint(Plain(a=1, b=2), width=10)         # likewise
pprint.pprint(Sub(a=1, b=2), width=10)           # a dict's repr: laid out
