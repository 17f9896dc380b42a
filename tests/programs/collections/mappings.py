# OrderedDict, ChainMap and UserDict/UserList/UserString.
from collections import OrderedDict, ChainMap, UserDict, UserList, UserString


def show(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)


# OrderedDict: order operations and order-sensitive equality
od = OrderedDict([('a', 1), ('b', 2), ('c', 3)])
od.move_to_end('a')
print(list(od))
od.move_to_end('a', last=False)
print(list(od), list(reversed(od)), list(reversed(od.items())))
show(od.move_to_end, 'zz')
print(od.popitem(), od.popitem(last=False), od)
show(OrderedDict().popitem)
x, y = OrderedDict(a=1, b=2), OrderedDict(b=2, a=1)
print(x == y, x == dict(y), dict(y) == x, x != y, isinstance(x, dict))
print(OrderedDict(), repr(OrderedDict(a=1)), OrderedDict.fromkeys('ab', 0))
print(x | {'c': 3}, {'z': 0} | x, type({'z': 0} | x).__name__, x.copy(), type(x.copy()).__name__)
x |= [('d', 4)]
print(x, x.pop('d'), x.pop('q', None), x.setdefault('e', 5), x)
show(x.pop, 'q')
r = OrderedDict()
r['self'] = r
print(r)
print(OrderedDict(a=1).__reduce__()[0].__name__, list(OrderedDict(a=1).__reduce__()[4]))

# ChainMap: lookups through the chain, writes to the first map
base, over = {'a': 1, 'b': 2}, {'b': 20, 'c': 30}
cm = ChainMap(over, base)
print(cm['a'], cm['b'], cm.get('z', 'none'), len(cm), sorted(cm), 'c' in cm, bool(ChainMap({})))
cm['a'] = 100
del cm['c']
print(over, base)
show(cm.__delitem__, 'a')
show(cm.__delitem__, 'a')
show(cm.pop, 'zz')
show(ChainMap({}).popitem)
show(lambda: ChainMap()['nothing'])
child = cm.new_child({'n': 1})
print(child, child.parents == cm, child.new_child(k=2).maps[0], ChainMap().maps)
print(ChainMap({'x': 1}) | {'y': 2}, {'y': 2} | ChainMap({'x': 1}), ChainMap.fromkeys('ab', 0))
cp = cm.copy()
cp['new'] = 1
print('new' in cm, 'new' in cp, cp.maps[1] is cm.maps[1])
loop = ChainMap()
loop.maps[0]['me'] = loop
print(loop)

# UserDict
u = UserDict({'a': 1}, b=2)
u['c'] = 3
del u['a']
print(u, len(u), 'b' in u, u.get('a', 0), u.data, isinstance(u, dict))
show(lambda: u['zz'])


class Missing(UserDict):
    def __missing__(self, key):
        return key * 2


print(Missing()['ab'], u | {'d': 4}, {'d': 4} | u, type(u.copy()).__name__, UserDict.fromkeys('xy', 1))

# UserList
ul = UserList([3, 1, 2])
ul.append(5)
ul.sort()
print(ul, ul[1:3], type(ul[1:3]).__name__, ul + [9], [0] + ul, ul * 2, ul == [1, 2, 3, 5], ul < [2])
ul.extend(UserList([7]))
ul.insert(0, 0)
print(ul, ul.pop(), ul.index(3), ul.count(1), 4 in ul, len(ul))
ul.reverse()
ul.remove(2)
del ul[0]
print(ul, ul.copy(), type(ul.copy()).__name__)
ul += (8,)
ul *= 2
print(ul, UserList(), UserList(UserList('ab')))
show(hash, ul)

# UserString
s = UserString('Hello')
print(s, repr(s), s.upper(), s.lower(), s[1:3], type(s[1:3]).__name__, len(s), 'ell' in s, s + '!', '>' + s)
print(s * 2, s == 'Hello', s < 'World', s.find('l'), s.replace('l', 'L'), s.split('l'), s.center(9, '*'))
print(UserString(42), int(UserString('7')) + 1, s.startswith('He'), s.strip('Ho'), hash(s) == hash('Hello'))
print(UserString('%s-%d') % ('a', 1), s.count('l'), s.zfill(7), s.isalpha(), s.encode())
