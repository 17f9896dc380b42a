# deque: changes during iteration and during an element's __eq__ raise the
# documented errors (or finish consistently); iterator objects and their state.
from _collections import deque, _deque_iterator, _deque_reverse_iterator


def show(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)


# every mutating method invalidates a running iterator; the others do not
def touch(name):
    d = deque([1, 2, 3, 4])
    it = iter(d)
    next(it)
    if name == 'append': d.append(0)
    elif name == 'appendleft': d.appendleft(0)
    elif name == 'pop': d.pop()
    elif name == 'popleft': d.popleft()
    elif name == 'clear': d.clear()
    elif name == 'rotate': d.rotate(0)
    elif name == 'insert': d.insert(0, 0)
    elif name == 'extend': d.extend([])
    elif name == 'iadd': d += []
    elif name == 'remove': d.remove(3)
    elif name == 'extendleft': d.extendleft([9])
    elif name == 'reverse': d.reverse()
    elif name == 'imul': d *= 2
    elif name == 'setitem': d[0] = 'x'
    elif name == 'delitem': del d[0]
    try:
        rest = list(it)
    except RuntimeError as e:
        return f'{name}: {e}'
    return f'{name}: {rest}'


for name in ('append', 'appendleft', 'pop', 'popleft', 'clear', 'rotate', 'insert', 'extend', 'iadd',
             'remove', 'extendleft', 'reverse', 'imul', 'setitem', 'delitem'):
    print(touch(name))

# the error repeats on every later call
d = deque([1, 2])
it = iter(d)
d.append(3)
show(next, it)
show(next, it)
print(it.__length_hint__())

# after the last item: reverse ends normally, forward raises
d = deque([1, 2])
f, r = iter(d), reversed(d)
print(list(zip(range(2), f)), next(r), next(r))
d.append(3)
show(next, f)
show(next, r)

# iterator construction, hints, reduction
d = deque('abcde')
print(list(_deque_iterator(d, 2)), list(_deque_iterator(d, -5)), list(_deque_reverse_iterator(d, 1)))
it = _deque_iterator(d, 2, ignored=True)
print(it.__length_hint__(), _deque_iterator(d, 9).__length_hint__())
show(_deque_iterator, [1])
show(_deque_iterator, d, 'x')
show(_deque_iterator, d, 1, 2)
it = iter(d)
next(it)
cls, (dq, pos) = it.__reduce__()
print(cls.__name__, dq is d, pos)
print(list(it))
cls, (dq, pos) = it.__reduce__()
print(cls.__name__, dq, pos)
print(type(reversed(d)).__name__, type(iter(d)).__module__)
show(type(iter(d)))


# an element whose __eq__ changes the deque: no stale element, an error or a consistent answer
class Mutator:
    def __init__(self, d, action):
        self.d, self.action = d, action

    def __eq__(self, other):
        if self.action == 'clear':
            self.d.clear()
        elif self.action == 'append':
            self.d.append(None)
        elif self.action == 'pop':
            self.d.pop()
        return False


for action in ('clear', 'append', 'pop'):
    for op in ('index', 'count', 'remove', 'contains'):
        d = deque()
        d.extend([Mutator(d, action), 1, 2, 3])
        try:
            if op == 'index':
                r = d.index(3)
            elif op == 'count':
                r = d.count(3)
            elif op == 'remove':
                r = d.remove(3)
            else:
                r = 3 in d
            print(action, op, r)
        except (RuntimeError, IndexError) as e:
            print(action, op, type(e).__name__, e, len(d))

# the same during a comparison of two deques and during repr
a = deque()
a.extend([Mutator(a, 'clear'), 1])
print(a == deque([5, 1]), len(a))


class ReprMutator:
    def __init__(self, d):
        self.d = d

    def __repr__(self):
        self.d.clear()
        return 'R'


a = deque()
a.extend([ReprMutator(a), ReprMutator(a)])
print(repr(a), len(a))


# a finaliser that touches the deque while an element is dropped
class Dropper:
    def __init__(self, d):
        self.d = d

    def __del__(self):
        self.d.append('from __del__')


d = deque(maxlen=1)
d.append(Dropper(d))
d.append('x')
print(d)
d = deque()
d.append(Dropper(d))
d.clear()
print(d)
