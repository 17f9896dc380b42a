# deque: construction, maxlen, both ends, indexing, rotation, search, operators, repr, copy.
from _collections import deque


def show(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)


# construction and maxlen
print(deque([1, 2, 3], maxlen=2), deque('abc', 0), deque(), deque(range(3), None).maxlen)
show(deque, [], -1)
show(deque, [], 'x')
show(deque, [], 2**40)
show(deque, None)
show(deque, [], 1, 2)
show(lambda: deque(iterable=[1], bogus=2))
d = deque([9, 9], maxlen=3)
d.__init__('ab')
print(d, d.maxlen)

# ends, with and without a bound
d = deque(maxlen=3)
for x in range(5):
    d.append(x)
print(d)
d.appendleft('L')
print(d, d.pop(), d.popleft(), d)
d.clear()
show(d.pop)
show(d.popleft)
z = deque(maxlen=0)
z.append(1)
z.extend([1, 2])
z.extendleft([3])
print(z, len(z), bool(z), bool(deque([0])))

# indexing; slices are refused
d = deque('abcde')
print(d[0], d[-1], d[2])
show(lambda: d[5])
show(lambda: d[-6])
show(lambda: d[1:3])
d[1] = 'B'
del d[-2]
print(d)
show(d.__setitem__, 10, 'x')
show(d.__delitem__, -10)

# insert, remove, index, count
d = deque([1, 2, 3])
d.insert(100, 'end')
d.insert(-100, 'start')
d.insert(2, 'mid')
print(d)
full = deque([1, 2], maxlen=2)
show(full.insert, 5, 3)
print(d.remove('mid'), d)
show(d.remove, 'nope')
d = deque([1, 2, 3, 2, 1])
print(d.index(2), d.index(2, 2), d.index(1, -1), d.index(2, 0, 2))
show(d.index, 2, 4)
show(d.index, 3, 0, 2)
print(d.count(1), d.count(7))


class BadRepr:
    def __repr__(self):
        raise ValueError('no repr')


show(d.index, BadRepr())


class Never:
    def __eq__(self, other):
        return False


n = Never()
print(deque([n]).index(n), deque([n, n]).count(n), n in deque([n]))

# rotate
for n in (1, -1, 5, -5, 0, 3):
    r = deque([1, 2, 3])
    r.rotate(n)
    print(n, list(r))
e = deque()
e.rotate(7)
r = deque(range(10))
r.rotate()
print(list(r), e)
show(r.rotate, 'x')

# extend, extendleft, reverse
d = deque([1, 2])
d.extend(d)
print(d)
d = deque([1, 2, 3], maxlen=4)
d.extend(d)
print(d)
d = deque([1, 2, 3], maxlen=4)
d.extendleft('ab')
print(d)
d.extendleft('wxyz!')
print(d)


def boom():
    yield 1
    raise KeyError('stop')


d = deque([7])
show(d.extend, boom())
show(d.extendleft, boom())
print(d)
d = deque(range(5))
d.reverse()
print(d, list(reversed(d)))

# operators
a, b = deque([1, 2]), deque([3], maxlen=1)
print(a + b, b + a, a * 2, 2 * a, a * 0, a * -1)
print(deque([1, 2, 3], maxlen=4) * 3)
show(lambda: a + [3])
c = deque([1])
c += [2, 3]
c *= 2
print(c)
show(hash, a)
print(deque([1, 2]) == deque([1, 2]), deque([1]) == [1], deque([1]) != [1], deque([1, 2]) < deque([1, 3]),
      deque([1, 2]) <= deque([1, 2]), deque([2]) > deque([1, 9]), deque([1]) >= deque([1, 0]))
show(lambda: deque([1]) < deque(['a']))
show(lambda: deque([1]) < [1])
nan = float('nan')
same = deque([nan])
print(same == same, deque([nan]) == deque([nan]), same == deque([nan]))

# repr
print(repr(deque()), repr(deque([], maxlen=3)), repr(deque(['x'], maxlen=3)))
r = deque()
r.append(r)
r.append([r])
print(r)


class Sub(deque):
    def __init__(self, *a):
        print('init called')
        super().__init__(*a)


s = Sub([1, 2], 5)
print(s, type(s.copy()).__name__, s.copy(), type(s + s).__name__, type(s * 2).__name__)
print(s.__copy__(), deque([[1]], maxlen=2).copy())
red = deque([1, 2], maxlen=3).__reduce__()
print(red[0].__name__, red[1], red[2], list(red[3]))
print(deque([1]).__reduce__()[1], deque[int])
print(deque.__name__, deque.__module__, deque.__doc__, deque.maxlen.__doc__)
